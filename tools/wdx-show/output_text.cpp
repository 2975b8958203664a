// The text format: made for a terminal, so nothing in a value, a label or a
// file name can move the cursor, change colours or break a line.

#include <utf8.h>

#include <array>

#include "wdx_show.h"

namespace wdx_show {

namespace {

void AppendHex(std::string& Out, unsigned char Byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    Out += "\\x";
    Out += kDigits[Byte >> 4];
    Out += kDigits[Byte & 0xF];
}

// Valid UTF-8: C0 controls and DEL are single bytes, C1 controls the two
// bytes C2 80 to C2 9F.
void EscapeValid(std::string& Out, std::string_view Text) {
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Text[i]);
        if (byte == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
            Out += "\\n";
            ++i;
        } else if (byte == '\n') {
            Out += "\\n";
        } else if (byte == '\t') {
            Out += "\\t";
        } else if (byte == '\r') {
            Out += "\\r";
        } else if (byte == 0x1B) {
            Out += "\\e";
        } else if (byte == '\\') {
            Out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(Out, byte);
        } else if (byte == 0xC2 && i + 1 < Text.size() &&
                   static_cast<unsigned char>(Text[i + 1]) <= 0x9F) {
            AppendHex(Out, static_cast<unsigned char>(Text[++i]));
        } else {
            Out += Text[i];
        }
    }
}

void AppendLine(std::string& Out, const std::string& Label, const std::string& Value) {
    Out += EscapeText(Label);
    Out += ':';
    if (!Value.empty()) {
        Out += ' ';
        Out += Value;
    }
    Out += '\n';
}

}  // namespace

std::string EscapeText(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    while (!Text.empty()) {
        std::size_t bad = utf8::find_invalid(Text);
        if (bad == std::string_view::npos) bad = Text.size();
        EscapeValid(out, Text.substr(0, bad));
        if (bad == Text.size()) break;
        AppendHex(out, static_cast<unsigned char>(Text[bad]));
        Text.remove_prefix(bad + 1);
    }
    return out;
}

std::string TextRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    if (!Report.Error.empty()) return "";
    std::string out = "== " + EscapeText(Report.Path) + "\n";
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const Answer& value = Report.Values[i];
        switch (value.kind) {
            case Answer::kText:
            case Answer::kTime:
                AppendLine(out, Label(Columns[i]), EscapeText(value.Text));
                break;
            case Answer::kNumber:
                AppendLine(out, Label(Columns[i]), std::to_string(value.Number));
                break;
            case Answer::kEmpty:
                AppendLine(out, Label(Columns[i]), "");
                break;
        }
    }
    return out;
}

const char* TypeName(int Type) {
    switch (Type) {
        case ft_numeric_32:
            return "ft_numeric_32";
        case ft_time:
            return "ft_time";
        case ft_stringw:
            return "ft_stringw";
        default:
            return "unknown";
    }
}

std::string TextCatalogue(const std::vector<FieldDef>& Catalogue) {
    std::string out;
    for (const FieldDef& def : Catalogue) {
        out += std::to_string(def.Index) + '\t' + EscapeText(def.Name) + '\t' + TypeName(def.Type) +
               " (" + std::to_string(def.Type) + ")\t" + EscapeText(def.UnitList) + '\n';
    }
    return out;
}

}  // namespace wdx_show
