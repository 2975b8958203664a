#include "paragraph_reference.h"

#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace reference {

namespace {

// The value of a run of digits, or 0x110000 for anything larger than that.
std::uint32_t DigitValue(std::string Digits, int Base) {
    Digits.erase(0, Digits.find_first_not_of('0'));
    if (Digits.empty()) return 0;
    if (Digits.size() > 7) return 0x110000;
    return std::uint32_t(std::min<unsigned long>(std::stoul(Digits, nullptr, Base), 0x110000));
}

bool IsSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// The count of a space element's start tag: the first attribute text:c
// (white space before its name), a double-quoted run of digits as its value.
std::size_t PlainSpaceCount(const std::string& StartTag) {
    const std::size_t size = StartTag.size();
    for (std::size_t at = StartTag.find("text:c"); at != std::string::npos;
         at = StartTag.find("text:c", at + 1)) {
        if (at == 0 || !IsSpace(StartTag[at - 1])) continue;
        std::size_t i = at + 6;
        while (i < size && IsSpace(StartTag[i])) ++i;
        if (i == size || StartTag[i] != '=') continue;
        for (++i; i < size && IsSpace(StartTag[i]);) ++i;
        if (i == size || StartTag[i] != '"') return 1;
        const std::size_t digits = ++i;
        while (i < size && std::isdigit(static_cast<unsigned char>(StartTag[i]))) ++i;
        if (i == digits || i == size || StartTag[i] != '"') return 1;
        const std::uint32_t count = DigitValue(StartTag.substr(digits, i - digits), 10);
        return count == 0 ? 1 : std::min<std::uint32_t>(count, 1024);
    }
    return 1;
}

}  // namespace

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
                    utf8::append(static_cast<char32_t>(c), std::back_inserter(out));
                    i = end + 1;
                    continue;
                }
            }
        }
        out += Text[i++];
    }
    return out;
}

std::string PlainEntry(const std::string& Text, std::uint64_t& ExtraSpaces) {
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
        std::size_t count = PlainSpaceCount(Text.substr(lt, gt - lt));
        if (count - 1 <= ExtraSpaces) {
            ExtraSpaces -= count - 1;
        } else {
            count = 1;
        }
        replaced += std::string(count, ' ');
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

std::string PlainParagraph(const std::string& Text) {
    std::uint64_t extra = Text.size() + std::string_view("<text:p></text:p>").size();
    return PlainEntry(Text, extra);
}

void ScanInSteps(std::string_view Content, std::size_t Step, tesvarn::EntryList& List) {
    const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(List, Content.size());
    for (std::size_t at = 0; at < Content.size(); at += Step)
        tesvarn::ScanTextStep(*scan, Content.substr(at, Step));
    tesvarn::EndTextScan(*scan);
}

std::vector<std::string> ScanHandingOn(std::string_view Content, std::size_t Step) {
    std::vector<std::string> handed;
    tesvarn::EntryList list;
    const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(list, Content.size());
    const auto hand_on = [&] {
        handed.insert(handed.end(), list.begin(), list.end());
        tesvarn::DropFinishedEntries(*scan);
    };
    for (std::size_t at = 0; at < Content.size(); at += Step) {
        tesvarn::ScanTextStep(*scan, Content.substr(at, Step));
        hand_on();
    }
    tesvarn::EndTextScan(*scan);
    hand_on();
    return handed;
}

}  // namespace reference
