// The paragraph scan: the texts of the paragraph and heading elements of a
// markup text, in one forward pass that can stop after any byte and go on
// with the next step of the text.
//
// The scan reads the text as LoadXml leaves it: CR LF and lone CRs read as
// LF, and each "<text:line-break/>" replaced by CR LF, so that a CR is
// always the start of a line break. ScanTextStep makes that form of each raw
// step as it comes (ReadLoaded), ExtractParagraphs finds it in CurrentText.
//
// It is one state machine (Run): one switch in one loop, each case going on
// from where the last step's bytes ran out. What it keeps between steps is
// its state, a few counters, the open element's name, and at most a tag's
// worth of bytes held back (a tag cut by the step's end, which is decided
// only once its name is complete). Text that a later byte may still take
// back (a '<' whose '>' has not come: the markup's bytes are text unless it
// comes) is written once, into the entry, and taken back by truncating the
// entry to the mark set at the '<'.
#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string_view>

#include "scan/bytes.h"
#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

TXmlProgress ProgressCallback = nullptr;

namespace {

using detail::kMaxMarkup;
using detail::kMaxName;
using detail::npos;

// The states of the scan and the bytes that move it on. "name" is the open
// element's name, "depth" how many elements of that name are open, itself
// included; "back" is the state kTag came from.
//
// clang-format off
//
//   kBetween --"<text:p", "<text:h"--> kName --'>'-----------------------------> kText
//      ^                                 |  \--white space, '/'--> kStartTag --'>'--> kText
//      |                                 |                                  \--"/>"--> kBetween
//      |                                 \--over kMaxName--> kLongName --its end--> kBetween
//      |
//      \--"</" name ">", depth 1--- kTag <--'<'--- kText, kSpan, kSpaceTag, kDropped
//
//   kTag from kText:   "<text:s", "<text:tab" --> kSpaceTag --"/>"--> kText (its spaces, TAB)
//                                                          \--'>'--> kDropped
//                      "<text:line-break", space --> kLineBreakTag --"/>"--> kText (CR LF)
//                                                          \--other--> kSpan
//                      any other tag --> kSpan --'>'--> kText (the span taken back)
//   kTag from any:     "<" name, its end --> kNestedTag --'>'--> (depth + 1 unless "/>")
//                      "</" name ">", deeper --> (depth - 1)
//                        and each '>' ends what the tag stood in: kDropped from kDropped,
//                        the space element's start tag from kSpaceTag, else kText
//                      any other tag from kBetween, kSpan, kSpaceTag, kDropped --> back
//   kTag from kDropped: "</text:s>", "</text:tab>" --> kText
//   kTag at the end of the bytes so far: held, and decided with the next ones
//
// clang-format on
//
// kEnded: the text has ended with an element or its start tag open, which
// the end closed; nothing more is read.
enum class State {
    kBetween,
    kName,
    kLongName,
    kStartTag,
    kText,
    kTag,
    kSpan,
    kNestedTag,
    kSpaceTag,
    kLineBreakTag,
    kDropped,
    kEnded,
};

constexpr std::string_view kParagraphStart = "<text:";  // and 'p' or 'h'
constexpr std::string_view kSpaceName = "text:s";
constexpr std::string_view kTabName = "text:tab";
constexpr std::string_view kLineBreakName = "text:line-break";
// An empty line-break element as it is written, which ReadLoaded turns into CR LF.
constexpr std::string_view kEmptyLineBreak = "<text:line-break/>";
constexpr std::string_view kSpaceEnd = "/text:s>";
constexpr std::string_view kTabEnd = "/text:tab>";
constexpr std::string_view kSpaceCount = "text:c";
constexpr std::size_t kMaxSpaces = 1024;
// The most a tag needs after its '<' to be told: "/" name ">".
constexpr std::size_t kTagBytes = 1 + 1 + kMaxName + 1;

// The bytes that end an element name inside a tag.
constexpr bool IsNameEnd(char C) {
    return IsXmlSpace(C) || C == '/' || C == '>';
}

// How raw white space in an element's text stands: after a character; at
// the entry's start or right after an explicit space, tab or line break,
// where it is dropped; or after a run of it, already written as one space
// that the entry's end takes back.
enum class SpaceRun : std::uint8_t { kAfterText, kDropped, kWritten };

// A reference whose end has not come: the bytes since its '&', held here
// and not in the entry, so that a decoded one costs its character only. A
// character reference's leading zeros are only counted: any number of them
// may precede its digits.
struct Reference {
    enum class Kind : std::uint8_t { kNone, kAmpersand, kNamed, kHash, kDecimal, kHex };
    Kind kind = Kind::kNone;
    std::uint8_t size = 0;    // bytes held
    std::uint8_t prefix = 0;  // of them "&#" or "&#x", before the digits
    std::uint8_t entity = 0;  // kNamed: the one of kEntities they begin
    char bytes[12] = {};
    std::uint64_t zeros = 0;
    std::uint32_t value = 0;
};

// Where an open markup's text began: what the entry and its text state were
// before its '<', put back when its '>' comes.
struct Mark {
    std::size_t out_size = 0;
    std::uint64_t fed = 0;  // bytes fed before its '<'
    SpaceRun run = SpaceRun::kAfterText;
    Reference reference;
};

// The count of a space element's start tag, read as its bytes come: the
// first attribute text:c after white space, then '=' and a double-quoted
// decimal number, white space allowed around the '='.
struct SpaceCount {
    enum class Step : std::uint8_t { kSeek, kReady, kKey, kEquals, kQuote, kDigits, kDone };
    Step step = Step::kSeek;
    std::uint8_t key = 0;  // bytes of kSpaceCount matched
    bool digits = false;
    std::size_t count = 1;
};

}  // namespace

