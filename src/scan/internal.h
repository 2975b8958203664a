// Helpers shared by the scanner's own sources; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tesvarn {
struct TextScan;
}

namespace tesvarn::detail {

constexpr std::size_t npos = std::string_view::npos;

// The value of a hexadecimal digit in either case (decimal digits included),
// -1 for any other byte.
constexpr int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// 0-based find of Pattern in Text at or after From; npos when absent.
std::size_t Find(std::string_view Text, std::string_view Pattern, std::size_t From = 0);

// CopyAfter, CopyBefore and CopyBetween as views into Text, for scans that
// must not copy what they only look at.
std::string_view After(std::string_view Text, std::string_view Pattern);
std::string_view Before(std::string_view Text, std::string_view Pattern);
std::string_view Between(std::string_view Text, char Open, char Close);

// The current text itself, valid until the next LoadXml: for one scan over
// all of it without a copy.
std::string_view CurrentTextView();

// The paragraph scan's bounds. An element name longer than kMaxName is no
// paragraph's or heading's name. A markup span open in an element's text
// for more than kMaxMarkup bytes is markup whatever follows: its bytes are
// dropped even when the element ends before its '>', so that the scan never
// holds more than that of text it may take back.
constexpr std::size_t kMaxName = 256;
constexpr std::size_t kMaxMarkup = std::size_t{1} << 20;

// The bytes a scan has looked at so far, those it held and looked at again
// included: for tests that its work stays proportional to the text.
std::uint64_t ScanWork(const TextScan& Scan) noexcept;

}  // namespace tesvarn::detail
