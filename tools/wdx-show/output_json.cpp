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

void AppendValue(std::string& Out, const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            Out += JsonString(Value.Text);
            return;
        case Answer::kNumber:
            Out += std::to_string(Value.Number);
            return;
        case Answer::kEmpty:
            break;
    }
    Out += "null";
}

}  // namespace

// The library escapes (and replaces bytes that are not UTF-8); the records
// around the strings are plain enough to write directly, which spares a run
// over many files a tree per file.
std::string JsonString(std::string_view Text) {
    return Json(std::string(Text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    std::string out = "{\"file\":" + JsonString(Report.Path);
    if (!Report.Error.empty())
        return out + ",\"ok\":false,\"error\":" + JsonString(Report.Error) + "}\n";
    out += ",\"ok\":true,\"fields\":{";
    std::vector<bool> written(Columns.size(), false);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        if (written[i]) continue;
        if (i > 0) out += ',';
        out += JsonString(Columns[i].Name);
        out += ':';
        if (Columns[i].UnitName.empty()) {
            AppendValue(out, Report.Values[i]);
            continue;
        }
        // The units of a field gather in one object, in the order asked.
        out += '{';
        for (std::size_t j = i; j < Columns.size(); ++j) {
            if (Columns[j].Field != Columns[i].Field || Columns[j].UnitName.empty()) continue;
            if (j > i) out += ',';
            out += JsonString(Columns[j].UnitName);
            out += ':';
            AppendValue(out, Report.Values[j]);
            written[j] = true;
        }
        out += '}';
    }
    out += "}}\n";
    return out;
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