struct TextScan {
    EntryList* list = nullptr;
    std::uint64_t length = 0;        // of the whole text, for the reports
    std::uint64_t extra_spaces = 0;  // still allowed beyond one per space element
    std::uint64_t work = 0;          // bytes the machine has looked at, for the tests
    State state = State::kBetween;

    // Where the bytes being run stand: raw positions for the reports, and
    // the count of bytes fed to the machine, for the markup's bound.
    const char* view = nullptr;
    std::size_t view_split = 0;   // the view's first bytes held from the last step
    std::uint64_t view_raw = 0;   // raw position of view[0]
    std::uint64_t split_raw = 0;  // raw position of view[view_split]
    std::uint64_t fed = 0;        // bytes fed before view[0]

    // A tag cut by the end of the bytes so far, from its '<'; and the state
    // a tag goes back to.
    std::array<char, kTagBytes> held{};
    std::size_t held_size = 0;
    std::uint64_t held_raw = 0;
    State tag_from = State::kText;

    // The open element, its entry the end of the list's text.
    std::array<char, kMaxName> name{};
    std::size_t name_size = 0;
    std::size_t name_lt = kMaxName;  // the first '<' in its name, or kMaxName
    std::uint64_t depth = 0;
    char last_byte = 0;  // of a start tag whose '>' has not come
    SpaceRun run = SpaceRun::kDropped;
    Reference reference;

    // An open markup in its text: its bytes after first_unwritten are not in
    // the entry yet, and once over kMaxMarkup they never will be.
    bool in_markup = false;
    bool too_long = false;  // over kMaxMarkup: markup whatever follows
    Mark mark;
    const char* first_unwritten = nullptr;
    const char* gt_ahead = nullptr;  // the next '>' in the view, when looked for
    bool tab = false;                // kSpaceTag: of a tab element
    SpaceCount count;
    bool line_break_slash = false;   // kLineBreakTag: '/' came
    bool nested_in_dropped = false;  // kNestedTag: inside dropped content
    std::string_view dropped_end;

    // ReadLoaded: raw bytes held back from the last step, the start of a CR
    // LF or of a line-break element.
    std::array<char, kEmptyLineBreak.size()> raw_held{};
    std::size_t raw_held_size = 0;
    std::uint64_t raw = 0;  // raw position of the next raw byte
};

namespace {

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

// The raw position of the byte at At of the view being run.
std::uint64_t RawAt(const TextScan& Scan, const char* At) {
    const auto offset = static_cast<std::size_t>(At - Scan.view);
    return offset < Scan.view_split ? Scan.view_raw + offset
                                    : Scan.split_raw + (offset - Scan.view_split);
}

std::uint64_t FedAt(const TextScan& Scan, const char* At) {
    return Scan.fed + static_cast<std::uint64_t>(At - Scan.view);
}

void Report(const TextScan& Scan, std::uint64_t End) {
    if (Scan.length > 0)
        ReportProgress(kReadingText, static_cast<std::int32_t>(End * 100 / Scan.length));
}

// References.

bool IsXmlChar(std::uint32_t C) {
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) ||
           (C >= 0xE000 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0x10FFFF);
}

// The held bytes as they were written, the reference having failed.
void WriteLiteral(GrowingArray<char>& Out, Reference& Ref) {
    Append(Out, Ref.bytes, Ref.prefix > 0 ? Ref.prefix : Ref.size);
    if (Ref.zeros > 0) Fill(Out, static_cast<std::size_t>(Ref.zeros), '0');
    if (Ref.prefix > 0) Append(Out, Ref.bytes + Ref.prefix, Ref.size - Ref.prefix);
    Ref = Reference();
}

constexpr std::string_view kEntities[] = {"&quot;", "&amp;", "&apos;", "&lt;", "&gt;"};
constexpr char kEntityBytes[] = {'"', '&', '\'', '<', '>'};
constexpr std::uint8_t kAmp = 1;
constexpr std::uint8_t kApos = 2;

int DigitOf(char C, bool Hex) {
    if (!Hex) return C >= '0' && C <= '9' ? C - '0' : -1;
    return detail::HexDigit(C);
}

