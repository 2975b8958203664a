/*
 * Searches, cuts and edits byte strings, and decodes base64 and integers from text. Searching
 * works on 0-based offsets from Find with npos for a miss, and the Pos functions turn these into
 * 1-based positions with 0 for a miss. The copying functions wrap views from After, Before and
 * Between, while the four in-place replacers share ReplaceMatches. The NoCase replacers search a
 * lowered copy but edit the original text. Nothing here keeps state between calls.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {

namespace detail {

// string_view::find skips to the pattern's first byte with memchr, so its
// work, checked or not, grows with the distance to the match.
std::size_t Find(std::string_view Text, std::string_view Pattern, std::size_t From) {
    return Text.find(Pattern, From);
}

std::string_view After(std::string_view Text, std::string_view Pattern) {
    const std::size_t p = Pattern.empty() ? npos : Find(Text, Pattern);
    return p == npos ? Text : Text.substr(p + Pattern.size());
}

std::string_view Before(std::string_view Text, std::string_view Pattern) {
    // The empty test matters: an empty Pattern would be found at offset 0 and give an empty view
    // instead of Text.
    const std::size_t p = Pattern.empty() ? npos : Find(Text, Pattern);
    return p == npos ? Text : Text.substr(0, p);
}

std::string_view Between(std::string_view Text, char Open, char Close) {
    const std::size_t first = Find(Text, std::string_view(&Open, 1));
    if (first == npos) return {};
    // Starting one past first lets Open and Close be the same character. For a"b"c with quotes as
    // both, first is 1, last is 3, and the result is the one byte at offset 2.
    const std::size_t last = Find(Text, std::string_view(&Close, 1), first + 1);
    if (last == npos) return {};
    return Text.substr(first + 1, last - first - 1);
}

}  // namespace detail

namespace {

using detail::Find;
using detail::npos;

std::string LowerAscii(std::string_view Text) {
    std::string lowered(Text);
    // The qualified name is required: inside this namespace the string overload hides the
    // per-character one. Lowering byte by byte keeps the length, so offsets in the copy are valid
    // in the original.
    for (char& c : lowered) c = tesvarn::LowerAscii(c);
    return lowered;
}

// Every match of Pattern (found in Haystack, which has Text's length) is
// replaced in one left-to-right pass; a Replacement no longer than Pattern is
// written over Text itself, so nothing is allocated.
void ReplaceMatches(std::string& Text, std::string_view Haystack, std::string_view Pattern,
                    std::string_view Replacement, bool FirstOnly) {
    // An empty Pattern would match without moving read forward, and the loops below would never
    // end.
    if (Pattern.empty()) return;
    std::size_t match = Find(Haystack, Pattern);
    if (match == npos) return;
    if (FirstOnly) {
        Text.replace(match, Pattern.size(), Replacement);
        return;
    }
    // Here write never passes read, so bytes from read onward are still unchanged when Find looks
    // at them, even if Haystack is a view of Text. With "aXXbXXc", "XX" and "-", the passes leave
    // read and write at 3 and 2, then 6 and 4; the tail "c" brings the length to 5, "a-b-c".
    if (Replacement.size() <= Pattern.size()) {
        std::size_t read = 0;
        std::size_t write = 0;
        while (match != npos) {
            // Source and target can overlap when little has been removed so far, so this must be
            // memmove.
            std::memmove(&Text[write], Text.data() + read, match - read);
            write += match - read;
            std::memcpy(&Text[write], Replacement.data(), Replacement.size());
            write += Replacement.size();
            read = match + Pattern.size();
            match = Find(Haystack, Pattern, read);
        }
        std::memmove(&Text[write], Text.data() + read, Text.size() - read);
        write += Text.size() - read;
        Text.resize(write);
        return;
    }
    // A longer Replacement would overwrite bytes not yet read, so the result is built apart and
    // swapped in.
    std::string result;
    // Exact for one match; further matches make the string grow. The subtraction cannot wrap, as
    // Replacement is the longer one here.
    result.reserve(Text.size() + Replacement.size() - Pattern.size());
    std::size_t read = 0;
    while (match != npos) {
        result.append(Text, read, match - read);
        result.append(Replacement);
        read = match + Pattern.size();
        match = Find(Haystack, Pattern, read);
    }
    result.append(Text, read, npos);
    Text.swap(result);
}

int Base64Value(unsigned char C) {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

}  // namespace

bool EqualsNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
    }
    return true;
}

Position Pos(std::string_view Pattern, std::string_view Text) {
    // Without this, an empty Pattern would be found at offset 0 and reported as position 1.
    if (Pattern.empty()) return 0;
    const std::size_t match = Find(Text, Pattern);
    return match == npos ? 0 : match + 1;
}

Position PosFrom(std::string_view Pattern, std::string_view Text, Position Start) {
    // Start - 1 would wrap for 0, so 0 is treated as 1.
    if (Start == 0) Start = 1;
    const std::size_t match = Find(Text, Pattern, Start - 1);
    return match == npos ? 0 : match + 1;
}

Position PosOfEither(std::string_view Pattern1, std::string_view Pattern2, std::string_view Text,
                     Position Start) {
    if (Start == 0) Start = 1;
    // An empty pattern would otherwise match at Start = size + 1.
    if (Start > Text.size()) return 0;
    const Position first = PosFrom(Pattern1, Text, Start);
    const Position second = PosFrom(Pattern2, Text, Start);
    // A zero means absent, so a plain minimum would be wrong: 0 and 7 give 7, 9 and 3 give 3.
    return first == 0 || (second != 0 && second < first) ? second : first;
}

std::string CopyAfter(std::string_view Text, std::string_view Pattern) {
    return std::string(detail::After(Text, Pattern));
}

std::string CopyBefore(std::string_view Text, std::string_view Pattern) {
    return std::string(detail::Before(Text, Pattern));
}

std::string CopyBetween(std::string_view Text, char Open, char Close) {
    return std::string(detail::Between(Text, Open, Close));
}

void ReplaceFirst(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, Text, Pattern, Replacement, true);
}

void ReplaceAll(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, Text, Pattern, Replacement, false);
}

std::string ReplaceByTable(std::string_view Text, const ReplacePair* Table, std::size_t Count) {
    // Bytes that can begin a pattern; runs of other bytes are copied whole.
    std::array<bool, 256> starts{};
    for (std::size_t i = 0; i < Count; ++i)
        if (!Table[i].pattern.empty())
            starts[static_cast<unsigned char>(Table[i].pattern[0])] = true;

    std::string result;
    result.reserve(Text.size());
    std::size_t i = 0;
    while (i < Text.size()) {
        std::size_t run = i;
        while (run < Text.size() && !starts[static_cast<unsigned char>(Text[run])]) ++run;
        result.append(Text.data() + i, run - i);
        i = run;
        if (i == Text.size()) break;
        const std::string_view here = Text.substr(i);
        const ReplacePair* hit = nullptr;
        // Table order decides: a pattern listed after its own prefix is never chosen.
        for (std::size_t j = 0; j < Count && !hit; ++j) {
            const std::string_view pattern = Table[j].pattern;
            if (!pattern.empty() && here.substr(0, pattern.size()) == pattern) hit = &Table[j];
        }
        if (hit) {
            result.append(hit->replacement);
            i += hit->pattern.size();
        } else {
            // The byte can begin a pattern but none matches here, so it is kept and the scan moves
            // on by one.
            result.push_back(Text[i]);
            ++i;
        }
    }
    return result;
}

std::string StripTags(std::string_view Text) {
    // Removing a span never brings a "<" before the next one, so a single
    // forward pass gives the same text as restarting after each removal.
    std::string result;
    if (Text.empty()) return result;
    // Output never exceeds the input, so this buffer is not reallocated and write stays valid
    // until the final trim.
    result.resize(Text.size());
    const char* read = Text.data();
    const char* const end = read + Text.size();
    char* write = result.data();
    for (;;) {
        const auto* lt =
            static_cast<const char*>(std::memchr(read, '<', static_cast<std::size_t>(end - read)));
        const auto* gt = lt == nullptr ? nullptr
                                       : static_cast<const char*>(std::memchr(
                                             lt + 1, '>', static_cast<std::size_t>(end - lt - 1)));
        // With no closing ">" the rest is copied whole, "<" included: "a<b>c<d" copies "a", then
        // "c<d".
        const char* const run_end = gt == nullptr ? end : lt;
        std::memcpy(write, read, static_cast<std::size_t>(run_end - read));
        write += run_end - read;
        if (gt == nullptr) break;
        read = gt + 1;
    }
    result.resize(static_cast<std::size_t>(write - result.data()));
    return result;
}

void ReplaceFirstNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    ReplaceMatches(Text, LowerAscii(Text), LowerAscii(Pattern), Replacement, true);
}

void ReplaceAllNoCase(std::string& Text, std::string_view Pattern, std::string_view Replacement) {
    // The lowered copy stays valid while Text is overwritten: matches are
    // looked up at read positions, which only advance in both.
    const std::string lowered = LowerAscii(Text);
    ReplaceMatches(Text, lowered, LowerAscii(Pattern), Replacement, false);
}

std::string CopyUntil(std::string_view Text, Position Start, std::string_view Pattern) {
    if (Start == 0) Start = 1;
    const Position end = PosFrom(Pattern, Text, Start);
    // Covers both a miss (0) and a match at Start, so the length below cannot wrap.
    if (end <= Start) return {};
    return std::string(Text.substr(Start - 1, end - Start));
}

std::string RightPart(std::string_view Text, std::int64_t N) {
    if (N <= 0) return {};
    // Comparing in 64 bits first means N is narrowed only when it is smaller than the text size.
    if (Text.size() > static_cast<std::uint64_t>(N))
        return std::string(Text.substr(Text.size() - static_cast<std::size_t>(N)));
    return std::string(Text);
}

std::int32_t MinInt(std::int32_t A, std::int32_t B) {
    return A < B ? A : B;
}

std::string DecodeBase64(std::string_view Text) {
    std::string result;
    std::array<int, 4> group{};
    int filled = 0;
    for (const char c : Text) {
        if (c == '=') {
            // Two sextets hold one full byte and three hold two: "TWE=" has 19, 22, 4 and yields
            // 77 and 97, "Ma". With fewer than two, the pad adds nothing.
            if (filled >= 2) result.push_back(static_cast<char>(group[0] << 2 | group[1] >> 4));
            if (filled == 3)
                result.push_back(static_cast<char>((group[1] & 15) << 4 | group[2] >> 2));
            return result;
        }
        const int value = Base64Value(static_cast<unsigned char>(c));
        if (value < 0) continue;
        group[static_cast<std::size_t>(filled++)] = value;
        if (filled == 4) {
            result.push_back(static_cast<char>(group[0] << 2 | group[1] >> 4));
            result.push_back(static_cast<char>((group[1] & 15) << 4 | group[2] >> 2));
            result.push_back(static_cast<char>((group[2] & 3) << 6 | group[3]));
            filled = 0;
        }
    }
    return result;
}

std::int32_t TextToInt(std::string_view Text, std::int32_t Default) {
    if (Text.size() >= 256) return Default;
    // The length 1 is explicit because a zero byte would end a C string at once. When none is
    // found, min turns npos into the full size.
    Text = Text.substr(0, std::min(Text.size(), Find(Text, std::string_view("\0", 1))));
    std::size_t i = 0;
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    bool negative = false;
    if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
    int base = 10;
    // The sign comes before the prefix, so "-$10" is -16. A leading 0 without x stays decimal.
    const std::string_view rest = Text.substr(i);
    if (rest.substr(0, 2) == "0x" || rest.substr(0, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        ++i;
    } else if (!rest.empty() && rest[0] == '%') {
        base = 2;
        ++i;
    } else if (!rest.empty() && rest[0] == '&') {
        base = 8;
        ++i;
    }
    // A sign or prefix with no digits after it is not a number.
    if (i == Text.size()) return Default;

    // 2^31 is the largest magnitude that can still fit (as the negative limit).
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (; i < Text.size(); ++i) {
        const int digit = detail::HexDigit(Text[i]);
        if (digit < 0 || digit >= base) return Default;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checking after each digit keeps magnitude at most 2^31 before the next multiplication,
        // so 64 bits cannot overflow.
        if (magnitude > kLimit) return Default;
    }
    // Negated in 64 bits because 2^31 itself does not fit the result type, while -2^31 does.
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    if (magnitude == kLimit) return Default;
    return static_cast<std::int32_t>(magnitude);
}

}  // namespace tesvarn
