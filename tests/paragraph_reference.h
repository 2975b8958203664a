// The paragraph scan's rules for one element's text in their plain form, as
// a reference for the scan: shared by the paragraph tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// References decoded one by one: the five named entities, and decimal or
// hexadecimal character references to characters a document may hold.
std::string PlainDecode(std::string_view Text);

// The entry for the text of one element: every space and tab element
// replaced, left to right (a space element's count taken while ExtraSpaces,
// the allowance beyond one space each, lasts; one space after that), then
// markup removed by restarting after each span, then PlainDecode.
std::string PlainEntry(const std::string& Text, std::uint64_t& ExtraSpaces);

// The one entry of the text "<text:p>" Text "</text:p>", whose allowance is
// that text's size.
std::string PlainParagraph(const std::string& Text);

}  // namespace reference
