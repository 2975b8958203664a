// Reading one member of a ZIP archive into memory, through minizip with I/O
// functions of our own: the file is opened once (O_NONBLOCK, so a FIFO never
// blocks), checked to be a regular file on the open descriptor, its tail read
// with one pread, and minizip's reads served from that tail where they fall
// inside it. When the end record and the central directory are plain, minizip
// is shown an archive of the wanted member alone (its real local header and
// data, a copy of its central entry, an end record), so that it neither
// searches the last 64 KiB for ZIP64 records nor walks every entry; whatever
// is unusual shows it the whole file, and the result is the same either way.
//
// Thread-safe: every call has its own state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesvarn {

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

// stat() of Path, following links; exists == false when stat fails.
FileIdentity StatIdentity(const std::string& Path);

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

namespace detail {
// ReadMember with minizip shown only the wanted member (AllowView) or the
// whole file, and whether it was shown only the member: both ways give the
// same result, which the tests and the fuzzer check.
MemberStatus ReadMemberVia(const std::string& ArchivePath, std::string_view MemberName,
                           std::string& Content, bool AllowView, bool* UsedView) noexcept;
}  // namespace detail

}  // namespace tesvarn
