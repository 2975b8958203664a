// The document reader: the properties of the last document read, the
// reading of members of a document's ZIP container, the cache that
// decides when a document is read again, and a document's body text.
//
// Not thread-safe: the property record, the cache, the paragraph list and
// the scanner's current text are process-wide; the plugin's entry points
// serialise the calls. ReadMember and ReadMembers keep no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document/fields.h"
#include "document/file.h"
#include "document/read.h"
#include "document/zip.h"

namespace tesvarn {

// The host's time record: hour, minute, second, 6 bytes without gaps.
// The members keep the names of the host's published layout.
struct TTimeFormat {
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
};
static_assert(sizeof(TTimeFormat) == 6, "the host reads exactly three 16-bit words");

// The statistics, one count per unit of the Statistics field, in this order.
enum StatisticIndex : int {
    kTables,
    kImages,
    kObjects,
    kPages,
    kParagraphs,
    kWords,
    kCharacters,
    kCells,
    kStatisticCount
};
using TStatistics = std::array<std::int32_t, kStatisticCount>;

// The properties of the last document read, in the order of the field
// catalogue. Texts are UTF-8 and already entity-decoded; conversion to the
// host's UTF-16 happens on delivery.
constexpr int kTextFieldCount = kEditionTime;  // fields 0 to 16 are texts

struct TDocProperties {
    std::array<std::string, kTextFieldCount> texts;  // indexed by FieldIndex
    TTimeFormat edition_time;
    std::int32_t edition_cycles = 0;
    TStatistics statistics{};
};

// The process-wide record. Not thread-safe: written by loads, read by value
// requests, which the entry points serialise.
TDocProperties& DocProperties();

// All texts empty, the edition time 0:0:0, every number 0. Never throws.
void ClearProperties() noexcept;

// Metadata and the document cache.

// Makes DocProperties() describe the named document (a UTF-8 path) and
// reports whether its "meta.xml" could be read. The cache is keyed on the
// name and on the file's identity (FileIdentity: volume, index, size, write
// and change times at full precision): the same name with the same identity
// returns the cached result without reading the file, a file rewritten or
// replaced on disk is read again. Failures are cached under the same rule. Any failure inside the
// load (memory exhaustion included) ends as false, with the record cleared.
// Never throws.
bool LoadDocument(const std::string& FileName) noexcept;

// Whether LoadDocument(FileName) would answer from the cache, without
// reading the file: one look at the file's identity. Never throws.
bool IsCachedDocument(const std::string& FileName) noexcept;

// Fills every field of DocProperties() from a meta.xml text (absent elements
// give empty texts and zeros). Every text is entity-decoded, the auto-reload
// address too (decoded once, after it is cut out of its attribute). Makes
// Text the scanner's current text.
void ParseMetaXml(std::string Text);

// The fields a meta.xml text gives, as ParseMetaXml fills them, in a record of
// the caller's: no process-wide state is read or written. Throws
// std::bad_alloc when memory runs out.
TDocProperties MetaXmlProperties(std::string Text);

// Forgets the cached name, so that the next LoadDocument reads its file.
void ResetDocumentCache() noexcept;

// Body text.

// The entries of the last ReadDocumentText, one per paragraph or heading, in
// document order (the list type is the scanner's, scan/scan.h).
struct EntryList;
EntryList& ParagraphList();

// Reads "meta.xml" and "content.xml" of the archive at FileName (UTF-8).
// True when both were read: DocProperties() then holds the title,
// description and subject (every other field cleared) and ParagraphList()
// the entries; the scanner's current text is then meta.xml's. content.xml
// is scanned in steps as it is inflated, never held whole (only an element
// still open at a step's end is carried to the next), and progress counts
// its raw bytes. A content.xml that fails its size or CRC check at its end
// may have been reported on already. Any failure (memory exhaustion
// included) ends as false: record cleared, list empty, the current text
// unchanged. Resets the document cache either way. Reports progress through
// ProgressCallback. Never throws.
bool ReadDocumentText(const std::string& FileName) noexcept;

}  // namespace tesvarn
