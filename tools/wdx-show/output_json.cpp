// JSON lines: one object per file (or catalogue field) and line, always valid
// UTF-8 with JSON's own escapes.

#include <nlohmann/json.hpp>

#include "wdx_show.h"

namespace wdx_show {

namespace {

using Json = nlohmann::ordered_json;

std::string DumpLine(const Json& Value) {
    return Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

Json AsJson(const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            return Value.Text;
        case Answer::kNumber:
            return Value.Number;
        case Answer::kEmpty:
            break;
    }
    return nullptr;
}

}  // namespace

std::string JsonString(std::string_view Text) {
    return Json(std::string(Text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    Json object = {{"file", Report.Path}, {"ok", Report.Error.empty()}};
    if (!Report.Error.empty()) {
        object["error"] = Report.Error;
        return DumpLine(object);
    }
    Json fields = Json::object();
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const Column& column = Columns[i];
        if (column.UnitName.empty()) {
            fields[column.Name] = AsJson(Report.Values[i]);
        } else {
            // The units of a field gather in one object, in the order asked.
            Json& units = fields[column.Name];
            if (!units.is_object()) units = Json::object();
            units[column.UnitName] = AsJson(Report.Values[i]);
        }
    }
    object["fields"] = std::move(fields);
    return DumpLine(object);
}

std::string JsonCatalogue(const std::vector<FieldDef>& Catalogue) {
    std::string out;
    for (const FieldDef& def : Catalogue) {
        out += DumpLine({{"index", def.Index},
                         {"name", def.Name},
                         {"type", TypeName(def.Type)},
                         {"type_code", def.Type},
                         {"units", def.Units}});
    }
    return out;
}

}  // namespace wdx_show
