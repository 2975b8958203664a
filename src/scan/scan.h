// The markup text scanner: byte-string search primitives, the element
// scanner over one process-wide current text, and the extraction of
// paragraph and heading texts.
//
// In three parts: first what the plugin's value requests run (the meta.xml
// lookups and the primitives under them), then the body-text scan that the
// Document text field, wdx-show --text and ReadDocumentText run, then the
// rest of the scanner's interface, which neither the plugin nor wdx-show
// calls.
//
// Texts are UTF-8 byte strings. Positions are 1-based and 0 means "not found".
// Every search and comparison is byte-wise and case-sensitive unless its name
// ends in NoCase. Functions returning std::string return new values;
// ReplaceFirst, ReplaceAll and their NoCase forms change Text in place, and
// functions with other reference parameters write their results there.
// Every function runs in time linear in the size of its text.
//
// The element lookups are literal on purpose: a start tag must be written
// exactly as a lookup expects it, or the element is not found (valid
// documents always write them so).
//
// Not thread-safe: the current text and the progress callback are
// process-wide; a load and the lookups after it must not overlap another
// load. The plugin's entry points serialise them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tesvarn {

// What the plugin's value requests run.

// ASCII letters in lower case, every other byte as it is: the one case
// folding for names (members, extensions, field names) and NoCase searches.
constexpr char LowerAscii(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// Whether A and B are equal with ASCII letters compared without case.
bool EqualsNoCase(std::string_view A, std::string_view B);

// Search primitives.

using Position = std::size_t;

// Replaces the first occurrence of Pattern in Text, in place.
void ReplaceFirst(std::string& Text, std::string_view Pattern, std::string_view Replacement);

// Replaces every occurrence of Pattern in Text, left to right, in place.
// The same result as repeating ReplaceFirst for a Replacement that cannot
// form Pattern with its neighbours (the only kind callers use), in one pass.
void ReplaceAll(std::string& Text, std::string_view Pattern, std::string_view Replacement);

// Integer conversion of text: leading spaces and tabs, an optional sign, an
// optional base prefix ("$", "x", "X", "0x", "0X" hex; "%" binary; "&" octal),
// then digits of that base only; a zero byte ends the text early. Anything
// else, text of 256 bytes or more, or a value outside the signed 32-bit range
// gives Default.
std::int32_t TextToInt(std::string_view Text, std::int32_t Default = 0);

// The element scanner.

// Makes Text the current text: its CR LF and lone CRs read as LF, as XML
// reads them, then every "<text:line-break/>" replaced by CR LF.
void LoadXml(std::string Text);

// Text as LoadXml makes it the current text, which is left as it is.
std::string LoadedXml(std::string Text);

// Text with its entities and character references decoded, in one
// left-to-right pass whose output is never looked at again ("&amp;lt;"
// becomes "&lt;", "&amp;#38;" becomes "&#38;"):
// - the five predefined entities &quot; &amp; &apos; &lt; &gt;, by their
//   exact names;
// - "&#" decimal digits ";" and "&#x" (or "&#X") hexadecimal digits ";",
//   at least one digit, when the value is a character a document may hold
//   (U+9, U+A, U+D, U+20-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF): its UTF-8
//   bytes.
// Anything else stays exactly as written: other names (&nbsp;, &AMP;), no
// digit, no ";", NUL and other controls, surrogates, values past U+10FFFF
// however many digits they have. The result is never longer than Text.
std::string DecodeEntities(std::string_view Text);

// Decoded text after the first "<Tag>" up to the next "<" (or the end);
// empty when "<Tag>" does not occur.
std::string GetTagValue(std::string_view Tag);

// The double-quoted value after the first Attr that follows the first
// "<Tag " in the current text, cut at the next "/>"; not decoded; empty when
// missing.
std::string GetTagAttribute(std::string_view Tag, std::string_view Attr);

// The texts of the "<Tag>" elements (each up to its first "<"), joined by
// ", " and decoded; empty items before the first non-empty one leave no
// trace. After each item the search goes on after the next "</Tag>", so an
// element nested in one already taken gives no item.
std::string GetTagList(std::string_view Tag);

// The decoded value of the next "<meta:user-defined " element in Rest (its
// text between the first ">" and the next "<"), and Rest advanced past the
// next "</". A self-closing element has the empty value and Rest continues
// right after its "/>". Empty with Rest unchanged when none is left.
std::string NextUserDefined(std::string_view& Rest);

// The values of the first four user-defined elements, in document order.
void GetUserDefinedValues(std::string& V1, std::string& V2, std::string& V3, std::string& V4);

// The eight counts of "<meta:document-statistic " up to its "/>" (the whole
// text when the element is missing), in this order: tables, images,
// objects, pages, paragraphs, words, characters, cells.
void GetStatistics(std::array<std::int32_t, 8>& Counts);

// The integer in the first double-quoted value after Name in Scope; 0 when
// missing or not a number.
std::int32_t GetStatisticAttr(std::string_view Scope, std::string_view Name);

// An ISO 8601 duration ("PT1H2M3S", "P1DT2H3M4S") from the element Tag, as
// hours (days and weeks carried in; years and months ignored), minutes and
// seconds; fractions dropped; saturates at 65535:59:59.
void GetDuration(std::string_view Tag, std::uint16_t& Hour, std::uint16_t& Minute,
                 std::uint16_t& Second);

// The lookups above over Text, a text of the caller's as LoadedXml gives it,
// instead of the current text, which they neither read nor change: for a
// reader that keeps no process-wide state.
std::string GetTagValue(std::string_view Text, std::string_view Tag);
std::string GetTagAttribute(std::string_view Text, std::string_view Tag, std::string_view Attr);
std::string GetTagList(std::string_view Text, std::string_view Tag);
void GetUserDefinedValues(std::string_view Text, std::string& V1, std::string& V2, std::string& V3,
                          std::string& V4);
void GetStatistics(std::string_view Text, std::array<std::int32_t, 8>& Counts);
void GetDuration(std::string_view Text, std::string_view Tag, std::uint16_t& Hour,
                 std::uint16_t& Minute, std::uint16_t& Second);

// The number just before the first Designator in Value (a fractional part
// ".5" or ",5" before it dropped), saturating; 0 when the designator is
// missing or no digit precedes it.
std::uint64_t DurationPart(std::string_view Value, char Designator);

// Body text, for the plugin's Document text field, wdx-show --text and
// ReadDocumentText: the paragraph scan over the current text
// (ExtractParagraphs, which states its rule) or in steps (TextScan, which
// all three run). The other value requests never run it.

// Paragraph and heading texts.

// A progress report: the phase and the share of the work done, in percent.
using TXmlProgress = void (*)(const char* Msg, std::int32_t Perc);

// Unset at load and never assigned by the plugin itself; a caller of
// ExtractParagraphs or ReadDocumentText may set it beforehand. Read anew for
// every report, and called synchronously on the calling thread.
extern TXmlProgress ProgressCallback;

// Calls ProgressCallback when it is set; nothing otherwise.
void ReportProgress(const char* Msg, std::int32_t Perc);

constexpr const char* kReadingProperties = "Reading document properties";
constexpr const char* kReadingText = "Reading document text";

// The entries of one scan, one UTF-8 text per element in document order,
// kept as one buffer of the joined texts and each entry's end offset, so that
// an entry costs its bytes and 8 more. Both grow with realloc: a large block
// is moved by the system rather than copied, so growing never holds two
// copies. Read an entry as a view, valid until the list changes.
template <typename T>
struct GrowingArray {
    struct Free {
        void operator()(T* Block) const noexcept { std::free(Block); }
    };
    std::unique_ptr<T, Free> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

struct EntryList {
    GrowingArray<char> text;
    GrowingArray<std::uint64_t> ends;

    std::size_t size() const noexcept { return ends.size; }
    bool empty() const noexcept { return ends.size == 0; }
    std::string_view operator[](std::size_t Index) const noexcept {
        const std::uint64_t begin = Index == 0 ? 0 : ends.data.get()[Index - 1];
        return {text.data.get() + begin, static_cast<std::size_t>(ends.data.get()[Index] - begin)};
    }

    struct Iterator {
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const EntryList* list;
        std::size_t index;
        std::string_view operator*() const noexcept { return (*list)[index]; }
        Iterator& operator++() noexcept {
            ++index;
            return *this;
        }
        bool operator!=(const Iterator& Other) const noexcept { return index != Other.index; }
        bool operator==(const Iterator& Other) const noexcept { return index == Other.index; }
    };
    Iterator begin() const noexcept { return {this, 0}; }
    Iterator end() const noexcept { return {this, ends.size}; }
};

// Empties List; its blocks are released.
void ClearEntries(EntryList& List) noexcept;

// Appends Entry to List. Throws std::bad_alloc when memory runs out.
void AddEntry(EntryList& List, std::string_view Entry);

// Replaces the entries of List by the texts of the elements of the current
// text whose start tag begins with "<text:p" or "<text:h" (a name of at most
// 256 bytes, ended by white space, "/" or ">"), in document order. An
// element ends at its matching closing tag, nested start tags of its name
// counted, or at the text's end; its text is what it holds up to there,
// nested elements' text included, and:
// - a space element ("<text:s/>", "<text:s text:c="N"/>", N clamped to
//   1..1024 and 1 when missing, empty, not digits or 0) gives its spaces,
//   a tab element ("<text:tab/>") a TAB, a "<text:line-break" with white
//   space before "/>" a CR LF; one that is not self-closing drops its
//   content up to its closing tag (or the element's end);
// - any other "<" begins markup that ends at the next ">" and is removed,
//   space and tab elements inside it included; a "<" with no ">" before the
//   element's end stays as text with all that follows it, unless that is
//   more than 1 MiB;
// - raw white space (space, TAB, LF; CR was read as LF) is collapsed: a run
//   is one space, none at the entry's start or end or right after an
//   explicit space, tab or line break; markup inside a run does not end it;
// - then entities and character references are decoded (never white space
//   that collapses).
// The spaces a count adds beyond the first are bounded over one scan by the
// length of the text: past that, each space element gives one space, so
// that no text can ask for more than about twice its size. A start tag cut
// off before its ">" gives an empty entry and ends the scan. Reports
// (kReadingText, 0), then one report per entry with the share of the text
// scanned. A null List: nothing at all happens. Time linear in the text,
// whatever its markup. Throws std::bad_alloc when memory runs out.
void ExtractParagraphs(EntryList* List);

// The same scan over a text that arrives in steps, for a reader that never
// holds all of it: the steps are the raw text, before line breaks are
// replaced. The entries and reports do not depend on how the text is cut.
// The scan's state is its own; a caller holds it through TextScanPtr.
struct TextScan;
struct TextScanDeleter {
    void operator()(TextScan* Scan) const noexcept;
};
using TextScanPtr = std::unique_ptr<TextScan, TextScanDeleter>;

// Begins a scan whose entries go to List (emptied first); Length is the
// whole raw text's size (the text:c allowance and the progress shares are
// taken over it). Reports (kReadingText, 0). Throws std::bad_alloc.
TextScanPtr BeginTextScan(EntryList& List, std::uint64_t Length);

// The next step of the raw text; entries whose elements end in it are added
// to List, each with its report. Throws std::bad_alloc.
void ScanTextStep(TextScan& Scan, std::string_view Step);

// The text has ended: an element still open gets its entry. Throws
// std::bad_alloc.
void EndTextScan(TextScan& Scan);

// Removes from List the entries finished so far, keeping the open element's
// text so far: for a consumer that hands entries on as they come and keeps
// none.
void DropFinishedEntries(TextScan& Scan) noexcept;

// The rest of the scanner's interface: neither the plugin nor wdx-show calls
// these. They are kept, and tested, for programs built on the reader.

// First occurrence of Pattern in Text; 0 when absent or when Pattern is empty.
Position Pos(std::string_view Pattern, std::string_view Text);

// First position >= Start (Start >= 1) at which Pattern lies wholly inside
// Text; 0 if none. An empty Pattern matches at Start when Start <= size + 1.
Position PosFrom(std::string_view Pattern, std::string_view Text, Position Start);

// First position >= Start at which Pattern1 or Pattern2 lies wholly inside
// Text (the smaller non-zero of the two PosFrom results); 0 if none or if
// Start > size.
Position PosOfEither(std::string_view Pattern1, std::string_view Pattern2, std::string_view Text,
                     Position Start);

// Text after the first Pattern; Text itself when Pattern does not occur.
std::string CopyAfter(std::string_view Text, std::string_view Pattern);

// Text before the first Pattern; Text itself when Pattern does not occur.
std::string CopyBefore(std::string_view Text, std::string_view Pattern);

// The bytes strictly between the first Open and the first Close after it;
// empty when either is missing. With Open == Close: the first quoted value.
std::string CopyBetween(std::string_view Text, char Open, char Close);

struct ReplacePair {
    std::string_view pattern;  // never empty
    std::string_view replacement;
};

// One left-to-right pass: at each position the first pair whose Pattern
// matches there is replaced; replacements are never rescanned.
std::string ReplaceByTable(std::string_view Text, const ReplacePair* Table, std::size_t Count);

template <std::size_t N>
std::string ReplaceByTable(std::string_view Text, const ReplacePair (&Table)[N]) {
    return ReplaceByTable(Text, Table, N);
}

// Text without its markup spans: each "<" is removed with everything up to
// and including the first ">" after it; a "<" with no ">" after it stays,
// with all that follows it.
std::string StripTags(std::string_view Text);

// Like ReplaceFirst / ReplaceAll, but the position is found with ASCII
// letters compared without case; the rest of Text keeps its case.
void ReplaceFirstNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement);
void ReplaceAllNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement);

// The bytes from Start up to, not including, PosFrom(Pattern, Text, Start);
// empty when Pattern does not occur there or occurs at Start.
std::string CopyUntil(std::string_view Text, Position Start, std::string_view Pattern);

// The last N bytes of Text when it is longer than N, else Text; empty for N <= 0.
std::string RightPart(std::string_view Text, std::int64_t N);

std::int32_t MinInt(std::int32_t A, std::int32_t B);

// Standard base64 alphabet; other bytes are skipped, a pad ends decoding,
// an unfinished group at the end gives nothing.
std::string DecodeBase64(std::string_view Text);

// A copy of the current text.
std::string CurrentText();

// Walks elements "<Tag ...>content</Tag>" of Rest: AttrValue is the quoted
// value of " Attr=" in the start tag, Content the raw text up to the first
// "<". True when neither is empty. Rest then begins at this element's
// closing tag, whatever the result; when no "<Tag " with a "</Tag>" after it
// is left, false and nothing changes.
bool NextElementWithAttribute(std::string_view& Rest, std::string_view Tag, std::string_view Attr,
                              std::string& AttrValue, std::string& Content);

// ExtractParagraphs' scan and reports; each entry followed by CR LF in one
// text.
std::string ExtractText();

}  // namespace tesvarn