// Byte C after the held bytes of a reference: true when it belongs to it
// (the reference decoded, failed with it, or still open); false when the
// reference failed before it, C still to be read as text.
bool ContinueReference(GrowingArray<char>& Out, Reference& Ref, char C) {
    using Kind = Reference::Kind;
    switch (Ref.kind) {
        case Kind::kAmpersand:
            if (C == '#') {
                Ref.kind = Kind::kHash;
                Ref.bytes[Ref.size++] = C;
                return true;
            }
            for (std::uint8_t i = 0; i < std::size(kEntities); ++i) {
                if (kEntities[i][1] != C) continue;
                Ref.kind = Kind::kNamed;
                Ref.entity = i;
                Ref.bytes[Ref.size++] = C;
                return true;
            }
            break;
        case Kind::kNamed: {
            // "&amp;" and "&apos;" part at their third byte.
            if (Ref.size == 2 && Ref.entity == kAmp && C == kEntities[kApos][2]) Ref.entity = kApos;
            const std::string_view entity = kEntities[Ref.entity];
            if (C != entity[Ref.size]) break;
            Ref.bytes[Ref.size++] = C;
            if (Ref.size < entity.size()) return true;
            const char decoded = kEntityBytes[Ref.entity];
            Ref = Reference();
            Fill(Out, 1, decoded);
            return true;
        }
        case Kind::kHash:
            if (C == 'x' || C == 'X') {
                Ref.kind = Kind::kHex;
                Ref.bytes[Ref.size++] = C;
                Ref.prefix = Ref.size;
                return true;
            }
            Ref.kind = Kind::kDecimal;
            Ref.prefix = Ref.size;
            if (DigitOf(C, false) < 0) break;
            [[fallthrough]];
        case Kind::kDecimal:
        case Kind::kHex: {
            const bool hex = Ref.kind == Kind::kHex;
            const int digit = DigitOf(C, hex);
            if (digit == 0 && Ref.size == Ref.prefix) {
                ++Ref.zeros;
                return true;
            }
            if (digit >= 0) {
                Ref.bytes[Ref.size++] = C;
                Ref.value = Ref.value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit);
                // Past U+10FFFF it stays as written, however many digits follow.
                if (Ref.value > 0x10FFFF) WriteLiteral(Out, Ref);
                return true;
            }
            const bool any_digit = Ref.zeros > 0 || Ref.size > Ref.prefix;
            if (C == ';' && any_digit && IsXmlChar(Ref.value)) {
                char* const at = Room(Out, 4);
                Out.size += static_cast<std::size_t>(utf8::unchecked::append(Ref.value, at) - at);
                Ref = Reference();
                return true;
            }
            break;
        }
        case Kind::kNone:
            break;
    }
    WriteLiteral(Out, Ref);
    return false;
}

// Text.

// What a byte of an element's text is to WriteText.
enum class ByteKind : std::uint8_t { kPlain, kWhiteSpace, kLineBreak, kReference };
constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    kinds[' '] = kinds['\t'] = kinds['\n'] = ByteKind::kWhiteSpace;
    kinds['\r'] = ByteKind::kLineBreak;  // the loaded form's CR LF
    kinds['&'] = ByteKind::kReference;
    return kinds;
}();

// For the four-byte walk: a space is 1, a byte WriteText must look at (white
// space other than a space, '&') kSpecial, any other byte 0.
constexpr unsigned kSpecial = 2;
constexpr std::array<unsigned char, 256> kWordBytes = [] {
    std::array<unsigned char, 256> bytes{};
    bytes[' '] = 1;
    bytes['\t'] = bytes['\n'] = bytes['\r'] = bytes['&'] = kSpecial;
    return bytes;
}();

// Writes the bytes [From, To) of the open element's text to its entry:
// raw white space collapsed, references decoded, a CR (with the LF after
// it, white space that follows a line break) as CR LF.
void WriteText(TextScan& Scan, const char* From, const char* To) {
    GrowingArray<char>& out = Scan.list->text;
    const char* at = From;
    while (at != To) {
        if (Scan.reference.kind != Reference::Kind::kNone) {
            if (ContinueReference(out, Scan.reference, *at)) {
                ++at;
                continue;
            }
        }
        // Plain bytes and white space, which never write more than they read.
        char* const begin = Room(out, static_cast<std::size_t>(To - at));
        char* write = begin;
        SpaceRun run = Scan.run;
        for (;;) {
            const char* const plain = at;
            // Four bytes at a time while they hold no special byte and no two
            // spaces in a row: words and the single spaces between them.
            if (run == SpaceRun::kAfterText || (at != To && *at != ' ')) {
                unsigned before = 0;
                while (To - at >= 4) {
                    const unsigned a = kWordBytes[static_cast<unsigned char>(at[0])];
                    const unsigned b = kWordBytes[static_cast<unsigned char>(at[1])];
                    const unsigned c = kWordBytes[static_cast<unsigned char>(at[2])];
                    const unsigned d = kWordBytes[static_cast<unsigned char>(at[3])];
                    if (((a | b | c | d) & kSpecial) != 0 ||
                        ((before & a) | (a & b) | (b & c) | (c & d)) != 0)
                        break;
                    std::memcpy(write, at, 4);
                    write += 4;
                    at += 4;
                    before = d;
                }
                // A space written last stands for a run that may go on.
                if (at != plain) run = at[-1] == ' ' ? SpaceRun::kWritten : SpaceRun::kAfterText;
            }
            const char* const rest = at;
            while (at != To && kByteKinds[static_cast<unsigned char>(*at)] == ByteKind::kPlain)
                *write++ = *at++;
            if (at != rest) run = SpaceRun::kAfterText;
            if (at == To || kByteKinds[static_cast<unsigned char>(*at)] != ByteKind::kWhiteSpace)
                break;
            if (run == SpaceRun::kAfterText) {
                *write++ = ' ';
                run = SpaceRun::kWritten;
            }
            ++at;
        }
        out.size += static_cast<std::size_t>(write - begin);
        Scan.run = run;
        if (at == To) break;
        if (*at == '&') {
            Scan.reference.kind = Reference::Kind::kAmpersand;
            Scan.reference.bytes[0] = '&';
            Scan.reference.size = 1;
            Scan.run = SpaceRun::kAfterText;
        } else {
            Append(out, "\r\n", 2);
            Scan.run = SpaceRun::kDropped;
        }
        ++at;
    }
}

// Ends a reference still open: what follows is not part of it.
void EndReference(TextScan& Scan) {
    if (Scan.reference.kind != Reference::Kind::kNone)
        WriteLiteral(Scan.list->text, Scan.reference);
}

