// Arbitrary bytes as a "content.xml": the paragraph scan must end, and the
// one-text form must be exactly the list form joined by CR LF. The bytes are
// also decoded and, as the text of one paragraph, scanned against the rules
// in their plain form: references decoded one by one; space and tab elements
// replaced, then markup removed by restarting after each span, then decoded.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/scan.h"

namespace {

void Utf8(std::uint32_t C, std::string& Out) {
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | C >> 6);
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | C >> 12);
        Out += char(0x80 | (C >> 6 & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | C >> 18);
        Out += char(0x80 | (C >> 12 & 0x3F));
        Out += char(0x80 | (C >> 6 & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

// The value of a run of digits, or 0x110000 for anything larger than that.
std::uint32_t DigitValue(std::string Digits, int Base) {
    Digits.erase(0, Digits.find_first_not_of('0'));
    if (Digits.empty()) return 0;
    if (Digits.size() > 7) return 0x110000;
    return std::uint32_t(std::min<unsigned long>(std::stoul(Digits, nullptr, Base), 0x110000));
}

std::string PlainDecode(std::string_view Text) {
    static const std::pair<std::string_view, char> kNamed[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    for (std::size_t i = 0; i < Text.size();) {
        bool done = false;
        for (const auto& [name, byte] : kNamed)
            if (!done && Text.substr(i, name.size()) == name) {
                out += byte;
                i += name.size();
                done = true;
            }
        if (done) continue;
        if (Text.substr(i, 2) == "&#") {
            const bool hex = i + 2 < Text.size() && (Text[i + 2] == 'x' || Text[i + 2] == 'X');
            const std::size_t first = i + (hex ? 3 : 2);
            std::size_t end = first;
            while (end < Text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(Text[end]))
                                             : std::isdigit(static_cast<unsigned char>(Text[end]))))
                ++end;
            if (end > first && end < Text.size() && Text[end] == ';') {
                const std::uint32_t c =
                    DigitValue(std::string(Text.substr(first, end - first)), hex ? 16 : 10);
                if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                    (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF)) {
                    Utf8(c, out);
                    i = end + 1;
                    continue;
                }
            }
        }
        out += Text[i++];
    }
    return out;
}

std::size_t PlainSpaceCount(const std::string& StartTag) {
    static const std::regex name("[ \t\r\n]text:c[ \t\r\n]*=");
    static const std::regex value("^[ \t\r\n]*\"([0-9]+)\"");
    std::smatch at, digits;
    if (!std::regex_search(StartTag, at, name)) return 1;
    const std::string rest = at.suffix();
    if (!std::regex_search(rest, digits, value)) return 1;
    const std::uint32_t count = DigitValue(digits[1], 10);
    return count == 0 ? 1 : std::min<std::uint32_t>(count, 1024);
}

std::string PlainEntry(const std::string& Text) {
    std::string replaced;
    std::size_t read = 0;
    for (std::size_t lt = Text.find('<'); lt != std::string::npos; lt = Text.find('<', lt + 1)) {
        if (lt < read) continue;
        const bool tab = Text.compare(lt, 9, "<text:tab") == 0;
        const bool space = !tab && Text.compare(lt, 7, "<text:s") == 0;
        const std::size_t name_end = lt + (tab ? 9 : 7);
        if ((!space && !tab) || name_end >= Text.size() ||
            std::string_view(" \t\r\n/>").find(Text[name_end]) == std::string_view::npos)
            continue;
        const std::size_t gt = Text.find('>', name_end);
        if (gt == std::string::npos) continue;
        replaced += Text.substr(read, lt - read);
        read = gt + 1;
        if (tab) {
            replaced += '\t';
            continue;
        }
        replaced += std::string(PlainSpaceCount(Text.substr(lt, gt - lt)), ' ');
        const std::size_t close = Text.find("</text:s>", gt);
        if (Text[gt - 1] != '/' && close != std::string::npos) read = close + 9;
    }
    replaced += Text.substr(std::min(read, Text.size()));
    for (;;) {
        const std::size_t lt = replaced.find('<');
        const std::size_t gt = lt == std::string::npos ? lt : replaced.find('>', lt + 1);
        if (gt == std::string::npos) break;
        replaced.erase(lt, gt - lt + 1);
    }
    return PlainDecode(replaced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    tesvarn::LoadXml(input);
    std::vector<std::string> entries;
    tesvarn::ExtractParagraphs(&entries);
    const std::string text = tesvarn::ExtractText();
    std::string joined;
    for (const std::string& entry : entries) joined += entry + "\r\n";
    if (joined != text) __builtin_trap();

    if (tesvarn::DecodeEntities(input) != PlainDecode(input)) __builtin_trap();
    // One paragraph holding the input: its own markup must not end it, nor
    // line breaks change it.
    if (input.find("text:p") == std::string::npos &&
        input.find("<text:line-break/>") == std::string::npos) {
        tesvarn::LoadXml("<text:p>" + input + "</text:p>");
        tesvarn::ExtractParagraphs(&entries);
        if (entries != std::vector<std::string>{PlainEntry(input)}) __builtin_trap();
    }
    return 0;
}
