#include <algorithm>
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

// Whether the Size bytes at At are Literal; Size a constant, so that the
// comparison is made in place.
template <std::size_t Size>
bool IsAt(const char* At, const char (&Literal)[Size]) {
    return std::memcmp(At, Literal, Size - 1) == 0;
}

// Whether the bytes at At begin with Name; names are short, and a call to
// memcmp for each tag would cost more than the comparison.
bool NameAt(const char* At, std::string_view Name) {
    for (const char c : Name)
        if (*At++ != c) return false;
    return true;
}

// First "<text:p" or "<text:h" at or after From (0-based), or npos. What lies
// between paragraphs is a few tags, so each "<" is looked at in turn.
std::size_t FindParagraphStart(std::string_view Text, std::size_t From) {
    const char* const begin = Text.data();
    const char* const end = begin + Text.size();
    constexpr std::size_t kLength = kElementStart.size() + 1;
    for (const char* at = begin + std::min(From, Text.size());;) {
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (at == nullptr || static_cast<std::size_t>(end - at) < kLength) return npos;
        if (IsAt(at + 1, "text:") && (at[6] == 'p' || at[6] == 'h'))
            return static_cast<std::size_t>(at - begin);
        ++at;
    }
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

bool IsWhiteSpace(char Byte) {
    return Byte == ' ' || Byte == '\t' || Byte == '\r' || Byte == '\n';
}

std::size_t SkipWhiteSpace(std::string_view Text, std::size_t At) {
    while (At < Text.size() && IsWhiteSpace(Text[At])) ++At;
    return At;
}

constexpr std::string_view kSpace = "<text:s";
constexpr std::string_view kSpaceEnd = "</text:s>";
constexpr std::string_view kTab = "<text:tab";
constexpr std::string_view kSpaceCount = "text:c";
constexpr std::size_t kMaxSpaces = 1024;

// The value of the space element's count attribute in Attributes (its start
// tag after the name): a double-quoted decimal number, 1 when it is missing,
// empty, not digits or 0, and at most kMaxSpaces.
std::size_t SpaceCount(std::string_view Attributes) {
    for (std::size_t at = Find(Attributes, kSpaceCount); at != npos;
         at = Find(Attributes, kSpaceCount, at + 1)) {
        if (at == 0 || !IsWhiteSpace(Attributes[at - 1])) continue;
        std::size_t i = SkipWhiteSpace(Attributes, at + kSpaceCount.size());
        if (i == Attributes.size() || Attributes[i] != '=') continue;
        i = SkipWhiteSpace(Attributes, i + 1);
        if (i == Attributes.size() || Attributes[i] != '"') return 1;
        const std::size_t digits = ++i;
        std::size_t count = 0;
        for (; i < Attributes.size() && Attributes[i] >= '0' && Attributes[i] <= '9'; ++i)
            count = std::min(kMaxSpaces, count * 10 + std::size_t(Attributes[i] - '0'));
        if (i == digits || i == Attributes.size() || Attributes[i] != '"' || count == 0) return 1;
        return count;
    }
    return 1;
}

// A space or tab element: what stands for it, and the position after it.
struct Whitespace {
    std::size_t spaces = 0;  // 0 for the tab element
    std::size_t end = 0;
};

// Whether the "<" at Lt in Text starts a space or tab element; only where
// the name ends there, so text:span, text:section, text:soft-page-break,
// text:sequence and text:tab-stop are not taken for them. A space element
// that is not self-closing ends with its closing tag, its content dropped
// (only its start tag counts when that closing tag is missing); an element
// without its ">" is none.
bool WhitespaceAt(std::string_view Text, std::size_t Lt, Whitespace& Element) {
    std::size_t name_end = 0;
    if (StartsWithAt(Text, Lt, kSpace)) {
        name_end = Lt + kSpace.size();
    } else if (StartsWithAt(Text, Lt, kTab)) {
        name_end = Lt + kTab.size();
    } else {
        return false;
    }
    if (name_end == Text.size() || !IsNameTerminator(Text[name_end])) return false;
    const std::size_t gt = Find(Text, ">", name_end);
    if (gt == npos) return false;
    Element.end = gt + 1;
    if (name_end - Lt == kTab.size()) {
        Element.spaces = 0;
        return true;
    }
    Element.spaces = SpaceCount(Text.substr(name_end, gt - name_end));
    if (Text[gt - 1] != '/') {
        const std::size_t close = Find(Text, kSpaceEnd, gt + 1);
        if (close != npos) Element.end = close + kSpaceEnd.size();
    }
    return true;
}

void AppendWhitespace(const Whitespace& Element, std::string& Out) {
    if (Element.spaces == 0) {
        Out.push_back('\t');
    } else {
        Out.append(Element.spaces, ' ');
    }
}

// Appends Text to Out as StripTags leaves it once every space and tab
// element in it has been replaced by its spaces or its TAB, in one pass: a
// markup span runs from its "<" to the first ">" that is not part of such an
// element, and once no such ">" is left, every later "<" stays as it is.
void AppendWithoutMarkup(std::string_view Text, std::string& Out) {
    std::size_t read = 0;
    bool closable = true;
    for (;;) {
        const std::size_t lt = Find(Text, "<", read);
        if (lt == npos) {
            Out.append(Text.data() + read, Text.size() - read);
            return;
        }
        Out.append(Text.data() + read, lt - read);
        Whitespace element;
        if (WhitespaceAt(Text, lt, element)) {
            AppendWhitespace(element, Out);
            read = element.end;
            continue;
        }
        std::size_t gt = closable ? Find(Text, ">", lt + 1) : npos;
        for (std::size_t from = lt + 1; gt != npos;) {
            const std::size_t inner = Find(Text.substr(0, gt), "<", from);
            if (inner == npos) break;
            if (!WhitespaceAt(Text, inner, element)) {
                from = inner + 1;
                continue;
            }
            from = element.end;
            if (gt < from) gt = Find(Text, ">", from);
        }
        if (gt == npos) {
            closable = false;
            Out.push_back('<');
            read = lt + 1;
            continue;
        }
        read = gt + 1;
    }
}

// The entry for the bytes between an element's start and closing tags:
// spaces and tabs put in, markup removed, then entities decoded. A view of
// ElementText itself when it needs none of it, else of Scratch.
std::string_view EntryText(std::string_view ElementText, std::string& Scratch) {
    const bool markup = Find(ElementText, "<") != npos;
    if (!markup && Find(ElementText, "&") == npos) return ElementText;
    Scratch.clear();
    if (markup) {
        AppendWithoutMarkup(ElementText, Scratch);
    } else {
        Scratch.assign(ElementText);
    }
    Scratch.resize(detail::DecodeEntitiesInPlace(Scratch.data(), Scratch.size()));
    return Scratch;
}

// Bytes appended to a buffer that only grows, so that the many short runs
// of one entry cost a copy each and no more.
struct Output {
    std::string& buffer;
    std::size_t size = 0;

    char* Room(std::size_t Bytes) {
        if (buffer.size() - size < Bytes) buffer.resize(std::max(2 * buffer.size(), size + Bytes));
        return buffer.data() + size;
    }
    void Append(const char* Bytes, std::size_t Count) {
        std::memcpy(Room(Count), Bytes, Count);
        size += Count;
    }
    void Fill(std::size_t Count, char Byte) {
        std::memset(Room(Count), Byte, Count);
        size += Count;
    }
};

// FindMatchingClose and EntryText in one pass, for the usual element: every
// "<" up to its closing tag begins a tag whose ">" comes before the next "<",
// and no space element has content. Then the two steps give what this pass
// gives, since each span of markup is one tag. Returns the position of the
// closing tag, with the entry (not yet decoded) either as Entry, a view of
// Text, when no markup stood in it, or else at the start of Scratch; npos
// for any other element, whose text the two steps must make.
std::size_t ScanPlainElement(std::string_view Text, std::string_view Name, std::size_t From,
                             std::string_view& Entry, std::string& Scratch) {
    const char* const begin = Text.data();
    const char* const end = begin + Text.size();
    const char* read = begin + From;
    std::size_t depth = 1;
    Output out{Scratch};
    const auto find = [](const char* Start, const char* Stop, char Byte) {
        return static_cast<const char*>(
            std::memchr(Start, Byte, static_cast<std::size_t>(Stop - Start)));
    };
    // Each "<" is found once: the next one bounds the search for this tag's ">".
    const char* lt = find(read, end, '<');
    if (lt == nullptr) return npos;
    for (;;) {
        const char* const next = find(lt + 1, end, '<');
        const char* const gt = find(lt + 1, next == nullptr ? end : next, '>');
        if (gt == nullptr) return npos;
        const std::size_t tag = static_cast<std::size_t>(gt - lt) + 1;  // "<" to ">"
        const char* const name = lt + 1;
        const std::size_t run = static_cast<std::size_t>(lt - read);
        if (tag == Name.size() + 3 && *name == '/' && NameAt(name + 1, Name) && --depth == 0) {
            if (read == begin + From) {
                Entry = std::string_view(read, run);
            } else {
                out.Append(read, run);
                Entry = std::string_view(Scratch.data(), out.size);
            }
            return static_cast<std::size_t>(lt - begin);
        }
        out.Append(read, run);
        read = gt + 1;
        if (tag >= Name.size() + 2 && IsNameTerminator(name[Name.size()]) && NameAt(name, Name)) {
            if (gt[-1] != '/') ++depth;
        } else if (tag >= 8 && IsAt(name, "text:") && name[5] == 's' && IsNameTerminator(name[6])) {
            if (gt[-1] != '/') return npos;
            out.Fill(SpaceCount(std::string_view(name + 6, tag - 8)), ' ');
        } else if (tag >= 10 && IsAt(name, "text:tab") && IsNameTerminator(name[8])) {
            out.Fill(1, '\t');
        }
        if (next == nullptr) return npos;
        lt = next;
    }
}

// The one forward scan behind ExtractParagraphs and ExtractText: AddEntry
// receives each entry in document order, and each is followed by its report.
template <typename AddEntry>
void ScanParagraphs(std::string_view Text, AddEntry&& Add) {
    ReportProgress(kReadingText, 0);
    const std::uint64_t length = Text.size();
    // Holds the entry being made, so that each entry costs one allocation,
    // its own, however many steps make it.
    std::string scratch;
    const auto add_and_report = [&](std::string_view Entry, std::uint64_t End) {
        Add(Entry);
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
            add_and_report({}, length);
            return;
        }

        if (Text[tag_end - 1] == '/') {
            // 1-based End is the position after the ">", as for any empty element.
            add_and_report({}, tag_end + 2);
            resume = tag_end + 1;
            continue;
        }

        const std::string_view name = Text.substr(at + 1, name_end - at - 1);
        const std::size_t content = tag_end + 1;
        std::string_view entry;
        std::size_t close = ScanPlainElement(Text, name, content, entry, scratch);
        if (close != npos) {
            if (!entry.empty() && std::memchr(entry.data(), '&', entry.size()) != nullptr) {
                if (entry.data() != scratch.data()) {
                    if (scratch.size() < entry.size()) scratch.resize(entry.size());
                    std::memcpy(scratch.data(), entry.data(), entry.size());
                }
                entry = std::string_view(
                    scratch.data(), detail::DecodeEntitiesInPlace(scratch.data(), entry.size()));
            }
            add_and_report(entry, close + 1);
            resume = close;
            continue;
        }
        close = FindMatchingClose(Text, name, content);
        if (close == npos) {
            // A truncated member: the element runs to the end of the text.
            add_and_report(EntryText(Text.substr(content), scratch), length);
            return;
        }
        add_and_report(EntryText(Text.substr(content, close - content), scratch), close + 1);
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
                   [List](std::string_view Entry) { List->emplace_back(Entry); });
}

std::string ExtractText() {
    std::string result;
    ScanParagraphs(detail::CurrentTextView(), [&result](std::string_view Entry) {
        result += Entry;
        result += "\r\n";
    });
    return result;
}

}  // namespace tesvarn