// An explicit space, tab or line break: what it stands for, a run of white
// space after it dropped.
void WriteExplicit(TextScan& Scan, std::string_view Bytes) {
    EndReference(Scan);
    Append(Scan.list->text, Bytes.data(), Bytes.size());
    Scan.run = SpaceRun::kDropped;
}

// Markup.

void SetMark(TextScan& Scan, const char* Lt) {
    Scan.in_markup = true;
    Scan.too_long = false;
    Scan.mark = {Scan.list->text.size, FedAt(Scan, Lt), Scan.run, Scan.reference};
    Scan.first_unwritten = Lt;
}

// Writes the markup's bytes up to To as text, for now: they stay if the
// element ends before the markup's '>'. Once the markup is longer than
// kMaxMarkup, it is taken as markup whatever comes: its text is taken back
// and no more is written.
void WriteMarkup(TextScan& Scan, const char* To) {
    if (!Scan.in_markup || Scan.first_unwritten == nullptr) return;
    if (!Scan.too_long && FedAt(Scan, To) - Scan.mark.fed > kMaxMarkup) {
        Scan.list->text.size = Scan.mark.out_size;
        Scan.run = Scan.mark.run;
        Scan.reference = Scan.mark.reference;
        Scan.too_long = true;
    }
    if (!Scan.too_long) WriteText(Scan, Scan.first_unwritten, To);
    Scan.first_unwritten = nullptr;
}

// The markup's '>' came: its bytes are taken back.
void EndMarkup(TextScan& Scan) {
    Scan.list->text.size = Scan.mark.out_size;
    Scan.run = Scan.mark.run;
    Scan.reference = Scan.mark.reference;
    Scan.in_markup = false;
    Scan.first_unwritten = nullptr;
}

// The spaces a count asks for while the scan's allowance lasts, then one.
std::size_t Spaces(TextScan& Scan, std::size_t Count) {
    if (Count - 1 > Scan.extra_spaces) return 1;
    Scan.extra_spaces -= Count - 1;
    return Count;
}

// The count once the start tag's '>' came.
std::size_t CountOf(const SpaceCount& Count) {
    return Count.step == SpaceCount::Step::kDone ? Count.count : 1;
}

// The '>' of a space or tab element's start tag, LastByte before it.
void EndSpaceTag(TextScan& Scan, char LastByte) {
    EndMarkup(Scan);
    if (Scan.tab) {
        WriteExplicit(Scan, "\t");
    } else {
        EndReference(Scan);
        Fill(Scan.list->text, Spaces(Scan, CountOf(Scan.count)), ' ');
        Scan.run = SpaceRun::kDropped;
    }
    Scan.state = LastByte == '/' ? State::kText : State::kDropped;
    Scan.dropped_end = Scan.tab ? kTabEnd : kSpaceEnd;
}

// Byte C of a space element's start tag, for its count.
void ReadCount(SpaceCount& Count, char C) {
    using Step = SpaceCount::Step;
    switch (Count.step) {
        case Step::kSeek:
        case Step::kReady:
            if (IsXmlSpace(C)) {
                Count.step = Step::kReady;
            } else if (Count.step == Step::kReady && C == kSpaceCount[0]) {
                Count.step = Step::kKey;
                Count.key = 1;
            } else {
                Count.step = Step::kSeek;
            }
            return;
        case Step::kKey:
            if (Count.key < kSpaceCount.size()) {
                if (C == kSpaceCount[Count.key]) {
                    ++Count.key;
                } else {
                    Count.step = IsXmlSpace(C) ? Step::kReady : Step::kSeek;
                }
                return;
            }
            Count.step = Step::kEquals;
            [[fallthrough]];
        case Step::kEquals:
            if (C == '=') {
                Count.step = Step::kQuote;
            } else if (!IsXmlSpace(C)) {
                // Another attribute whose name begins with the count's.
                Count.step = Step::kSeek;
            }
            return;
        case Step::kQuote:
            if (IsXmlSpace(C)) return;
            Count.step = C == '"' ? Step::kDigits : Step::kDone;
            Count.count = C == '"' ? 0 : 1;
            return;
        case Step::kDigits:
            if (C >= '0' && C <= '9') {
                Count.digits = true;
                Count.count = std::min(kMaxSpaces, Count.count * 10 + std::size_t(C - '0'));
                return;
            }
            if (C != '"' || !Count.digits || Count.count == 0) Count.count = 1;
            Count.step = Step::kDone;
            return;
        case Step::kDone:
            return;
    }
}

// Tags.

// What the bytes after a '<' begin. kNested: a start tag of the open
// element's name, or from kBetween one of a paragraph or heading.
enum class Tag { kMore, kOther, kClose, kNested, kSpace, kTab, kLineBreak, kDroppedEnd };

// How the bytes of Text after At compare with Pattern: the number that
// match, and whether Text ran out before a mismatch.
std::size_t Matching(std::string_view Text, std::size_t At, std::string_view Pattern, bool& Short) {
    std::size_t i = 0;
    while (i < Pattern.size() && At + i < Text.size() && Text[At + i] == Pattern[i]) ++i;
    Short = i < Pattern.size() && At + i == Text.size();
    return i;
}

