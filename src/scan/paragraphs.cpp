#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "scan/bytes.h"
#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

TXmlProgress ProgressCallback = nullptr;

// An element still open at a step's end keeps its entry so far at the end of
// the list's text, its references decoded as they are settled. Its bytes
// whose outcome is not yet decided wait there too: after a "<" with no ">"
// after it so far they are text unless a ">" comes, and after a space
// element whose closing tag has not come they are text unless it comes, then
// dropped. Only a ">" after such a "<" puts them back to be scanned again,
// and a buffer kept over steps is scanned again only once the text after it
// has grown at least as large, so that the scan stays linear.
struct TextScan {
    EntryList* list = nullptr;
    std::uint64_t length = 0;         // of the whole raw text
    std::uint64_t extra_spaces = 0;   // still allowed beyond one per space element
    GrowingArray<char> buffer;        // the unfinished part, line breaks replaced
    std::string held;                 // raw bytes that may begin a line-break element
    std::uint64_t buffer_offset = 0;  // raw position of buffer[0]
    std::vector<std::size_t> breaks;  // positions in buffer where a line break was replaced
    std::size_t breaks_counted = 0;   // of them, before the last position asked about
    std::size_t rescan_at = 0;        // buffer size at which an open element is scanned again
    bool ended = false;               // a cut start tag or open element ended the scan
    bool in_start_tag = false;  // the buffer begins in the start tag of the element named name
    // The element still open, its entry the unfinished end of the list's text.
    bool open = false;
    std::string name;
    std::size_t depth = 0;         // elements of its name open, itself included
    std::size_t close_from = 0;    // buffer position where its closing tag is looked for
    std::size_t content_from = 0;  // buffer position of its first byte not in the entry yet
    std::size_t decoded_to = 0;    // where its entry's undecoded references may begin
    std::size_t decode_at = 0;     // undecoded bytes at which they are decoded again
    // A space element in it whose closing tag has not come yet: its start
    // tag gave its spaces and what follows is scanned as if the closing tag
    // never came; when it comes, all that is dropped again.
    bool space_pending = false;
    std::size_t space_out = 0;       // the list's text size before its spaces
    std::uint64_t space_extra = 0;   // extra_spaces before its spaces
    std::size_t space_count = 0;     // its spaces
    std::size_t space_end_from = 0;  // buffer position its closing tag is looked for from
    // The bytes after a '<' of its text that no '>' follows yet: text unless
    // a '>' comes, so they wait at the end of its entry instead of the buffer.
    bool parked = false;
    bool unpark = false;            // a '>' came: they go back to the buffer
    std::size_t parked_out = 0;     // where they begin in the list's text
    std::uint64_t parked_raw = 0;   // their size in the raw text
    std::size_t parked_breaks = 0;  // line breaks replaced among them
};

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

// First "<text:p" or "<text:h" at or after From (0-based), or npos. What lies
// between paragraphs is a few tags, so each "<" is looked at in turn.
std::size_t FindParagraphStart(std::string_view Text, std::size_t From) {
    const char* const begin = Text.data();
    const char* const end = begin + Text.size();
    constexpr std::size_t kLength = kElementStart.size() + 1;
    for (const char* at = begin + std::min(From, Text.size());;) {
        if (static_cast<std::size_t>(end - at) < kLength) return npos;
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (at == nullptr || static_cast<std::size_t>(end - at) < kLength) return npos;
        if (SameBytes(at + 1, "text:", 5) && (at[6] == 'p' || at[6] == 'h'))
            return static_cast<std::size_t>(at - begin);
        ++at;
    }
}

// Where the search for an open element's closing tag stands: how many
// elements of its name are open, itself included, and where to go on.
struct CloseSearch {
    std::size_t depth = 1;
    std::size_t from = 0;
};

