// JSON lines: one object per file (or catalogue field) and line, always valid
// UTF-8 with JSON's own escapes, line and paragraph separators escaped too.

#include <nlohmann/json.hpp>

#include "wdx_show.h"

namespace wdx_show {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kLowerHexDigits[] = "0123456789abcdef";

// U+2028, U+2029 and the C1 controls, which the library writes as they are,
// as \uXXXX. Dumped is valid UTF-8, so C2 and E2 are always lead bytes.
void AppendLineBreakersEscaped(std::string& Out, std::string_view Dumped) {
    for (std::size_t i = 0; i < Dumped.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Dumped[i]);
        const auto next = [&](std::size_t Offset) -> unsigned char {
            return i + Offset < Dumped.size() ? static_cast<unsigned char>(Dumped[i + Offset]) : 0;
        };
        if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            Out += "\\u00";
            Out += kLowerHexDigits[next(1) >> 4];
            Out += kLowerHexDigits[next(1) & 0xF];
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            Out += next(2) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            Out += Dumped[i];
        }
    }
}

std::string Dump(const Json& Value) {
    const std::string dumped = Value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    AppendLineBreakersEscaped(out, dumped);
    return out;
}

// A piece of a string's JSON form, without its quotes. The library ends a
// piece that stops inside a character with one U+FFFD, as it replaces the
// same bytes when the next byte is not part of the character.
void AppendJsonPiece(std::string& Out, std::string_view Piece) {
    const std::string dumped =
        Json(std::string(Piece)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    AppendLineBreakersEscaped(Out, std::string_view(dumped).substr(1, dumped.size() - 2));
}

void AppendValue(std::string& Out, const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            Out += JsonString(Value.text);
            return;
        case Answer::kNumber:
            Out += std::to_string(Value.number);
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
    return Dump(Json(std::string(Text)));
}

void OutJsonString(std::string_view Text) {
    Out("\"");
    OutEscaped(Text, AppendJsonPiece);
    Out("\"");
}

std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    std::string out = "{\"file\":" + JsonString(Report.path);
    if (!Report.outcome.error.empty())
        return out + ",\"ok\":false,\"error\":" + JsonString(Report.outcome.error) + "}\n";
    if (!Report.outcome.note.empty())
        return out + ",\"ok\":true,\"note\":" + JsonString(Report.outcome.note) + "}\n";
    out += ",\"ok\":true,\"fields\":{";
    std::vector<bool> written(Columns.size(), false);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        if (written[i]) continue;
        if (i > 0) out += ',';
        out += JsonString(Columns[i].name);
        out += ':';
        if (Columns[i].unit_name.empty()) {
            AppendValue(out, Report.values[i]);
            continue;
        }
        // The units of a field gather in one object, in the order asked.
        out += '{';
        for (std::size_t j = i; j < Columns.size(); ++j) {
            if (Columns[j].field != Columns[i].field || Columns[j].unit_name.empty()) continue;
            if (j > i) out += ',';
            out += JsonString(Columns[j].unit_name);
            out += ':';
            AppendValue(out, Report.values[j]);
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
        out += Dump({{"index", def.index},
                     {"name", def.name},
                     {"type", TypeName(def.type)},
                     {"type_code", def.type},
                     {"units", def.units}}) +
               '\n';
    }
    return out;
}

}  // namespace wdx_show