// The tag at the start of Text (its '<'), as the state From sees it. Unless
// Final, more bytes may follow, and a tag they could still complete is
// kMore. For any other tag, Skip is set to the bytes after the '<' that its
// span can pass over unread: bytes that matched a name, no '<' among them.
Tag Classify(const TextScan& Scan, std::string_view Text, State From, bool Final,
             std::size_t& Skip) {
    const std::string_view name(Scan.name.data(), Scan.name_size);
    bool more = false;
    std::size_t passed = 0;
    // Whether Text continues at At with Pattern and then a byte Ends takes
    // (no byte when Ends is null); Safe: how many bytes of Pattern hold no '<'.
    const auto is = [&](std::size_t At, std::string_view Pattern, std::size_t Safe,
                        bool (*Ends)(char)) {
        bool cut = false;
        const std::size_t n = Matching(Text, At, Pattern, cut);
        passed = std::max(passed, At - 1 + std::min(n, Safe));
        if (n < Pattern.size()) {
            more = more || cut;
            return false;
        }
        if (Ends == nullptr) return true;
        if (At + n == Text.size()) {
            more = true;
            return false;
        }
        return Ends(Text[At + n]);
    };
    const auto paragraph = [](char C) { return C == 'p' || C == 'h'; };
    const auto gt = [](char C) { return C == '>'; };
    const auto name_end = [](char C) { return IsNameEnd(C); };
    const auto space = [](char C) { return IsXmlSpace(C); };
    if (From == State::kBetween) {
        if (is(1, kParagraphStart.substr(1), kParagraphStart.size(), paragraph))
            return Tag::kNested;
    } else if (Text.size() == 1) {
        more = true;
    } else if (Text[1] == '/') {
        if (is(2, name, Scan.name_lt, gt)) return Tag::kClose;
        if (From == State::kDropped && is(1, Scan.dropped_end, kTabEnd.size(), nullptr))
            return Tag::kDroppedEnd;
    } else {
        if (is(1, name, Scan.name_lt, name_end)) return Tag::kNested;
        if (From == State::kText) {
            if (is(1, kSpaceName, kSpaceName.size(), name_end)) return Tag::kSpace;
            if (is(1, kTabName, kTabName.size(), name_end)) return Tag::kTab;
            if (is(1, kLineBreakName, kLineBreakName.size(), space)) return Tag::kLineBreak;
        }
    }
    if (more && !Final) return Tag::kMore;
    Skip = passed;
    return Tag::kOther;
}

// Opening and ending elements.

void OpenElement(TextScan& Scan) {
    Scan.depth = 1;
    Scan.run = SpaceRun::kDropped;
    Scan.reference = Reference();
    Scan.in_markup = false;
    Scan.state = State::kText;
}

// Ends the open element before At (its closing tag's '<', or the text's
// end): what its open markup wrote stays, unless the markup was too long.
void EndElement(TextScan& Scan, const char* At) {
    if (Scan.in_markup) {
        WriteMarkup(Scan, At);
        Scan.in_markup = false;
    }
    EndReference(Scan);
    if (Scan.run == SpaceRun::kWritten) --Scan.list->text.size;
    EndEntry(*Scan.list);
    Scan.state = State::kBetween;
}

// The element's name as it comes, up to the byte that ends it.
void AddToName(TextScan& Scan, const char* From, const char* To) {
    const auto size = static_cast<std::size_t>(To - From);
    if (Scan.name_size + size > kMaxName) {
        Scan.state = State::kLongName;
        return;
    }
    std::memcpy(Scan.name.data() + Scan.name_size, From, size);
    Scan.name_size += size;
}

// The tag kinds kTag tells apart. Each function takes the tag at Lt (its
// '<'), seen from state From, sets the state it leads to and returns where
// the scan goes on.

// A tag the bytes so far cannot decide: its bytes wait for the next ones,
// and the markup before it is written now, as its view ends here.
const char* HoldTag(TextScan& Scan, const char* Lt, const char* End) {
    const auto size = static_cast<std::size_t>(End - Lt);
    WriteMarkup(Scan, Lt);
    Scan.held_size = size;
    std::memcpy(Scan.held.data(), Lt, size);
    Scan.held_raw = RawAt(Scan, Lt);
    return End;
}

// "</" name ">": at depth 1 the element's end, else a nested element's.
const char* CloseTag(TextScan& Scan, const char* Lt, State From) {
    const char* const after = Lt + Scan.name_size + 3;
    if (--Scan.depth == 0) {
        EndElement(Scan, Lt);
        Report(Scan, RawAt(Scan, Lt) + 1);
        return after;
    }
    // Its '>' ends what it stood in.
    if (From == State::kDropped) {
        Scan.state = State::kDropped;
    } else if (From == State::kSpaceTag) {
        // Its bytes are the space element's start tag's too, up to the '>'.
        for (const char* c = Lt; c != after - 1; ++c) ReadCount(Scan.count, *c);
        EndSpaceTag(Scan, '>');
    } else {
        EndMarkup(Scan);
        Scan.state = State::kText;
    }
    return after;
}

// "<" name: from kBetween a paragraph or heading, whose name is read next;
// inside the element a nested one of its name, whose start tag is read to
// its '>' to know whether it opens one more.
const char* NestedTag(TextScan& Scan, const char* Lt, State From) {
    if (From == State::kBetween) {
        Scan.name_size = 0;
        Scan.state = State::kName;
        return Lt + 1;
    }
    const char* const after = Lt + 1 + Scan.name_size;
    // Inside a space element's start tag, its bytes are that start tag's too.
    if (From == State::kSpaceTag)
        for (const char* c = Lt; c != after; ++c) ReadCount(Scan.count, *c);
    // Dropped content writes nothing, so there is nothing to take back.
    Scan.nested_in_dropped = From == State::kDropped;
    if (!Scan.nested_in_dropped && Scan.first_unwritten == nullptr) Scan.first_unwritten = Lt;
    Scan.last_byte = Scan.name[Scan.name_size - 1];
    Scan.state = State::kNestedTag;
    return after;
}

