#include <array>
#include <cstring>
#include <string_view>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

TXmlProgress ProgressCallback = nullptr;

namespace {

using detail::Find;
using detail::npos;

constexpr std::string_view kElementStart = "<text:";

// The bytes that end an element name inside a start tag.
constexpr std::array<bool, 256> kNameTerminator = [] {
    std::array<bool, 256> table{};
    table[' '] = true;   // attributes follow, as suites write them
    table['\t'] = true;  // attributes follow after other white space
    table['\r'] = true;  // attributes on the next line, old Mac line ends
    table['\n'] = true;  // attributes on the next line
    table['/'] = true;   // self-closing without attributes
    table['>'] = true;   // end of a start tag without attributes
    return table;
}();

bool IsNameTerminator(char Byte) {
    return kNameTerminator[static_cast<unsigned char>(Byte)];
}

// First "<text:p" or "<text:h" at or after From (0-based), or npos.
std::size_t FindParagraphStart(std::string_view Text, std::size_t From) {
    for (std::size_t at = Find(Text, kElementStart, From); at != npos;
         at = Find(Text, kElementStart, at + 1)) {
        const std::size_t kind = at + kElementStart.size();
        if (kind < Text.size() && (Text[kind] == 'p' || Text[kind] == 'h')) return at;
    }
    return npos;
}

bool StartsWithAt(std::string_view Text, std::size_t At, std::string_view Prefix) {
    return At <= Text.size() && Text.size() - At >= Prefix.size() &&
           std::memcmp(Text.data() + At, Prefix.data(), Prefix.size()) == 0;
}

// The closing tag that matches an element Name whose content begins at From,
// counting nested elements of the same name; npos when there is none.
std::size_t FindMatchingClose(std::string_view Text, std::string_view Name, std::size_t From) {
    std::size_t depth = 1;
    for (std::size_t lt = Find(Text, "<", From); lt != npos; lt = Find(Text, "<", From)) {
        From = lt + 1;
        if (StartsWithAt(Text, lt + 1, "/") && StartsWithAt(Text, lt + 2, Name) &&
            StartsWithAt(Text, lt + 2 + Name.size(), ">")) {
            if (--depth == 0) return lt;
            From = lt + Name.size() + 3;
        } else if (StartsWithAt(Text, lt + 1, Name) && lt + 1 + Name.size() < Text.size() &&
                   IsNameTerminator(Text[lt + 1 + Name.size()])) {
            const std::size_t gt = Find(Text, ">", lt + 1 + Name.size());
            if (gt == npos) return npos;
            if (Text[gt - 1] != '/') ++depth;
            From = gt + 1;
        }
    }
    return npos;
}

// StripTags, then DecodeEntities; most paragraphs need neither, and skipping
// them saves two copies per entry.
std::string EntryText(std::string_view ElementText) {
    if (Find(ElementText, "<") == npos) {
        if (Find(ElementText, "&") == npos) return std::string(ElementText);
        return DecodeEntities(ElementText);
    }
    std::string stripped = StripTags(ElementText);
    if (Find(stripped, "&") == npos) return stripped;
    return DecodeEntities(stripped);
}

// The one forward scan behind ExtractParagraphs and ExtractText: AddEntry
// receives each entry in document order, and each is followed by its report.
template <typename AddEntry>
void ScanParagraphs(std::string_view Text, AddEntry&& Add) {
    ReportProgress(kReadingText, 0);
    const std::uint64_t length = Text.size();
    const auto add_and_report = [&](std::string Entry, std::uint64_t End) {
        Add(std::move(Entry));
        if (length > 0) ReportProgress(kReadingText, static_cast<std::int32_t>(End * 100 / length));
    };

    std::size_t resume = 0;
    for (;;) {
        const std::size_t at = FindParagraphStart(Text, resume);
        if (at == npos) return;

        std::size_t name_end = at + kElementStart.size();
        while (name_end < Text.size() && !IsNameTerminator(Text[name_end])) ++name_end;
        const std::size_t tag_end = Find(Text, ">", name_end);
        if (tag_end == npos) {
            // A start tag cut off before its ">": nothing of it is text.
            add_and_report(std::string(), length);
            return;
        }

        if (Text[tag_end - 1] == '/') {
            // 1-based End is the position after the ">", as for any empty element.
            add_and_report(std::string(), tag_end + 2);
            resume = tag_end + 1;
            continue;
        }

        const std::string_view name = Text.substr(at + 1, name_end - at - 1);
        const std::size_t content = tag_end + 1;
        const std::size_t close = FindMatchingClose(Text, name, content);
        if (close == npos) {
            // A truncated member: the element runs to the end of the text.
            add_and_report(EntryText(Text.substr(content)), length);
            return;
        }
        add_and_report(EntryText(Text.substr(content, close - content)), close + 1);
        resume = close;
    }
}

}  // namespace

void ReportProgress(const char* Msg, std::int32_t Perc) {
    if (TXmlProgress callback = ProgressCallback) callback(Msg, Perc);
}

void ExtractParagraphs(std::vector<std::string>* List) {
    if (List == nullptr) return;
    List->clear();
    ScanParagraphs(detail::CurrentTextView(),
                   [List](std::string Entry) { List->push_back(std::move(Entry)); });
}

std::string ExtractText() {
    std::string result;
    ScanParagraphs(detail::CurrentTextView(), [&result](std::string Entry) {
        result += Entry;
        result += "\r\n";
    });
    return result;
}

}  // namespace tesvarn
