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

// The entries of a content text by the body-text rules in their plain form,
// over the whole text at once: its line ends and line-break elements read
// as LoadXml reads them; each element whose start tag begins with
// "<text:p" or "<text:h" (a name of at most 256 bytes) up to its matching
// closing tag, found in the raw bytes with nested start tags of its name
// counted, or to the text's end. In its text, a space or tab element gives
// its spaces (a count taken while Length, the allowance beyond one space
// each, lasts) or its TAB and, unless self-closing, drops its content up to
// its closing tag; "<text:line-break" and white space before "/>" gives a
// line break; every other '<' begins markup that ends at the next '>' and
// is removed; a '<' with no '>' after it stays with all that follows, unless
// that is more than 1 MiB. Then raw white space is collapsed and references
// are decoded.
std::vector<std::string> PlainEntries(const std::string& Content, std::uint64_t Length);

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
