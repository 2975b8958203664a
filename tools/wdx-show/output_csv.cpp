// CSV as RFC 4180 has it: a header row, CRLF after every record, a field
// quoted when it holds a comma, a quote or a line break, a quote doubled
// inside. Values are written as they are, line breaks and every other
// character included: CSV is data for programs, not text for a terminal.

#include "wdx_show.h"

namespace wdx_show {

namespace {

void AppendField(std::string& Out, std::string_view Text) {
    if (Text.find_first_of(",\"\r\n") == std::string_view::npos) {
        Out += Text;
        return;
    }
    Out += '"';
    for (char c : Text) {
        if (c == '"') Out += '"';
        Out += c;
    }
    Out += '"';
}

void AppendAnswer(std::string& Out, const Answer& Value) {
    switch (Value.kind) {
        case Answer::kText:
        case Answer::kTime:
            AppendField(Out, Value.text);
            break;
        case Answer::kNumber:
            Out += std::to_string(Value.number);
            break;
        case Answer::kEmpty:
            break;
    }
}

}  // namespace

std::string CsvHeader(const std::vector<Column>& Columns) {
    std::string out = "file";
    for (const Column& column : Columns) {
        out += ',';
        AppendField(out, Label(column));
    }
    out += ",error\r\n";
    return out;
}

std::string CsvRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    std::string out;
    AppendField(out, Report.path);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        out += ',';
        if (i < Report.values.size()) AppendAnswer(out, Report.values[i]);
    }
    out += ',';
    AppendField(out, Report.outcome.error);
    out += "\r\n";
    return out;
}

std::string CsvFoundHeader() {
    return "file,contains,error\r\n";
}

std::string CsvFound(const std::string& Path, const Outcome& Result, bool Found) {
    std::string out;
    AppendField(out, Path);
    out += Result.error.empty() ? (Found ? ",true," : ",false,") : ",,";
    AppendField(out, Result.error);
    out += "\r\n";
    return out;
}

std::string CsvCatalogue(const std::vector<FieldDef>& Catalogue) {
    std::string out = "index,name,type,type_code,units\r\n";
    for (const FieldDef& def : Catalogue) {
        out += std::to_string(def.index) + ',';
        AppendField(out, def.name);
        out += std::string(",") + TypeName(def.type) + ',' + std::to_string(def.type) + ',';
        AppendField(out, def.unit_list);
        out += "\r\n";
    }
    return out;
}

}  // namespace wdx_show
