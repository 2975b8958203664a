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

Json ValueOf(const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            return Value.text;
        case Answer::kNumber:
            return Value.number;
        case Answer::kEmpty:
            break;
    }
    return nullptr;
}

// The record's head: its file, and whether it was read.
Json Head(const std::string& Path, const Outcome& Result) {
    Json record = {{"file", Path}, {"ok", Result.error.empty()}};
    if (!Result.error.empty()) record["error"] = Result.error;
    if (!Result.note.empty()) record["note"] = Result.note;
    return record;
}

}  // namespace

void OutJsonString(std::string_view Text) {
    Out("\"");
    OutEscaped(Text, AppendJsonPiece);
    Out("\"");
}

std::string JsonOutcome(const std::string& Path, const Outcome& Result) {
    return Dump(Head(Path, Result)) + '\n';
}

std::string JsonRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    if (!Report.outcome.error.empty() || !Report.outcome.note.empty())
        return JsonOutcome(Report.path, Report.outcome);
    Json fields = Json::object();
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const Column& column = Columns[i];
        if (column.unit_name.empty()) {
            fields[column.name] = ValueOf(Report.values[i]);
            continue;
        }
        // The units of a field gather in one object, in the order asked.
        Json& units = fields[column.name];
        if (!units.is_object()) units = Json::object();
        units[column.unit_name] = ValueOf(Report.values[i]);
    }
    Json record = Head(Report.path, Report.outcome);
    record["fields"] = std::move(fields);
    return Dump(record) + '\n';
}

// The values and entries are escaped piece by piece into the output as the
// record is written: the only record not built as a value, so that a
// document's text is never held twice.
void OutJsonDocument(const std::string& Path, const Outcome& Result, const DocumentText& Text) {
    std::string head = Dump(Head(Path, Result));
    head.pop_back();  // the closing brace: the record goes on
    Out(head);
    const std::pair<const char*, const std::string*> values[] = {
        {",\"title\":", &Text.title},
        {",\"description\":", &Text.description},
        {",\"subject\":", &Text.subject}};
    for (const auto& [key, value] : values) {
        Out(key);
        OutJsonString(*value);
    }
    Out(",\"paragraphs\":[");
    bool first = true;
    for (const std::string_view entry : Text.entries) {
        if (!first) Out(",");
        OutJsonString(entry);
        first = false;
    }
    Out("]}\n");
}

std::string JsonFound(const std::string& Path, const Outcome& Result, bool Found) {
    Json record = Head(Path, Result);
    if (Result.error.empty()) record["contains"] = Found;
    return Dump(record) + '\n';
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
