// Byte-string search primitives on which all markup scanning rests.
//
// Texts are UTF-8 byte strings. Positions are 1-based and 0 means "not found".
// Every search and comparison is byte-wise and case-sensitive unless its name
// ends in NoCase. Functions returning std::string return new values; only
// ReplaceFirst, ReplaceAll and their NoCase forms change their argument.
// Every function runs in time linear in the size of its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesvarn {

using Position = std::size_t;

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

// Replaces the first occurrence of Pattern in Text, in place.
void ReplaceFirst(std::string& Text, std::string_view Pattern, std::string_view Replacement);

// Replaces every occurrence of Pattern in Text, left to right, in place.
// The same result as repeating ReplaceFirst for a Replacement that cannot
// form Pattern with its neighbours (the only kind callers use), in one pass.
void ReplaceAll(std::string& Text, std::string_view Pattern, std::string_view Replacement);

struct ReplacePair {
    std::string_view Pattern;  // never empty
    std::string_view Replacement;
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

// Integer conversion of text: leading spaces and tabs, an optional sign, an
// optional base prefix ("$", "x", "X", "0x", "0X" hex; "%" binary; "&" octal),
// then digits of that base only; a zero byte ends the text early. Anything
// else, text of 256 bytes or more, or a value outside the signed 32-bit range
// gives Default.
std::int32_t TextToInt(std::string_view Text, std::int32_t Default = 0);

namespace detail {
constexpr std::size_t npos = std::string_view::npos;

// 0-based find of Pattern in Text at or after From; npos when absent.
// The fast path under every search above (memchr / memmem).
std::size_t Find(std::string_view Text, std::string_view Pattern, std::size_t From = 0);

// CopyAfter, CopyBefore and CopyBetween as views into Text, for scans that
// must not copy what they only look at.
std::string_view After(std::string_view Text, std::string_view Pattern);
std::string_view Before(std::string_view Text, std::string_view Pattern);
std::string_view Between(std::string_view Text, char Open, char Close);
}  // namespace detail

}  // namespace tesvarn
