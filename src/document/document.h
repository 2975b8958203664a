// The document reader: the properties of the last document read, the
// reading of one member of a document's ZIP container, the cache that
// decides when a document is read again, and a document's body text.
//
// Not thread-safe: the property record, the cache, the paragraph list and
// the scanner's current text are process-wide; the plugin's entry points
// serialise the calls. ReadMember alone keeps no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/plugin.h"

namespace tesvarn {

// The host's time record: hour, minute, second, 6 bytes without gaps.
struct TTimeFormat {
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
};
static_assert(sizeof(TTimeFormat) == 6, "the host reads exactly three 16-bit words");

// The statistics, one count per unit of the Statistics field, in this order.
enum StatisticIndex : int {
    stTables,
    stImages,
    stObjects,
    stPages,
    stParagraphs,
    stWords,
    stCharacters,
    stCells,
    kStatisticCount
};
using TStatistics = std::array<std::int32_t, kStatisticCount>;

// The properties of the last document read, in the order of the field
// catalogue. Texts are UTF-8 and already entity-decoded; conversion to the
// host's UTF-16 happens on delivery.
constexpr int kTextFieldCount = fiEditionTime;  // fields 0 to 16 are texts

struct TDocProperties {
    std::array<std::string, kTextFieldCount> Texts;  // indexed by FieldIndex
    TTimeFormat EditionTime;
    std::int32_t EditionCycles = 0;
    TStatistics Statistics{};
};

// The process-wide record. Not thread-safe: written by loads, read by value
// requests, which the entry points serialise.
TDocProperties& DocProperties();

// All texts empty, the edition time 0:0:0, every number 0. Never throws.
void ClearProperties() noexcept;

// Reading one member.

// What identifies the content of a file on disk: a file rewritten or
// replaced under the same name differs in at least one of these.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    std::int64_t ctime_sec = 0, ctime_nsec = 0;

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
               a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// Why a member could not be read.
enum class MemberStatus {
    ok,
    open_failed,    // the path cannot be opened (missing, no permission, dangling link)
    not_regular,    // a folder, FIFO, device or socket
    not_zip,        // minizip cannot find the archive's end records
    no_member,      // no member of that name, in any letter case
    bad_entry,      // its central-directory entry cannot be read
    encrypted,      // general-purpose flag bit 0
    method,         // neither stored nor deflated
    too_large,      // announced size above the member's cap
    open_member,    // minizip refuses the member (local header disagrees...)
    read_error,     // the compressed data is corrupt
    size_mismatch,  // delivered bytes differ from the announced size
    crc,            // CRC-32 mismatch
    no_memory,
};

const char* Describe(MemberStatus Status);

// Announced sizes above these make a read fail before anything is inflated.
// "meta.xml" is a few KiB in real documents; the cap bounds what a hostile
// member can cost the host.
constexpr std::uint64_t kMetaXmlCap = 16u << 20;
constexpr std::uint64_t kMemberCap = 256u << 20;

// The cap for a member name: kMetaXmlCap for "meta.xml" in any case.
std::uint64_t MemberCap(std::string_view MemberName);

// Reads the member MemberName (full stored name, ASCII letters compared
// without case, first match in central-directory order) of the archive at
// ArchivePath (UTF-8 bytes, opened unchanged). On anything but ok, Content is
// empty. Memory grows with the bytes actually inflated, never with the
// announced size alone. When Identity is given it receives the identity of
// the file that was read (from fstat on the open descriptor), or of the path
// when it could not be opened. Never throws.
MemberStatus ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                        std::string& Content, FileIdentity* Identity = nullptr) noexcept;

// ReadMember reduced to success or failure.
bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept;

// Metadata and the document cache.

// Makes DocProperties() describe the named document (a UTF-8 path) and
// reports whether its "meta.xml" could be read. The cache is keyed on the
// name and on the file's identity (device, inode, size, modification and
// change times): the same name with the same identity returns the cached
// result without reading the archive, a file rewritten or replaced on disk is
// read again. Failures are cached under the same rule. Any failure inside the
// load (memory exhaustion included) ends as false, with the record cleared.
// Never throws.
bool LoadDocument(const std::string& FileName) noexcept;

// Fills every field of DocProperties() from a meta.xml text (absent elements
// give empty texts and zeros). Makes Text the scanner's current text.
void ParseMetaXml(std::string Text);

// Forgets the cached name, so that the next LoadDocument reads its file.
void ResetDocumentCache() noexcept;

// Test hook: how many times LoadDocument has read an archive since the
// library was loaded, the observable cost of a cache miss.
namespace test_hooks {
std::uint64_t DocumentReadCount() noexcept;
}  // namespace test_hooks

// Body text.

// The entries of the last ReadDocumentText, one per paragraph or heading.
std::vector<std::string>& ParagraphList();

// Reads "meta.xml" and "content.xml" of the archive at FileName (UTF-8).
// True when both were read: DocProperties() then holds the title,
// description and subject (every other field cleared) and ParagraphList()
// the entries. False: record cleared, list empty, nothing reported. Resets
// the document cache either way. Reports progress through ProgressCallback.
bool ReadDocumentText(const std::string& FileName);

}  // namespace tesvarn
