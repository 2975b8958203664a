// The text format: made for a terminal, so nothing in a value, a label or a
// file name can move the cursor, change colours, break a line or reorder it.

#include <utf8.h>

#include <array>

#include "wdx_show.h"

namespace wdx_show {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& Out, unsigned char Byte) {
    Out += "\\x";
    Out += kHexDigits[Byte >> 4];
    Out += kHexDigits[Byte & 0xF];
}

// The characters that a terminal or a line-based reader takes as a line
// break, or that reorder the text around them: U+0085, U+2028, U+2029 and
// the bidirectional embeddings, overrides (U+202A-U+202E) and isolates
// (U+2066-U+2069). The one whose UTF-8 starts at At of valid Text, else 0.
char32_t LineBreakerAt(std::string_view Text, std::size_t At) {
    const auto byte = [&](std::size_t Offset) -> unsigned char {
        return At + Offset < Text.size() ? static_cast<unsigned char>(Text[At + Offset]) : 0u;
    };
    if (byte(0) == 0xC2 && byte(1) == 0x85) return 0x85;
    if (byte(0) != 0xE2) return 0;
    const char32_t code = 0x2000 | (char32_t{byte(1)} & 0x3F) << 6 | (char32_t{byte(2)} & 0x3F);
    if (byte(1) == 0x80 && code >= 0x2028 && code <= 0x202E) return code;
    if (byte(1) == 0x81 && code >= 0x2066 && code <= 0x2069) return code;
    return 0;
}

void AppendCodePoint(std::string& Out, char32_t Code) {
    Out += "\\u{";
    for (int shift = 12; shift >= 0; shift -= 4) Out += kHexDigits[(Code >> shift) & 0xF];
    Out += '}';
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
        } else if (const char32_t separator = LineBreakerAt(Text, i)) {
            AppendCodePoint(Out, separator);
            i += separator < 0x800 ? 1 : 2;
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

void AppendEscapedText(std::string& Out, std::string_view Text) {
    while (!Text.empty()) {
        std::size_t bad = utf8::find_invalid(Text);
        if (bad == std::string_view::npos) bad = Text.size();
        EscapeValid(Out, Text.substr(0, bad));
        if (bad == Text.size()) break;
        AppendHex(Out, static_cast<unsigned char>(Text[bad]));
        Text.remove_prefix(bad + 1);
    }
}

std::string EscapeText(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    AppendEscapedText(out, Text);
    return out;
}

void OutText(std::string_view Text) {
    OutEscaped(Text, AppendEscapedText);
}

std::string TextRecord(const FileReport& Report, const std::vector<Column>& Columns) {
    if (!Report.outcome.error.empty() || !Report.outcome.note.empty()) return "";
    std::string out = "== " + EscapeText(Report.path) + "\n";
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const Answer& value = Report.values[i];
        switch (value.kind) {
            case Answer::kText:
            case Answer::kTime:
                AppendLine(out, Label(Columns[i]), EscapeText(value.text));
                break;
            case Answer::kNumber:
                AppendLine(out, Label(Columns[i]), std::to_string(value.number));
                break;
            case Answer::kEmpty:
                AppendLine(out, Label(Columns[i]), "");
                break;
        }
    }
    return out;
}

void OutTextDocument(const std::string& Path, const DocumentText& Text) {
    Out("== ");
    OutText(Path);
    Out("\n");
    const std::pair<const char*, const std::string*> lines[] = {
        {"Title", &Text.title}, {"Description", &Text.description}, {"Subject", &Text.subject}};
    for (const auto& [label, value] : lines) {
        Out(label);
        Out(value->empty() ? ":" : ": ");
        OutText(*value);
        Out("\n");
    }
    for (const std::string_view entry : Text.entries) {
        OutText(entry);
        Out("\n");
    }
}

std::string TextFound(const std::string& Path, bool Found) {
    return Found ? EscapeText(Path) + "\n" : "";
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
        out += std::to_string(def.index) + '\t' + EscapeText(def.name) + '\t' + TypeName(def.type) +
               " (" + std::to_string(def.type) + ")\t" + EscapeText(def.unit_list) + '\n';
    }
    return out;
}

}  // namespace wdx_show