// The closing tag that matches an element Name, counting nested elements of
// the same name, searched from where Search stands; npos when there is none.
// Unless Final, more text may follow: Search then stops at the first "<"
// that the text so far cannot decide.
std::size_t FindMatchingClose(std::string_view Text, std::string_view Name, CloseSearch& Search,
                              bool Final) {
    for (std::size_t lt = FindByte(Text, '<', Search.from); lt != npos;
         lt = FindByte(Text, '<', Search.from)) {
        if (!Final && Text.size() - lt < Name.size() + 3) {
            Search.from = lt;
            return npos;
        }
        Search.from = lt + 1;
        if (StartsWithAt(Text, lt + 1, "/") && StartsWithAt(Text, lt + 2, Name) &&
            StartsWithAt(Text, lt + 2 + Name.size(), ">")) {
            if (--Search.depth == 0) return lt;
            Search.from = lt + Name.size() + 3;
        } else if (StartsWithAt(Text, lt + 1, Name) && lt + 1 + Name.size() < Text.size() &&
                   IsNameTerminator(Text[lt + 1 + Name.size()])) {
            const std::size_t gt = FindByte(Text, '>', lt + 1 + Name.size());
            if (gt == npos) {
                if (!Final) Search.from = lt;
                return npos;
            }
            if (Text[gt - 1] != '/') ++Search.depth;
            Search.from = gt + 1;
        }
    }
    Search.from = Text.size();
    return npos;
}