// A space or tab element in the text: its start tag is read to its '>' for
// the count and for whether content follows.
const char* SpaceTag(TextScan& Scan, const char* Lt, bool Tab) {
    const char* const after = Lt + 1 + (Tab ? kTabName : kSpaceName).size();
    Scan.tab = Tab;
    Scan.last_byte = after[-1];
    Scan.count = SpaceCount();
    Scan.first_unwritten = Lt;
    Scan.state = State::kSpaceTag;
    return after;
}

// A line-break element written other than as the loaded form's CR LF
// (white space after its name): a line break if it is empty, else a span.
const char* LineBreakTag(TextScan& Scan, const char* Lt) {
    Scan.line_break_slash = false;
    Scan.first_unwritten = Lt;
    Scan.state = State::kLineBreakTag;
    return Lt + 1 + kLineBreakName.size();
}

// The end tag of the space or tab element whose content was dropped.
const char* DroppedEndTag(TextScan& Scan, const char* Lt) {
    Scan.state = State::kText;
    return Lt + 1 + Scan.dropped_end.size();
}

// Any other tag: nothing between elements or in dropped content; a byte of
// a space element's start tag; in the text a span, taken back at its '>'.
// Skip bytes after the '<' are known to hold no other '<'.
const char* OtherTag(TextScan& Scan, const char* Lt, State From, std::size_t Skip) {
    if (From == State::kBetween) {
        Scan.state = State::kBetween;
        return Lt + 1;
    }
    if (From == State::kSpaceTag) {
        // Read by the start tag's own state.
        ReadCount(Scan.count, '<');
        Scan.last_byte = '<';
        if (Scan.first_unwritten == nullptr) Scan.first_unwritten = Lt;
        Scan.state = State::kSpaceTag;
        return Lt + 1;
    }
    if (From == State::kDropped) {
        Scan.state = State::kDropped;
        return Lt + 1 + Skip;
    }
    // From the text the span begins here; from a span, where its bytes not
    // yet written begin.
    if (From == State::kText || Scan.first_unwritten == nullptr) Scan.first_unwritten = Lt;
    Scan.state = State::kSpan;
    return Lt + 1 + Skip;
}

