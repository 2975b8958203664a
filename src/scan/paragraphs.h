// Paragraph and heading texts of a "content.xml", by one forward scan of the
// element scanner's current text, with optional progress reports.
//
// Not thread-safe: reads the scanner's process-wide current text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesvarn {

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

// Replaces the entries of List by the texts of the elements of the current
// text whose start tag begins with "<text:p" or "<text:h", in document order:
// markup removed, then entities decoded, nothing trimmed. Nested elements of
// the same name count, so text after a footnote or frame stays in its
// paragraph. A start tag without its closing tag takes the rest of the text
// and ends the scan. Reports (kReadingText, 0), then one report per entry
// with the share of the text scanned. A null List: nothing at all happens.
void ExtractParagraphs(std::vector<std::string>* List);

// The same scan and reports; each entry followed by CR LF in one text.
std::string ExtractText();

}  // namespace tesvarn