std::size_t SkipWhiteSpace(std::string_view Text, std::size_t At) {
    while (At < Text.size() && IsXmlSpace(Text[At])) ++At;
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
        if (at == 0 || !IsXmlSpace(Attributes[at - 1])) continue;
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

// Room for Count more items at the end of Array.
template <typename T>
T* Room(GrowingArray<T>& Array, std::size_t Count) {
    if (Array.capacity - Array.size >= Count) return Array.data.get() + Array.size;
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / sizeof(T) / 2;
    if (Count > kMost - Array.size) throw std::bad_alloc();
    const std::size_t capacity =
        std::max({2 * Array.capacity, Array.size + Count, std::size_t{64}});
    void* grown = std::realloc(Array.data.get(), capacity * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    (void)Array.data.release();
    Array.data.reset(static_cast<T*>(grown));
    Array.capacity = capacity;
    return Array.data.get() + Array.size;
}

void Append(GrowingArray<char>& Out, const char* Bytes, std::size_t Count) {
    if (Count == 0) return;
    std::memcpy(Room(Out, Count), Bytes, Count);
    Out.size += Count;
}

void Fill(GrowingArray<char>& Out, std::size_t Count, char Byte) {
    std::memset(Room(Out, Count), Byte, Count);
    Out.size += Count;
}

void EndEntry(EntryList& List) {
    *Room(List.ends, 1) = List.text.size;
    ++List.ends.size;
}

// The first Pattern at or after From, remembered: the searches of one
// element's text move forward, so when From lies between the last one and
// its answer the answer stands, and an end that is not there is looked for
// once, not once per element that asks.
struct ForwardSearch {
    std::string_view pattern;
    std::size_t from = npos;
    std::size_t found = npos;
};

// A space element at the top level of an element's text whose closing tag
// is not in the text so far: its start tag gave its spaces, and the text
// after it is taken as if the closing tag never came.
struct SpaceWithoutEnd {
    bool found = false;
    std::size_t spaces = 0;
    std::size_t after = 0;           // position after its start tag
    std::size_t out_size = 0;        // of the entries' text before its spaces
    std::uint64_t extra_spaces = 0;  // the allowance before its spaces
};

// One element's text while its entry is made. Unless final, more of it may
// follow: a search that finds nothing then leaves the element stuck, its
// outcome undecided until more text comes; only a space element's missing
// closing tag is taken as missing for now (space_end_missing), since the
// scan can undo its outcome when the tag comes.
struct ElementText {
    std::string_view text;
    std::uint64_t& extra_spaces;  // of the whole scan
    bool final = true;
    bool stuck = false;
    bool space_end_missing = false;  // "</text:s>" is in none of the text looked at
    SpaceWithoutEnd space_without_end{};
    ForwardSearch tag_end{">"};
    ForwardSearch space_end{kSpaceEnd};
};

std::size_t FindFrom(ElementText& Element, ForwardSearch& Search, std::size_t From) {
    const std::string_view text = Element.text;
    if (Search.from == npos || From < Search.from ||
        (Search.found != npos && From > Search.found)) {
        Search.from = From;
        Search.found = Search.pattern.size() == 1 ? FindByte(text, Search.pattern[0], From)
                                                  : Find(text, Search.pattern, From);
    }
    if (Search.found == npos && !Element.final) Element.stuck = true;
    return Search.found;
}

// A space or tab element: what stands for it, and the position after it.
struct Whitespace {
    std::size_t spaces = 0;  // 0 for the tab element
    std::size_t end = 0;
};

// Whether the "<" at Lt starts a space or tab element; only where the name
// ends there, so text:span, text:section, text:soft-page-break,
// text:sequence and text:tab-stop are not taken for them. A space element
// that is not self-closing ends with its closing tag, its content dropped
// (only its start tag counts when that closing tag is missing); an element
// without its ">" is none.
bool WhitespaceAt(ElementText& Element, std::size_t Lt, Whitespace& Found, bool TopLevel) {
    const std::string_view text = Element.text;
    std::size_t name_end = 0;
    if (StartsWithAt(text, Lt, kSpace)) {
        name_end = Lt + kSpace.size();
    } else if (StartsWithAt(text, Lt, kTab)) {
        name_end = Lt + kTab.size();
    } else {
        return false;
    }
    if (name_end == text.size() || !IsNameTerminator(text[name_end])) return false;
    const std::size_t gt = FindFrom(Element, Element.tag_end, name_end);
    if (gt == npos) return false;
    Found.end = gt + 1;
    if (name_end - Lt == kTab.size()) {
        Found.spaces = 0;
        return true;
    }
    Found.spaces = SpaceCount(text.substr(name_end, gt - name_end));
    if (text[gt - 1] != '/') {
        const std::size_t close = FindFrom(Element, Element.space_end, gt + 1);
        if (close != npos) {
            Found.end = close + kSpaceEnd.size();
        } else if (!Element.final && (Element.space_end_missing || TopLevel)) {
            Element.stuck = false;
            if (!Element.space_end_missing) {
                Element.space_end_missing = true;
                Element.space_without_end = {true, Found.spaces, Found.end};
            }
        }
    }
    return true;
}

// The spaces a count asks for while the scan's allowance lasts, then one.
void AppendWhitespace(const Whitespace& Found, std::uint64_t& ExtraSpaces,
                      GrowingArray<char>& Out) {
    if (Found.spaces == 0) {
        Fill(Out, 1, '\t');
        return;
    }
    std::size_t spaces = 1;
    if (Found.spaces - 1 <= ExtraSpaces) {
        ExtraSpaces -= Found.spaces - 1;
        spaces = Found.spaces;
    }
    Fill(Out, spaces, ' ');
}

// Appends the element's text to Out as StripTags leaves it once every space
// and tab element in it has been replaced by its spaces or its TAB, in one
// pass: a markup span runs from its "<" to the first ">" that is not part of
// such an element, and once no such ">" is left, every later "<" stays as
// it is. Returns how much of the text is in Out: all of it when the element
// is final, else up to the first "<" whose outcome the text so far cannot
// decide, from which the pass goes on once more has come.
std::size_t AppendWithoutMarkup(ElementText& Element, GrowingArray<char>& Out) {
    const std::string_view text = Element.text;
    std::size_t read = 0;
    bool closable = true;
    for (;;) {
        const std::size_t lt = FindByte(text, '<', read);
        if (lt == npos) {
            Append(Out, text.data() + read, text.size() - read);
            return text.size();
        }
        Append(Out, text.data() + read, lt - read);
        const std::size_t out_size = Out.size;
        const std::uint64_t extra_spaces = Element.extra_spaces;
        const auto undecided = [&] {
            Out.size = out_size;
            Element.extra_spaces = extra_spaces;
            return lt;
        };
        Whitespace found;
        const bool space_end_missing = Element.space_end_missing;
        if (WhitespaceAt(Element, lt, found, true)) {
            if (Element.stuck) return undecided();
            if (Element.space_end_missing != space_end_missing) {
                Element.space_without_end.out_size = out_size;
                Element.space_without_end.extra_spaces = extra_spaces;
            }
            AppendWhitespace(found, Element.extra_spaces, Out);
            read = found.end;
            continue;
        }
        std::size_t gt = closable ? FindFrom(Element, Element.tag_end, lt + 1) : npos;
        for (std::size_t from = lt + 1; gt != npos;) {
            const std::size_t inner = FindByte(text.substr(0, gt), '<', from);
            if (inner == npos) break;
            if (!WhitespaceAt(Element, inner, found, false)) {
                from = inner + 1;
                continue;
            }
            from = found.end;
            if (gt < from) gt = FindFrom(Element, Element.tag_end, from);
        }
        if (Element.stuck) return undecided();
        if (gt == npos) {
            closable = false;
            Fill(Out, 1, '<');
            read = lt + 1;
            continue;
        }
        read = gt + 1;
    }
}

constexpr std::size_t kDecodeAhead = std::size_t{1} << 20;

constexpr std::string_view kLineBreak = "<text:line-break/>";
constexpr std::size_t kLineBreakShrink = kLineBreak.size() - 2;  // replaced by CR LF

// The number of line breaks replaced before Position of the scan's buffer.
// Reports ask for positions that grow: the count goes on from the last one
// rather than searching, which would cost a tenth of the scan.
std::size_t BreaksBefore(TextScan& Scan, std::size_t Position) {
    const std::vector<std::size_t>& breaks = Scan.breaks;
    std::size_t& counted = Scan.breaks_counted;
    if (counted > breaks.size() || (counted > 0 && breaks[counted - 1] >= Position)) {
        counted = static_cast<std::size_t>(
            std::lower_bound(breaks.begin(), breaks.end(), Position) - breaks.begin());
    }
    while (counted < breaks.size() && breaks[counted] < Position) ++counted;
    return counted;
}

// The raw position of the byte at Position of the scan's buffer.
std::uint64_t RawPosition(TextScan& Scan, std::size_t Position) {
    return Scan.buffer_offset + Position + kLineBreakShrink * BreaksBefore(Scan, Position);
}

// Moves Text[From, To) to the end of the open element's entry as it stands,
// text that a '<' without '>' before it leaves as it is; the bytes are then
// held only there.
void Park(TextScan& Scan, std::string_view Text, std::size_t From, std::size_t To) {
    if (To <= From) return;
    if (!Scan.parked) {
        Scan.parked = true;
        Scan.parked_out = Scan.list->text.size;
        Scan.parked_raw = 0;
        Scan.parked_breaks = 0;
    }
    Append(Scan.list->text, Text.data() + From, To - From);
    const std::size_t breaks = BreaksBefore(Scan, To) - BreaksBefore(Scan, From);
    Scan.parked_breaks += breaks;
    Scan.parked_raw += To - From + kLineBreakShrink * breaks;
    Scan.content_from = To;
}

// Decodes the references of the open element's entry that no later byte
// can change, so that a long element's entry is not held undecoded: all of
// it before its last "&" (a reference ends before the next "&"), up to the
// bytes that may still be taken back (parked, or after a space element
// whose closing tag may come). Only once that much has grown past the bytes
// kept undecoded last time, so that they are moved a linear number of times.
void DecodeSettled(TextScan& Scan) {
    GrowingArray<char>& out = Scan.list->text;
    std::size_t settled = Scan.parked ? Scan.parked_out : out.size;
    if (Scan.space_pending) settled = std::min(settled, Scan.space_out);
    if (settled < Scan.decoded_to || settled - Scan.decoded_to < Scan.decode_at) return;
    char* const text = out.data.get();
    const std::string_view undecoded(text + Scan.decoded_to, settled - Scan.decoded_to);
    const std::size_t last = undecoded.rfind('&');
    if (last == npos) {
        Scan.decoded_to = settled;
        return;
    }
    const std::size_t decoded = detail::DecodeEntitiesInPlace(text + Scan.decoded_to, last);
    const std::size_t removed = last - decoded;
    const std::size_t tail_from = Scan.decoded_to + last;
    if (removed > 0)
        std::memmove(text + tail_from - removed, text + tail_from, out.size - tail_from);
    out.size -= removed;
    if (Scan.parked) Scan.parked_out -= removed;
    if (Scan.space_pending) Scan.space_out -= removed;
    Scan.decoded_to = tail_from - removed;
    Scan.decode_at = std::max(kDecodeAhead, 2 * (settled - tail_from));
}

// The open element's text walked once, "<" by "<", for as long as each tag
// decides itself from its own bytes: the element's closing tag, a start tag
// of its name, a self-closing space element, a tab element, or any other
// span, each with no "<" before its ">". Its text runs and whitespace go to
// the entry as FindMatchingClose and AppendWithoutMarkup would put them
// there, in one pass instead of their two. Returns the closing tag's
// position, or npos when it stops at a "<" it leaves to them, or at the end
// of the text, with content_from, close_from and depth set to where it
// stopped: both would reach that "<" in the same state, since every "<"
// before it had its ">" and none of their searches would have found nothing.
std::size_t WalkCommonMarkup(TextScan& Scan, std::string_view Text) {
    const std::string_view name = Scan.name;
    const char* const begin = Text.data();
    const char* const end = begin + Text.size();
    GrowingArray<char>& out = Scan.list->text;
    const char* at = begin + Scan.content_from;
    std::size_t depth = Scan.depth;
    std::size_t close = npos;
    // A "<" in the name would make its closing tag hold a span of its own.
    if (std::memchr(name.data(), '<', name.size()) != nullptr) at = end;
    while (at != end) {
        const auto lt =
            static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (lt == nullptr) {
            Append(out, at, static_cast<std::size_t>(end - at));
            at = end;
            break;
        }
        Append(out, at, static_cast<std::size_t>(lt - at));
        at = lt;
        if (static_cast<std::size_t>(end - lt) < name.size() + 3) break;
        if (lt[1] == '/' && SameBytes(lt + 2, name.data(), name.size()) &&
            lt[2 + name.size()] == '>') {
            if (--depth == 0) {
                close = static_cast<std::size_t>(lt - begin);
                break;
            }
            at = lt + name.size() + 3;
            continue;
        }
        const char* gt = lt + 1;
        while (gt != end && *gt != '>' && *gt != '<') ++gt;
        if (gt == end || *gt == '<') break;
        const std::size_t tag_size = static_cast<std::size_t>(gt - lt);
        if (SameBytes(lt + 1, name.data(), name.size()) && IsNameTerminator(lt[1 + name.size()])) {
            if (gt[-1] != '/') ++depth;
        } else if (tag_size >= kTab.size() && SameBytes(lt, kTab.data(), kTab.size()) &&
                   IsNameTerminator(lt[kTab.size()])) {
            Fill(out, 1, '\t');
        } else if (tag_size >= kSpace.size() && SameBytes(lt, kSpace.data(), kSpace.size()) &&
                   IsNameTerminator(lt[kSpace.size()])) {
            // One with content ends at its closing tag, wherever that is.
            if (gt[-1] != '/') break;
            const char* const attributes = lt + kSpace.size();
            AppendWhitespace(
                {SpaceCount({attributes, static_cast<std::size_t>(gt - attributes)}), 0},
                Scan.extra_spaces, out);
        }
        at = gt + 1;
    }
    Scan.depth = depth;
    Scan.content_from = static_cast<std::size_t>(at - begin);
    Scan.close_from = Scan.content_from;
    return close;
}

// Ends the open element: its entry decoded and added to the list.
void EndElement(TextScan& Scan) {
    GrowingArray<char>& out = Scan.list->text;
    const std::size_t from = Scan.decoded_to;
    out.size = from + detail::DecodeEntitiesInPlace(out.data.get() + from, out.size - from);
    EndEntry(*Scan.list);
    Scan.space_pending = false;
    Scan.parked = false;
    Scan.open = false;
}

// Goes on with the scan's open element over Text, adding to its entry what
// the text decides. True when the element has ended: at its closing tag,
// whose position At then is, or, when Final, at the end of the text. False
// when it is still open: At is then where the text is still needed, or 0
// with Scan.unpark set when the parked bytes must come back first.
bool ContinueElement(TextScan& Scan, std::string_view Text, bool Final, std::size_t& At) {
    if (!Scan.parked && !Scan.space_pending && Scan.content_from == Scan.close_from) {
        const std::size_t close = WalkCommonMarkup(Scan, Text);
        if (close != npos) {
            EndElement(Scan);
            At = close;
            return true;
        }
    }
    CloseSearch close_search{Scan.depth, Scan.close_from};
    const std::size_t close = FindMatchingClose(Text, Scan.name, close_search, Final);
    const bool ends = close != npos || Final;
    const std::size_t content_end = close != npos ? close : Text.size();
    const std::string_view content = Text.substr(0, content_end);
    GrowingArray<char>& out = Scan.list->text;
    if (Scan.space_pending) {
        const std::size_t space_end = Find(content, kSpaceEnd, Scan.space_end_from);
        if (space_end != npos) {
            // The space element's closing tag came: all after its start tag
            // was its content, dropped, parked bytes included.
            out.size = Scan.space_out;
            Scan.extra_spaces = Scan.space_extra;
            AppendWhitespace({Scan.space_count, 0}, Scan.extra_spaces, out);
            Scan.space_pending = false;
            Scan.parked = false;
            Scan.content_from = space_end + kSpaceEnd.size();
        }
    }
    if (Scan.parked && FindByte(content, '>', Scan.content_from) != npos) {
        Scan.unpark = true;
        At = 0;
        return false;
    }
    if (!Scan.parked) {
        ElementText element{content.substr(Scan.content_from), Scan.extra_spaces};
        element.final = ends;
        element.space_end_missing = Scan.space_pending;
        const std::size_t from = Scan.content_from;
        Scan.content_from += AppendWithoutMarkup(element, out);
        if (element.space_without_end.found && !Scan.space_pending) {
            const SpaceWithoutEnd& space = element.space_without_end;
            Scan.space_pending = true;
            Scan.space_out = space.out_size;
            Scan.space_extra = space.extra_spaces;
            Scan.space_count = space.spaces;
            Scan.space_end_from = from + space.after;
        }
    }
    if (!ends) {
        Scan.depth = close_search.depth;
        Scan.close_from = close_search.from;
        // Where the searches for the closing tags go on.
        std::size_t searches = Scan.close_from;
        if (Scan.space_pending) {
            // A closing tag cut by the text's end is looked for again.
            Scan.space_end_from = std::max(
                Scan.space_end_from, Text.size() - std::min(Text.size(), kSpaceEnd.size() - 1));
            searches = std::min(searches, Scan.space_end_from);
        }
        // What follows a '<' with no '>' after it is text unless a '>' comes:
        // it waits at the end of the entry, not in the buffer.
        if (Scan.parked ||
            (Scan.content_from < Text.size() && FindByte(Text, '>', Scan.content_from) == npos))
            Park(Scan, Text, Scan.content_from, searches);
        DecodeSettled(Scan);
        At = std::min(Scan.content_from, searches);
        return false;
    }
    if (Scan.parked)
        Append(out, content.data() + Scan.content_from, content.size() - Scan.content_from);
    EndElement(Scan);
    At = close;
    return true;
}

// The one forward scan behind every form: scans Text from its start, adding
// an entry and a report for each element that ends in it. Returns where the
// text is still needed: where the open element's undecided part or a cut
// start tag begins, or the last bytes, which could begin one; Text.size()
// when the scan has ended. Final: Text is all there is, so an element still
// open takes the rest.
std::size_t ScanElements(TextScan& Scan, std::string_view Text, bool Final) {
    EntryList& list = *Scan.list;
    const auto report = [&Scan](std::uint64_t End) {
        if (Scan.length > 0)
            ReportProgress(kReadingText, static_cast<std::int32_t>(End * 100 / Scan.length));
    };
    // 1-based End, the position after the element as the reports count it.
    const auto raw_end = [&Scan](std::size_t End) { return RawPosition(Scan, End - 1) + 1; };
    const auto end_scan = [&]() {
        report(Scan.length);
        Scan.ended = true;
        return Text.size();
    };
    // Ends the open element or returns where the text is still needed.
    std::size_t at = 0;
    const auto continue_element = [&]() {
        if (!ContinueElement(Scan, Text, Final, at)) return false;
        if (at == npos) {
            // A truncated member: the element ran to the end of the text.
            end_scan();
            return false;
        }
        report(raw_end(at + 1));
        return true;
    };

    // After the start tag of the element named Scan.name, whose ">" is at
    // TagEnd: at is then where the scan resumes, or, when false, where the
    // text is still needed (or the scan has ended).
    const auto after_start_tag = [&](std::size_t TagEnd) {
        if (Text[TagEnd - 1] == '/') {
            // End is the position after the ">", as for any empty element.
            EndEntry(list);
            report(raw_end(TagEnd + 2));
            at = TagEnd + 1;
            return true;
        }
        Scan.open = true;
        Scan.depth = 1;
        Scan.close_from = TagEnd + 1;
        Scan.content_from = TagEnd + 1;
        Scan.decoded_to = list.text.size;
        Scan.decode_at = kDecodeAhead;
        return continue_element();
    };
    // A start tag without its ">" yet: only its name and its last byte, for
    // the "/>", are still needed.
    const auto cut_start_tag = [&]() {
        if (!Final) {
            Scan.in_start_tag = true;
            return Text.size() - 1;
        }
        // A start tag cut off before its ">": nothing of it is text.
        EndEntry(list);
        return end_scan();
    };

    if (Scan.in_start_tag) {
        const std::size_t tag_end = FindByte(Text, '>', 0);
        if (tag_end == npos) return cut_start_tag();
        Scan.in_start_tag = false;
        if (!after_start_tag(tag_end)) return Scan.ended ? Text.size() : at;
    } else if (Scan.open && !continue_element()) {
        return Scan.ended ? Text.size() : at;
    }
    std::size_t resume = at;
    for (;;) {
        at = FindParagraphStart(Text, resume);
        if (at == npos) {
            if (Final) return Text.size();
            return std::max(resume, Text.size() - std::min(Text.size(), kElementStart.size()));
        }

        std::size_t name_end = at + kElementStart.size();
        while (name_end < Text.size() && !IsNameTerminator(Text[name_end])) ++name_end;
        if (name_end == Text.size() && !Final) return at;
        Scan.name.assign(Text.substr(at + 1, name_end - at - 1));
        const std::size_t tag_end = FindByte(Text, '>', name_end);
        if (tag_end == npos) return cut_start_tag();
        if (!after_start_tag(tag_end)) return Scan.ended ? Text.size() : at;
        resume = at;
    }
}

// Appends Raw to the scan's buffer with its line breaks replaced. Unless
// Final, a last "<" that may begin a line-break element the next step
// completes is held back with what follows it.
void AppendStep(TextScan& Scan, std::string_view Raw, bool Final) {
    std::size_t usable = Raw.size();
    if (!Final) {
        for (std::size_t lt =
                 FindByte(Raw, '<', Raw.size() - std::min(Raw.size(), kLineBreak.size() - 1));
             lt != npos; lt = FindByte(Raw, '<', lt + 1)) {
            if (kLineBreak.substr(0, Raw.size() - lt) == Raw.substr(lt)) {
                usable = lt;
                break;
            }
        }
    }
    const std::string_view text = Raw.substr(0, usable);
    // Found by its "k", the rarest of its bytes in text and markup: stopping
    // at every "<" to compare costs a third of the scan.
    constexpr std::size_t kAnchor = kLineBreak.find('k');
    const auto next_break = [text](std::size_t From) {
        for (std::size_t k = FindByte(text, 'k', From + kAnchor); k != npos;
             k = FindByte(text, 'k', k + 1))
            if (StartsWithAt(text, k - kAnchor, kLineBreak)) return k - kAnchor;
        return npos;
    };
    std::size_t read = 0;
    for (std::size_t at = next_break(0); at != npos; at = next_break(read)) {
        Append(Scan.buffer, text.data() + read, at - read);
        Scan.breaks.push_back(Scan.buffer.size);
        Append(Scan.buffer, "\r\n", 2);
        read = at + kLineBreak.size();
    }
    Append(Scan.buffer, text.data() + read, text.size() - read);
    Scan.held.assign(Raw.substr(usable));
}

// Puts the parked bytes back at the front of the buffer, as they were before
// they were parked.
void Unpark(TextScan& Scan) {
    GrowingArray<char>& text = Scan.list->text;
    const std::size_t parked = text.size - Scan.parked_out;
    Room(Scan.buffer, parked);
    char* const buffer = Scan.buffer.data.get();
    if (Scan.buffer.size > 0) std::memmove(buffer + parked, buffer, Scan.buffer.size);
    std::memcpy(buffer, text.data.get() + Scan.parked_out, parked);
    Scan.buffer.size += parked;
    text.size = Scan.parked_out;
    Scan.buffer_offset -= Scan.parked_raw;
    // Only how many line breaks lie before a later position counts.
    for (std::size_t& position : Scan.breaks) position += parked;
    Scan.breaks.insert(Scan.breaks.begin(), Scan.parked_breaks, 0);

    Scan.close_from += parked;
    if (Scan.space_pending) Scan.space_end_from += parked;
    Scan.parked = false;
    Scan.unpark = false;
}

// Scans the buffer and keeps only what is still needed.
void ScanBuffer(TextScan& Scan, bool Final) {
    std::size_t keep = ScanElements(Scan, {Scan.buffer.data.get(), Scan.buffer.size}, Final);
    if (Scan.unpark) {
        Unpark(Scan);
        keep = ScanElements(Scan, {Scan.buffer.data.get(), Scan.buffer.size}, Final);
    }
    char* const buffer = Scan.buffer.data.get();
    const auto first_kept =
        std::lower_bound(Scan.breaks.begin(), Scan.breaks.end(), keep) - Scan.breaks.begin();
    Scan.buffer_offset += keep + kLineBreakShrink * static_cast<std::uint64_t>(first_kept);
    Scan.breaks.erase(Scan.breaks.begin(), Scan.breaks.begin() + first_kept);
    for (std::size_t& position : Scan.breaks) position -= keep;
    Scan.buffer.size -= keep;
    if (Scan.buffer.size > 0) std::memmove(buffer, buffer + keep, Scan.buffer.size);
    if (Scan.open) {
        Scan.close_from -= keep;
        Scan.content_from -= keep;
        if (Scan.space_pending) Scan.space_end_from -= keep;
    }
    // What is kept is scanned again only once as many bytes have come after
    // it, so that an element open over many steps costs a linear time.
    Scan.rescan_at = 2 * Scan.buffer.size;
}

}  // namespace

void ReportProgress(const char* Msg, std::int32_t Perc) {
    if (TXmlProgress callback = ProgressCallback) callback(Msg, Perc);
}

void ClearEntries(EntryList& List) noexcept {
    List = EntryList();
}

void AddEntry(EntryList& List, std::string_view Entry) {
    Append(List.text, Entry.data(), Entry.size());
    EndEntry(List);
}

void TextScanDeleter::operator()(TextScan* Scan) const noexcept {
    delete Scan;
}

TextScanPtr BeginTextScan(EntryList& List, std::uint64_t Length) {
    TextScanPtr scan(new TextScan());
    ClearEntries(List);
    scan->list = &List;
    scan->length = Length;
    scan->extra_spaces = Length;
    ReportProgress(kReadingText, 0);
    return scan;
}

void ScanTextStep(TextScan& Scan, std::string_view Step) {
    if (Scan.ended) return;
    if (Scan.held.empty()) {
        AppendStep(Scan, Step, false);
    } else {
        AppendStep(Scan, Scan.held + std::string(Step), false);
    }
    if (Scan.buffer.size >= Scan.rescan_at) ScanBuffer(Scan, false);
}

void EndTextScan(TextScan& Scan) {
    if (!Scan.ended) {
        AppendStep(Scan, std::string(std::move(Scan.held)), true);
        ScanBuffer(Scan, true);
    }
    Scan.buffer = GrowingArray<char>();
    Scan.breaks = std::vector<std::size_t>();
}

void DropFinishedEntries(TextScan& Scan) noexcept {
    EntryList& list = *Scan.list;
    if (list.ends.size == 0) return;
    const std::size_t finished = static_cast<std::size_t>(list.ends.data.get()[list.ends.size - 1]);
    char* const text = list.text.data.get();
    list.text.size -= finished;
    if (list.text.size > 0) std::memmove(text, text + finished, list.text.size);
    list.ends.size = 0;
    if (Scan.open) {
        Scan.decoded_to -= finished;
        if (Scan.parked) Scan.parked_out -= finished;
        if (Scan.space_pending) Scan.space_out -= finished;
    }
}

void ExtractParagraphs(EntryList* List) {
    if (List == nullptr) return;
    const std::string_view text = detail::CurrentTextView();
    ClearEntries(*List);
    ReportProgress(kReadingText, 0);
    TextScan scan;
    scan.list = List;
    scan.length = text.size();
    scan.extra_spaces = text.size();
    ScanElements(scan, text, true);
}

std::string ExtractText() {
    EntryList list;
    ExtractParagraphs(&list);
    std::string result;
    result.reserve(list.text.size + 2 * list.size());
    for (const std::string_view entry : list) {
        result += entry;
        result += "\r\n";
    }
    return result;
}

}  // namespace tesvarn