// Runs the machine over the bytes [Begin, End) as the view set up for
// them; Final: no more bytes follow.
void Run(TextScan& Scan, const char* const Begin, const char* const End, bool Final) {
    EntryList& list = *Scan.list;
    const char* at = Begin;
    Scan.gt_ahead = nullptr;
    Scan.work += static_cast<std::uint64_t>(End - Begin);
    // An open markup's bytes in this view are not written yet.
    const bool in_tag = Scan.state == State::kSpan || Scan.state == State::kSpaceTag ||
                        Scan.state == State::kLineBreakTag ||
                        (Scan.state == State::kNestedTag && !Scan.nested_in_dropped);
    if (Scan.in_markup && in_tag) Scan.first_unwritten = Begin;
    const auto find = [&End](const char* From, char Byte) {
        const void* found = std::memchr(From, Byte, static_cast<std::size_t>(End - From));
        return found == nullptr ? End : static_cast<const char*>(found);
    };
    while (at != End) {
        switch (Scan.state) {
            case State::kBetween:
                at = find(at, '<');
                if (at == End) break;
                Scan.tag_from = State::kBetween;
                Scan.state = State::kTag;
                break;

            case State::kName: {
                const char* end = at;
                while (end != End && !IsNameEnd(*end)) ++end;
                AddToName(Scan, at, end);
                at = end;
                if (at == End || Scan.state != State::kName) break;
                Scan.name_lt =
                    std::min(kMaxName, FindByte({Scan.name.data(), Scan.name_size}, '<'));
                if (*at == '>') {
                    ++at;
                    OpenElement(Scan);
                } else {
                    Scan.last_byte = *at++;
                    Scan.state = State::kStartTag;
                }
                break;
            }

            case State::kLongName:
                while (at != End && !IsNameEnd(*at)) ++at;
                if (at != End) Scan.state = State::kBetween;
                break;

            case State::kStartTag: {
                const char* gt = find(at, '>');
                if (gt == End) {
                    Scan.last_byte = End[-1];
                    at = End;
                    break;
                }
                const char last = gt == at ? Scan.last_byte : gt[-1];
                if (last == '/') {
                    EndEntry(list);
                    Report(Scan, RawAt(Scan, gt) + 2);
                    Scan.state = State::kBetween;
                } else {
                    OpenElement(Scan);
                }
                at = gt + 1;
                break;
            }

            case State::kText: {
                const char* lt = find(at, '<');
                WriteText(Scan, at, lt);
                at = lt;
                if (at == End) break;
                SetMark(Scan, at);
                Scan.first_unwritten = nullptr;
                Scan.tag_from = State::kText;
                Scan.state = State::kTag;
                break;
            }

            case State::kTag: {
                const char* const lt = at;
                const State from = Scan.tag_from;
                std::size_t skip = 0;
                const std::string_view tag(lt, static_cast<std::size_t>(End - lt));
                switch (Classify(Scan, tag, from, Final, skip)) {
                    case Tag::kMore:
                        at = HoldTag(Scan, lt, End);
                        break;
                    case Tag::kClose:
                        at = CloseTag(Scan, lt, from);
                        break;
                    case Tag::kNested:
                        at = NestedTag(Scan, lt, from);
                        break;
                    case Tag::kSpace:
                        at = SpaceTag(Scan, lt, false);
                        break;
                    case Tag::kTab:
                        at = SpaceTag(Scan, lt, true);
                        break;
                    case Tag::kLineBreak:
                        at = LineBreakTag(Scan, lt);
                        break;
                    case Tag::kDroppedEnd:
                        at = DroppedEndTag(Scan, lt);
                        break;
                    case Tag::kOther:
                        at = OtherTag(Scan, lt, from, skip);
                        break;
                }
                break;
            }

            case State::kSpan: {
                if (Scan.gt_ahead == nullptr || Scan.gt_ahead < at) Scan.gt_ahead = find(at, '>');
                const char* const gt = Scan.gt_ahead;
                const void* lt = std::memchr(at, '<', static_cast<std::size_t>(gt - at));
                if (lt != nullptr) {
                    at = static_cast<const char*>(lt);
                    Scan.tag_from = State::kSpan;
                    Scan.state = State::kTag;
                    break;
                }
                at = gt;
                if (at == End) break;
                ++at;
                EndMarkup(Scan);
                Scan.state = State::kText;
                break;
            }

            case State::kNestedTag: {
                const char* gt = find(at, '>');
                if (Scan.tag_from == State::kSpaceTag && !Scan.nested_in_dropped)
                    for (const char* c = at; c != gt; ++c) ReadCount(Scan.count, *c);
                if (gt == End) {
                    Scan.last_byte = End[-1];
                    at = End;
                    break;
                }
                const char last = gt == at ? Scan.last_byte : gt[-1];
                if (last != '/') ++Scan.depth;
                at = gt + 1;
                // Its '>' ends what it stood in.
                if (Scan.nested_in_dropped) {
                    Scan.state = State::kDropped;
                } else if (Scan.tag_from == State::kSpaceTag) {
                    EndSpaceTag(Scan, last);
                } else {
                    EndMarkup(Scan);
                    Scan.state = State::kText;
                }
                break;
            }

            case State::kSpaceTag:
                for (; at != End; ++at) {
                    const char c = *at;
                    if (c == '>') {
                        EndSpaceTag(Scan, Scan.last_byte);
                        ++at;
                        break;
                    }
                    if (c == '<') {
                        Scan.tag_from = State::kSpaceTag;
                        Scan.state = State::kTag;
                        break;
                    }
                    if (!Scan.tab) ReadCount(Scan.count, c);
                    Scan.last_byte = c;
                }
                break;

            case State::kLineBreakTag:
                for (; at != End; ++at) {
                    const char c = *at;
                    if (c == '>' && Scan.line_break_slash) {
                        EndMarkup(Scan);
                        WriteExplicit(Scan, "\r\n");
                        Scan.state = State::kText;
                        ++at;
                        break;
                    }
                    if (IsXmlSpace(c) && !Scan.line_break_slash) continue;
                    if (c == '/' && !Scan.line_break_slash) {
                        Scan.line_break_slash = true;
                        continue;
                    }
                    // Anything else: a span like any other.
                    Scan.state = State::kSpan;
                    break;
                }
                break;

            case State::kDropped:
                at = find(at, '<');
                if (at == End) break;
                Scan.tag_from = State::kDropped;
                Scan.state = State::kTag;
                break;

            case State::kEnded:
                at = End;
                break;
        }
    }
    WriteMarkup(Scan, End);
}

// Runs the machine over Bytes, whose first byte is at raw position Raw.
// A tag held from the last bytes is completed from Bytes first: it and the
// next bytes are run as one view, a tag's worth at a time, until it is
// decided.
void Feed(TextScan& Scan, std::string_view Bytes, std::uint64_t Raw, bool Final) {
    while (Scan.held_size > 0 && (!Bytes.empty() || Final)) {
        std::array<char, 2 * kTagBytes> joined;
        const std::size_t held = Scan.held_size;
        const std::size_t taken = std::min(Bytes.size(), kTagBytes);
        std::memcpy(joined.data(), Scan.held.data(), held);
        if (taken > 0) std::memcpy(joined.data() + held, Bytes.data(), taken);
        Scan.held_size = 0;
        Scan.view = joined.data();
        Scan.view_split = held;
        Scan.view_raw = Scan.held_raw;
        Scan.split_raw = Raw;
        const bool last = Final && taken == Bytes.size();
        Run(Scan, joined.data(), joined.data() + held + taken, last);
        Scan.fed += held + taken - Scan.held_size;
        const std::size_t again = Scan.held_size;
        if (again > 0 && again <= taken) {
            // Held again in Bytes: read from there.
            Scan.held_size = 0;
            Bytes.remove_prefix(taken - again);
            Raw += taken - again;
            break;
        }
        Bytes.remove_prefix(taken);
        Raw += taken;
    }
    if (Scan.held_size > 0 || (Bytes.empty() && !Final)) return;
    Scan.view = Bytes.data();
    Scan.view_split = 0;
    Scan.view_raw = Raw;
    Scan.split_raw = Raw;
    Run(Scan, Bytes.data(), Bytes.data() + Bytes.size(), Final);
    Scan.fed += Bytes.size() - Scan.held_size;
}

// The text's end: a tag still held is what it is without more bytes, and
// an element still open takes the rest.
void Finish(TextScan& Scan) {
    Feed(Scan, {}, Scan.raw, true);
    switch (Scan.state) {
        case State::kBetween:
        case State::kLongName:
        case State::kEnded:
            return;
        case State::kName:
        case State::kStartTag:
            // A start tag cut off before its '>': nothing of it is text.
            EndEntry(*Scan.list);
            break;
        default:
            EndElement(Scan, Scan.view);
            break;
    }
    Report(Scan, Scan.length);
    Scan.state = State::kEnded;
}

