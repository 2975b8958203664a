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

// Reading members of a ZIP archive, through minizip and zlib.

// Why a member could not be read.
enum class MemberStatus {
    kOk,
    kOpenFailed,    // the path cannot be opened (missing, no permission, dangling link)
    kNotRegular,    // a folder, FIFO, device or socket
    kNotZip,        // minizip cannot find the archive's end records
    kNoMember,      // no member of that name, in any letter case
    kBadEntry,      // its central-directory entry cannot be read
    kEncrypted,     // general-purpose flag bit 0
    kMethod,        // neither stored nor deflated
    kTooLarge,      // announced size above the member's cap
    kOpenMember,    // minizip refuses the member (local header disagrees...)
    kReadError,     // the compressed data is corrupt
    kSizeMismatch,  // delivered bytes differ from the announced size
    kCrc,           // CRC-32 mismatch
    kNoMemory,
    kStopped,  // a sink asked to stop
};

// A read's outcome. For kOpenFailed, the system's reason as an errno value;
// for kNotRegular, what the file is.
struct ReadResult {
    MemberStatus status = MemberStatus::kOk;
    int system_error = 0;
    FileKind kind = FileKind::kRegular;
};

// A short English phrase for Status, e.g. "CRC mismatch".
const char* Describe(MemberStatus Status);

// Announced sizes above these make a read fail before anything is inflated.
// "meta.xml" is a few KiB in real documents; the cap bounds what a hostile
// member can cost the host.
constexpr std::uint64_t kMetaXmlCap = 16u << 20;
constexpr std::uint64_t kMemberCap = 256u << 20;

// The cap for a member name: kMetaXmlCap for "meta.xml" in any case.
std::uint64_t MemberCap(std::string_view MemberName);

// Receives a member's bytes in order, in steps of at most kStreamStep bytes,
// never an empty one; false stops the read with status kStopped. An exception
// it throws stops the read too (kNoMemory for bad_alloc, else kReadError)
// and is not passed on.
using MemberSink = std::function<bool(std::string_view Step)>;
constexpr std::size_t kStreamStep = 256 * 1024;

// Reads member MemberNames[i] of the archive at ArchivePath (UTF-8 bytes,
// opened unchanged) into Sinks[i], in that order, with one open of the file.
// A member is found by its full stored name, ASCII letters compared without
// case, the first match in central-directory order winning. Only regular
// files are read; a FIFO or device is never waited on. The status is kOk
// when every member was read, else that of the first failure, which ends
// the read. The size and CRC-32 checks come at each member's end, after its
// sink received the bytes: on anything but kOk, callers drop what the sinks
// built. The reader's own memory is bounded, whatever the sizes announced.
// Identity, when given, receives that of the file opened (exists false when
// none was). One sink per name: with any other count nothing is read and the
// status is kNoMember. Sizes, when given with one entry per name, receives
// each member's announced size before the member's first step: for a sink
// that needs the whole size as it begins. Never throws.
ReadResult ReadMembersStreamed(const std::string& ArchivePath,
                               const std::vector<std::string_view>& MemberNames,
                               const std::vector<MemberSink>& Sinks,
                               FileIdentity* Identity = nullptr,
                               std::vector<std::uint64_t>* Sizes = nullptr) noexcept;

// ReadMembersStreamed on a file already open, which stays open: for readers
// that look at a file before they know it is a ZIP archive. Head: the
// file's first bytes when the caller read them; when they are the whole
// file, the archive's tail is taken from them instead of read again.
ReadResult ReadMembersFromFile(const OpenedFile& File,
                               const std::vector<std::string_view>& MemberNames,
                               const std::vector<MemberSink>& Sinks, std::string_view Head = {},
                               std::vector<std::uint64_t>* Sizes = nullptr) noexcept;

// One member into Content: empty on anything but kOk.
ReadResult ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                      std::string& Content, FileIdentity* Identity = nullptr) noexcept;

// Several members into Contents, Contents[i] receiving MemberNames[i]; on
// anything but kOk every content is empty. Never throws.
ReadResult ReadMembers(const std::string& ArchivePath,
                       const std::vector<std::string_view>& MemberNames,
                       std::vector<std::string>& Contents,
                       FileIdentity* Identity = nullptr) noexcept;

// ReadMember reduced to success or failure.
bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept;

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

// Documents in either form: a ZIP archive, or a flat document (one XML file
// whose root is office:document, as .fodt, .fods, .fodp and .fodg are
// written). The form is told by the content, never by the name.

// Reads the parts Names[i] of the document at Path into Sinks[i], with one
// open of the file. Of a ZIP archive the parts are its members, as
// ReadMembersStreamed reads them. Of a flat document, "meta.xml" is its
// office:meta element, from "<office:meta" through the first
// "</office:meta>", when that is the root's first child and ends within the
// cap of a meta.xml (otherwise nothing: the document has no metadata);
// "content.xml" is its office:body, from the body's start tag to the end of
// the file, without office:binary-data elements (pictures as base64), for a
// file within the member cap; no other part exists. The
// status and Identity are those of ReadMembersStreamed; a file that is
// neither form is kNotZip. Sizes as for ReadMembersStreamed; a flat body's
// is the bytes from its start to the end of the file, what it is at most.
// Never throws.
ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             const std::vector<MemberSink>& Sinks, FileIdentity* Identity = nullptr,
                             std::vector<std::uint64_t>* Sizes = nullptr) noexcept;

// The parts into Contents, Contents[i] receiving Names[i]; on anything but
// kOk every content is empty. Never throws.
ReadResult ReadDocumentParts(const std::string& Path, const std::vector<std::string_view>& Names,
                             std::vector<std::string>& Contents,
                             FileIdentity* Identity = nullptr) noexcept;

// One part into Content: empty on anything but kOk.
ReadResult ReadDocumentPart(const std::string& Path, std::string_view Name, std::string& Content,
                            FileIdentity* Identity = nullptr) noexcept;

}  // namespace tesvarn
