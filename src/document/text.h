// A document's body text: its paragraphs and headings as a list of entries.
//
// Not thread-safe: the paragraph list, the property record and the
// scanner's current text are process-wide; the plugin's entry points
// serialise the calls.
#pragma once

#include <string>

#include "document/record.h"

namespace tesvarn {

// The entries of the last ReadDocumentText, one per paragraph or heading, in
// document order (the list type is the scanner's, scan/scan.h).
struct EntryList;
EntryList& ParagraphList();

// Reads the parts "meta.xml" and "content.xml" of the document at FileName
// (UTF-8, either form). True when both were read: DocProperties() then
// holds the title, description and subject (every other field cleared) and
// ParagraphList() the entries; the scanner's current text is then
// meta.xml's. content.xml is scanned in steps as it is read, never held
// whole (only an element still open at a step's end is carried to the
// next), and progress counts its raw bytes. A content.xml that fails its
// size or CRC check at its end may have been reported on already. Any
// failure (memory exhaustion, and an exception of any type, the progress
// callback's too) ends as false: record cleared, list empty, the current
// text unchanged. Resets the document cache either way. Reports progress
// through ProgressCallback. Never throws.
bool ReadDocumentText(const std::string& FileName) noexcept;

}  // namespace tesvarn