// The raw text as LoadXml leaves it: CR LF and lone CRs as LF, line-break
// elements as CR LF, handed to Feed in the runs between them. Unless Final,
// a CR or the start of a line-break element at the end waits in raw_held
// for the next step.
void ReadLoaded(TextScan& Scan, std::string_view Raw, bool Final) {
    std::size_t from = 0;
    const auto hand = [&](std::string_view Bytes, std::size_t RawSize) {
        Feed(Scan, Bytes, Scan.raw, false);
        Scan.raw += RawSize;
    };
    // Found by its 'k', the rarest of its bytes in text and markup.
    constexpr std::size_t kAnchor = kEmptyLineBreak.find('k');
    const auto next_break = [&Raw](std::size_t From) {
        for (std::size_t k = FindByte(Raw, 'k', From + kAnchor); k != npos;
             k = FindByte(Raw, 'k', k + 1))
            if (StartsWithAt(Raw, k - kAnchor, kEmptyLineBreak)) return k - kAnchor;
        return npos;
    };
    std::size_t cr = FindByte(Raw, '\r');
    std::size_t line_break = next_break(0);
    for (;;) {
        if (cr != npos && cr < from) cr = FindByte(Raw, '\r', from);
        if (line_break != npos && line_break < from) line_break = next_break(from);
        const std::size_t at = std::min(cr, line_break);
        if (at == npos) break;
        if (at == cr && at + 1 == Raw.size() && !Final) break;
        hand(Raw.substr(from, at - from), at - from);
        if (at == cr) {
            const std::size_t size = at + 1 < Raw.size() && Raw[at + 1] == '\n' ? 2 : 1;
            hand("\n", size);
            from = at + size;
        } else {
            hand("\r\n", kEmptyLineBreak.size());
            from = at + kEmptyLineBreak.size();
        }
    }
    std::size_t keep = Raw.size();
    if (!Final) {
        if (cr != npos && cr >= from) keep = cr;  // the last byte
        const std::size_t tail = Raw.size() - std::min(Raw.size(), kEmptyLineBreak.size() - 1);
        for (std::size_t lt = FindByte(Raw, '<', std::max(from, tail)); lt < keep;
             lt = FindByte(Raw, '<', lt + 1))
            if (StartsWith(kEmptyLineBreak, Raw.substr(lt))) keep = lt;
    }
    hand(Raw.substr(from, keep - from), keep - from);
    Scan.raw_held_size = Raw.size() - keep;
    if (Scan.raw_held_size > 0)
        std::memcpy(Scan.raw_held.data(), Raw.data() + keep, Scan.raw_held_size);
}

// A step, after the raw bytes held from the last one: those are completed
// from the step first, a few bytes at a time, until they are decided.
void ReadStep(TextScan& Scan, std::string_view Step, bool Final) {
    while (Scan.raw_held_size > 0 && (!Step.empty() || Final)) {
        std::array<char, 2 * kEmptyLineBreak.size()> joined;
        const std::size_t held = Scan.raw_held_size;
        const std::size_t taken = std::min(Step.size(), kEmptyLineBreak.size());
        std::memcpy(joined.data(), Scan.raw_held.data(), held);
        if (taken > 0) std::memcpy(joined.data() + held, Step.data(), taken);
        Scan.raw_held_size = 0;
        ReadLoaded(Scan, {joined.data(), held + taken}, Final && taken == Step.size());
        const std::size_t again = Scan.raw_held_size;
        if (again > 0 && again <= taken) {
            Scan.raw_held_size = 0;
            Step.remove_prefix(taken - again);
            break;
        }
        Step.remove_prefix(taken);
    }
    if (Scan.raw_held_size > 0) return;
    ReadLoaded(Scan, Step, Final);
}

// A scan's start over a text of Length bytes: List emptied, the opening
// report made.
void Start(TextScan& Scan, EntryList& List, std::uint64_t Length) {
    ClearEntries(List);
    Scan.list = &List;
    Scan.length = Length;
    Scan.extra_spaces = Length;
    ReportProgress(kReadingText, 0);
}

}  // namespace

std::uint64_t detail::ScanWork(const TextScan& Scan) noexcept {
    return Scan.work;
}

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
    Start(*scan, List, Length);
    return scan;
}

void ScanTextStep(TextScan& Scan, std::string_view Step) {
    if (Scan.state == State::kEnded || Step.empty()) return;
    ReadStep(Scan, Step, false);
}

void EndTextScan(TextScan& Scan) {
    if (Scan.state == State::kEnded) return;
    ReadStep(Scan, {}, true);
    Finish(Scan);
}

void DropFinishedEntries(TextScan& Scan) noexcept {
    EntryList& list = *Scan.list;
    if (list.ends.size == 0) return;
    const auto finished = static_cast<std::size_t>(list.ends.data.get()[list.ends.size - 1]);
    char* const text = list.text.data.get();
    list.text.size -= finished;
    if (list.text.size > 0) std::memmove(text, text + finished, list.text.size);
    list.ends.size = 0;
    if (Scan.in_markup) Scan.mark.out_size -= finished;
}

void ExtractParagraphs(EntryList* List) {
    if (List == nullptr) return;
    const std::string_view text = detail::CurrentTextView();
    TextScan scan;
    Start(scan, *List, text.size());
    Feed(scan, text, 0, false);
    scan.raw = text.size();
    Finish(scan);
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
