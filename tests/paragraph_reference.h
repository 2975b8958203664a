// The paragraph scan's rules for one element's text in their plain form, as
// a reference for the scan, and the scan driven in steps as the reader
// drives it: shared by the paragraph and document-text tests and the fuzz
// target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan.h"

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

// The scan of Content fed in steps of Step bytes (the last one what is
// left), as the document reader feeds it while it inflates; the entries go
// to List.
void ScanInSteps(std::string_view Content, std::size_t Step, tesvarn::EntryList& List);

// The same scan handing each entry on as soon as it is finished and dropping
// it from its list, as a consumer that keeps none does.
std::vector<std::string> ScanHandingOn(std::string_view Content, std::size_t Step);

}  // namespace reference
