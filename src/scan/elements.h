// Element scanner: pulls values out of OpenDocument markup by substring
// search, without parsing it. It holds one process-wide current text, set by
// LoadXml and read by every lookup. The matching is literal on purpose: a
// start tag must be written exactly as a lookup expects it, or the element is
// not found (valid documents always write them so).
//
// Not thread-safe: a load and the lookups after it must not overlap another
// load; the plugin's entry points serialise them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesvarn {

// The host's time record: hour, minute, second, 6 bytes without gaps.
struct TTimeFormat {
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
};
static_assert(sizeof(TTimeFormat) == 6, "the host reads exactly three 16-bit words");

// Counts of the statistics element, in this order.
enum StatisticIndex : int {
    stTables,
    stImages,
    stObjects,
    stPages,
    stParagraphs,
    stWords,
    stCharacters,
    stCells,
    kStatisticCount
};
using TStatistics = std::array<std::int32_t, kStatisticCount>;

// Makes Text the current text, with every "<text:line-break/>" replaced by CR LF.
void LoadXml(std::string Text);

// A copy of the current text.
std::string CurrentText();

namespace detail {
// The current text itself, valid until the next LoadXml: for one scan over
// all of it without a copy.
std::string_view CurrentTextView();
}  // namespace detail

// One left-to-right pass over the five predefined entities (&quot; &amp;
// &apos; &lt; &gt;); anything else, character references included, passes
// through. "&amp;lt;" becomes "&lt;".
std::string DecodeEntities(std::string_view Text);

// Decoded text after the first "<Tag>" up to the next "<" (or the end);
// empty when "<Tag>" does not occur.
std::string GetTagValue(std::string_view Tag);

// The double-quoted value after the first Attr that follows the first
// "<Tag " in the current text, cut at the next "/>"; not decoded; empty when
// missing.
std::string GetTagAttribute(std::string_view Tag, std::string_view Attr);

// The texts of all "<Tag>" elements (each up to its first "<"), joined by
// ", " and decoded; empty items before the first non-empty one leave no trace.
std::string GetTagList(std::string_view Tag);

// The decoded value of the next "<meta:user-defined " element in Rest, and
// Rest advanced past it. A self-closing element has the empty value and Rest
// continues right after its "/>". Empty with Rest unchanged when none is left.
std::string NextUserDefined(std::string_view& Rest);

// The values of the first four user-defined elements, in document order.
void GetUserDefinedValues(std::string& V1, std::string& V2, std::string& V3, std::string& V4);

// The eight counts of "<meta:document-statistic " (the whole text when the
// element is missing), in StatisticIndex order.
void GetStatistics(TStatistics& Counts);

// The integer in the first double-quoted value after Name in Scope; 0 when
// missing or not a number.
std::int32_t GetStatisticAttr(std::string_view Scope, std::string_view Name);

// An ISO 8601 duration ("PT1H2M3S", "P1DT2H3M4S") from the element Tag, as
// hours (days and weeks carried in), minutes and seconds; fractions dropped;
// saturates at 65535:59:59.
void GetDuration(std::string_view Tag, TTimeFormat& Time);

// The number just before the first Designator in Value (a fractional part
// ".5" or ",5" before it dropped), saturating; 0 when the designator is
// missing or no digit precedes it.
std::uint64_t DurationPart(std::string_view Value, char Designator);

// Walks elements "<Tag ...>content</Tag>" of Rest: AttrValue is the quoted
// value of " Attr=" in the start tag, Content the raw text up to the first
// "<". True when both were found. Rest then begins at this element's closing
// tag; when no element is left, false and nothing changes.
bool NextElementWithAttribute(std::string_view& Rest, std::string_view Tag, std::string_view Attr,
                              std::string& AttrValue, std::string& Content);

}  // namespace tesvarn
