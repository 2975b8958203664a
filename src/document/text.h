// A document's body text: its title, description and subject, and the texts
// of all its paragraphs and headings.
//
// Not thread-safe: shares the property record and the scanner's text with
// the value requests; call it from one thread, not during a request.
#pragma once

#include <string>
#include <vector>

namespace tesvarn {

// The entries of the last ReadDocumentText, one per paragraph or heading.
std::vector<std::string>& ParagraphList();

// Reads "meta.xml" and "content.xml" of the archive at FileName (UTF-8).
// True when both were read: DocProperties() then holds the title,
// description and subject (every other field cleared) and ParagraphList()
// the entries. False: record cleared, list empty, nothing reported. Resets
// the document cache either way. Reports progress through ProgressCallback.
bool ReadDocumentText(const std::string& FileName);

}  // namespace tesvarn
