#include <fcntl.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "document/document.h"
#include "document/internal.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

// The end records and, in real documents, the whole central directory lie in
// the last 64 KiB: minizip looks back at most 0xFFFF bytes for them.
constexpr std::size_t kTailSize = 64 * 1024;
// Reads beyond the tail (local headers, member data of larger archives) are
// served from one read-ahead window, so that minizip's many small header
// reads cost one pread.
constexpr std::size_t kWindowSize = 64 * 1024;
constexpr unsigned kReadChunk = 64 * 1024;
constexpr std::uint64_t kReserveLimit = 1u << 20;

// The ZIP layout as minizip reads it.
constexpr std::uint64_t kEndSearchSpan = 0xFFFF;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kEntryOffsetField = 42;
constexpr std::size_t kNameBufferSize = 256;
constexpr std::uint32_t kUnknown32 = 0xFFFFFFFFu;
constexpr std::uint64_t kDirectoryLimit = 16u << 20;
constexpr std::string_view kEndSignature("PK\5\6", 4);
constexpr std::string_view kZip64LocatorSignature("PK\6\7", 4);
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

struct Span {
    std::unique_ptr<char[]> data;
    std::uint64_t start = 0;
    std::size_t length = 0;

    bool Holds(std::uint64_t position) const {
        return position >= start && position - start < length;
    }
    bool HoldsRange(std::uint64_t position, std::uint64_t count) const {
        return position >= start && position - start <= length &&
               count <= length - (position - start);
    }
};

// One member shown to minizip as an archive of its own: [0, member_length)
// are the real bytes from member_start on (its local header and data), then
// `directory`: a copy of its central entry pointing at offset 0 and an end
// record for that one entry. minizip then searches for its end records over
// these few bytes instead of the archive's last 64 KiB, and walks one entry,
// while still checking the real local header and inflating the real data.
struct View {
    bool active = false;
    std::uint64_t member_start = 0;
    std::uint64_t member_length = 0;
    std::string directory;
    std::uint64_t size = 0;
};

// The state of one ReadMember call, handed to minizip's I/O hooks through
// their opaque pointer.
struct ArchiveFile {
    int fd = -1;
    FileIdentity identity;
    std::uint64_t size = 0;
    std::uint64_t position = 0;  // in the view when it is active
    bool read_failed = false;
    Span tail;
    Span window;
    View view;
};

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.mtime_sec = st.st_mtim.tv_sec;
    identity.mtime_nsec = st.st_mtim.tv_nsec;
    identity.ctime_sec = st.st_ctim.tv_sec;
    identity.ctime_nsec = st.st_ctim.tv_nsec;
    return identity;
}

// pread until Length bytes arrived, end of file or an error; the bytes read.
std::size_t ReadAt(ArchiveFile& file, char* out, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = pread(file.fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) file.read_failed = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void CloseFile(ArchiveFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

// Opens the file, checks it is a regular one and reads its tail.
MemberStatus OpenArchiveFile(ArchiveFile& file, const std::string& path) {
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return MemberStatus::open_failed;
    struct stat st;
    if (fstat(file.fd, &st) != 0) {
        CloseFile(file);
        return MemberStatus::open_failed;
    }
    file.identity = IdentityOf(st);
    if (!S_ISREG(st.st_mode)) {
        CloseFile(file);
        return MemberStatus::not_regular;
    }
    file.size = static_cast<std::uint64_t>(st.st_size);
    std::size_t tail_length =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kTailSize));
    file.tail.data.reset(new (std::nothrow) char[tail_length + 1]);
    if (!file.tail.data) {
        CloseFile(file);
        return MemberStatus::no_memory;
    }
    file.tail.start = file.size - tail_length;
    file.tail.length = ReadAt(file, file.tail.data.get(), tail_length, file.tail.start);
    return MemberStatus::ok;
}

voidpf OpenHook(voidpf opaque, const void* /*filename*/, int /*mode*/) {
    return opaque;
}

std::size_t CopyFromSpan(const Span& span, std::uint64_t position, char* out, std::size_t want) {
    std::size_t offset = static_cast<std::size_t>(position - span.start);
    std::size_t n = std::min(want, span.length - offset);
    std::memcpy(out, span.data.get() + offset, n);
    return n;
}

// Reads Length bytes at Position of the real file into the window.
bool FillWindow(ArchiveFile& file, std::uint64_t position, std::size_t length) {
    if (!file.window.data) file.window.data.reset(new (std::nothrow) char[kWindowSize]);
    if (!file.window.data) return false;
    file.window.start = position;
    file.window.length =
        ReadAt(file, file.window.data.get(), std::min(length, kWindowSize), position);
    return file.window.length > 0;
}

// Bytes of the real file at Position from the tail, the window or the file;
// fewer than Want only at the end of the file or on an error.
std::size_t ReadReal(ArchiveFile& file, std::uint64_t position, char* out, std::size_t want) {
    std::size_t done = 0;
    while (done < want) {
        std::size_t n = 0;
        if (file.tail.Holds(position)) {
            n = CopyFromSpan(file.tail, position, out + done, want - done);
        } else if (file.window.Holds(position)) {
            n = CopyFromSpan(file.window, position, out + done, want - done);
        } else if (position >= file.size) {
            break;
        } else if (want - done >= kWindowSize || !FillWindow(file, position, kWindowSize)) {
            n = ReadAt(file, out + done, want - done, position);
            if (n == 0) break;
        } else {
            continue;
        }
        done += n;
        position += n;
    }
    return done;
}

// Reads that do not lie wholly inside the tail.
__attribute__((noinline)) uLong ReadBeyondTail(ArchiveFile& file, char* out, uLong size) {
    std::size_t done = ReadReal(file, file.position, out, size);
    file.position += done;
    return static_cast<uLong>(done);
}

// minizip reads its headers a byte at a time, about a thousand calls for a
// typical document, nearly all inside the tail: those are served here, a
// single byte without a call to memcpy, and without the stack frame of the
// general loop.
uLong ReadHook(voidpf opaque, voidpf /*stream*/, void* buf, uLong size) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(opaque);
    char* out = static_cast<char*>(buf);
    const std::uint64_t offset = file.position - file.tail.start;
    if (file.position >= file.tail.start && offset <= file.tail.length &&
        size <= file.tail.length - offset) {
        const char* from = file.tail.data.get() + offset;
        if (size == 1)
            *out = *from;
        else
            std::memcpy(out, from, size);
        file.position += size;
        return size;
    }
    return ReadBeyondTail(file, out, size);
}

// Reads in the one-member view that do not lie wholly inside the directory:
// the member from the real file (short at its end, as a truncated file reads),
// then the directory.
__attribute__((noinline)) uLong ReadViewSpanning(ArchiveFile& file, char* out, uLong size) {
    const View& view = file.view;
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done;
        if (file.position < view.member_length) {
            const std::size_t part = static_cast<std::size_t>(
                std::min<std::uint64_t>(want, view.member_length - file.position));
            const std::size_t got =
                ReadReal(file, view.member_start + file.position, out + done, part);
            done += got;
            file.position += got;
            if (got < part) break;
        } else if (file.position - view.member_length < view.directory.size()) {
            const std::size_t at = static_cast<std::size_t>(file.position - view.member_length);
            const std::size_t part = std::min(want, view.directory.size() - at);
            std::memcpy(out + done, view.directory.data() + at, part);
            done += part;
            file.position += part;
        } else {
            break;
        }
    }
    return static_cast<uLong>(done);
}

// minizip reads the view's end record and entry a byte at a time: served
// like ReadHook's reads inside the tail.
uLong ViewReadHook(voidpf opaque, voidpf /*stream*/, void* buf, uLong size) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(opaque);
    const View& view = file.view;
    char* out = static_cast<char*>(buf);
    const std::uint64_t offset = file.position - view.member_length;
    if (file.position >= view.member_length && offset <= view.directory.size() &&
        size <= view.directory.size() - offset) {
        const char* from = view.directory.data() + offset;
        if (size == 1)
            *out = *from;
        else
            std::memcpy(out, from, size);
        file.position += size;
        return size;
    }
    return ReadViewSpanning(file, out, size);
}

uLong WriteHook(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T TellHook(voidpf opaque, voidpf /*stream*/) {
    return static_cast<ArchiveFile*>(opaque)->position;
}

long SeekHook(voidpf opaque, voidpf /*stream*/, ZPOS64_T offset, int origin) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(opaque);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            file.position = offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            file.position += offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            file.position = (file.view.active ? file.view.size : file.size) + offset;
            return 0;
        default:
            return -1;
    }
}

int CloseHook(voidpf opaque, voidpf /*stream*/) {
    CloseFile(*static_cast<ArchiveFile*>(opaque));
    return 0;
}

int ErrorHook(voidpf opaque, voidpf /*stream*/) {
    return static_cast<ArchiveFile*>(opaque)->read_failed ? 1 : 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Reads the located member of an open archive into Content; may throw
// bad_alloc, the caller closes the archive.
MemberStatus ReadCurrentMember(unzFile archive, std::uint64_t announced, std::string& Content) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return MemberStatus::open_member;
    MemberStatus status = MemberStatus::ok;
    try {
        Content.reserve(static_cast<std::size_t>(std::min(announced, kReserveLimit)));
        std::uint64_t filled = 0;
        while (filled < announced) {
            unsigned chunk =
                static_cast<unsigned>(std::min<std::uint64_t>(kReadChunk, announced - filled));
            Content.resize(static_cast<std::size_t>(filled + chunk));
            int got = unzReadCurrentFile(archive, Content.data() + filled, chunk);
            if (got < 0) {
                status = MemberStatus::read_error;
                break;
            }
            filled += static_cast<unsigned>(got);
            Content.resize(static_cast<std::size_t>(filled));
            if (got == 0) break;
        }
        if (status == MemberStatus::ok && filled != announced) status = MemberStatus::size_mismatch;
    } catch (const std::bad_alloc&) {
        status = MemberStatus::no_memory;
    }
    int closed = unzCloseCurrentFile(archive);
    if (status == MemberStatus::ok && closed == UNZ_CRCERROR) status = MemberStatus::crc;
    if (status == MemberStatus::ok && closed != UNZ_OK) status = MemberStatus::read_error;
    return status;
}

MemberStatus ReadFromArchive(unzFile archive, std::string_view MemberName, std::string& Content) {
    std::string name(MemberName);
    if (name.find('\0') != std::string::npos) return MemberStatus::no_member;
    if (unzLocateFile(archive, name.c_str(), 2) != UNZ_OK) return MemberStatus::no_member;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return MemberStatus::bad_entry;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return MemberStatus::method;
    if (info.flag & 1u) return MemberStatus::encrypted;
    if (info.uncompressed_size > MemberCap(MemberName)) return MemberStatus::too_large;
    return ReadCurrentMember(archive, info.uncompressed_size, Content);
}

// ---- The one-member view: planned from the tail, or not at all. ----------
// Every rule below keeps minizip's result over the view the one it gives over
// the whole file; whatever the view cannot promise that for falls back.

std::uint16_t U16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t U32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

void Put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

bool Contains(std::string_view text, std::string_view pattern) {
    return text.find(pattern) != std::string_view::npos;
}

struct EndRecord {
    std::uint64_t position = 0;  // in the real file
    std::uint32_t entries = 0;
    std::uint64_t directory_start = 0;  // in the real file
    std::uint64_t directory_size = 0;
    std::uint64_t byte_before = 0;  // bytes prepended to the archive
};

struct DirectoryEntry {
    std::string_view bytes;          // the whole entry, name, extra field and comment included
    std::uint64_t local_header = 0;  // in the real file
    std::uint64_t compressed_size = 0;
};

// The real bytes [Position, Position + Length): from the tail or the window,
// else read: into the window, ReadAhead bytes from Position on, when Length
// fits it, else into Scratch.
bool Fetch(ArchiveFile& file, std::uint64_t position, std::uint64_t length,
           std::uint64_t read_ahead, std::string& scratch, std::string_view& out) {
    if (position > file.size || length > file.size - position) return false;
    for (const Span* span : {&file.tail, &file.window}) {
        if (span->data && span->HoldsRange(position, length)) {
            out = std::string_view(span->data.get() + (position - span->start),
                                   static_cast<std::size_t>(length));
            return true;
        }
    }
    const std::size_t count = static_cast<std::size_t>(length);
    if (count <= kWindowSize) {
        const std::size_t ahead = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(read_ahead, count), file.size - position));
        if (!FillWindow(file, position, ahead) || file.window.length < count) return false;
        out = std::string_view(file.window.data.get(), count);
        return true;
    }
    scratch.resize(count);
    if (ReadAt(file, scratch.data(), count, position) != count) return false;
    out = scratch;
    return true;
}

// The end record minizip takes: the last signature in its search span, which
// leaves out the span's first byte. Only one that ends the file exactly and
// passes minizip's own checks is taken.
bool FindEndRecord(const ArchiveFile& file, EndRecord& end) {
    const std::uint64_t span = std::min(file.size, kEndSearchSpan);
    if (span < kEndRecordSize) return false;
    const char* searched = file.tail.data.get() + (file.tail.length - span);
    std::size_t limit = static_cast<std::size_t>(span) - 3;
    std::size_t found = 0;
    while (limit > 1 && found == 0) {
        const void* hit = memrchr(searched + 1, 'P', limit - 1);
        if (!hit) return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - searched);
        if (std::memcmp(searched + at, kEndSignature.data(), 4) == 0) found = at;
        limit = at;
    }
    if (found == 0 || span - found < kEndRecordSize) return false;
    const char* record = searched + found;
    end.position = file.size - span + found;
    if (end.position + kEndRecordSize + U16(record + 20) != file.size) return false;
    const std::uint32_t entries = U16(record + 8);
    if (U16(record + 4) != 0 || U16(record + 6) != 0 || U16(record + 10) != entries) return false;
    // minizip reads no entry count of 0 or 0xFFFF as a bound on its walk.
    if (entries == 0 || entries == 0xFFFF) return false;
    end.entries = entries;
    end.directory_size = U32(record + 12);
    const std::uint64_t directory_offset = U32(record + 16);
    if (end.position < directory_offset + end.directory_size) return false;
    end.byte_before = end.position - (directory_offset + end.directory_size);
    end.directory_start = end.position - end.directory_size;
    return true;
}

// unzLocateFile(..., 2) copies at most 256 bytes of a stored name into a
// zero-terminated buffer and compares C strings, ASCII letters without case.
bool StoredNameMatches(std::string_view stored, std::string_view wanted) {
    stored = stored.substr(0, kNameBufferSize);
    stored = stored.substr(0, stored.find('\0'));
    return EqualsNoCase(stored, wanted);
}

// The first entry, in directory order, whose name matches; false also for
// any entry minizip would read otherwise than this walk (ZIP64 fields, an
// entry reaching past the directory).
bool FindEntry(std::string_view directory, const EndRecord& end, std::string_view name,
               DirectoryEntry& entry) {
    std::size_t at = 0;
    for (std::uint32_t index = 0; index < end.entries; ++index) {
        if (directory.size() - at < kEntrySize) return false;
        const char* fields = directory.data() + at;
        if (U32(fields) != kEntrySignature) return false;
        const std::size_t name_length = U16(fields + 28);
        const std::size_t length = kEntrySize + name_length + U16(fields + 30) + U16(fields + 32);
        if (directory.size() - at < length) return false;
        const std::uint32_t compressed = U32(fields + 20);
        const std::uint32_t local_header = U32(fields + kEntryOffsetField);
        if (compressed == kUnknown32 || U32(fields + 24) == kUnknown32 ||
            local_header == kUnknown32)
            return false;
        if (StoredNameMatches(std::string_view(fields + kEntrySize, name_length), name)) {
            if (U16(fields + 34) != 0) return false;
            entry.bytes = directory.substr(at, length);
            entry.local_header = end.byte_before + local_header;
            entry.compressed_size = compressed;
            return true;
        }
        at += length;
    }
    return false;
}

// The view of the member whose central entry is in file.view.directory, or
// false when minizip might read it otherwise than the whole file.
bool PlanMemberView(ArchiveFile& file, const DirectoryEntry& entry) {
    View& view = file.view;
    std::string scratch;
    std::string_view header;
    // Read ahead what minizip reads next: the local header, its name and
    // extra field (usually no longer than the central one's) and the data.
    const std::uint64_t read_ahead =
        kLocalHeaderSize + (view.directory.size() - kEntrySize) + 256 + entry.compressed_size;
    if (!Fetch(file, entry.local_header, kLocalHeaderSize, read_ahead, scratch, header))
        return false;
    if (U32(header.data()) != kLocalSignature) return false;
    const std::uint64_t member_length = kLocalHeaderSize + U16(header.data() + 26) +
                                        U16(header.data() + 28) + entry.compressed_size;
    // Data running past the end of the file would make minizip's search for
    // the end records over the view fail, not the read of the member.
    if (member_length > file.size - entry.local_header) return false;
    const std::size_t directory_size = view.directory.size();
    if (member_length + directory_size + kEndRecordSize > kUnknown32) return false;

    view.member_start = entry.local_header;
    view.member_length = member_length;
    view.directory.replace(kEntryOffsetField, 4, 4, '\0');
    view.directory += kEndSignature;
    Put16(view.directory, 0);
    Put16(view.directory, 0);
    Put16(view.directory, 1);
    Put16(view.directory, 1);
    Put32(view.directory, static_cast<std::uint32_t>(directory_size));
    Put32(view.directory, static_cast<std::uint32_t>(member_length));
    Put16(view.directory, 0);
    view.size = member_length + view.directory.size();

    // minizip over the view must find this end record and no ZIP64 locator.
    const std::string_view record = std::string_view(view.directory).substr(directory_size);
    if (Contains(record.substr(1), kEndSignature)) return false;
    if (Contains(view.directory, kZip64LocatorSignature)) return false;
    const std::uint64_t searched_from = view.size > kTailSize ? view.size - kTailSize : 0;
    if (searched_from < member_length) {
        std::string_view member_end;
        if (!Fetch(file, view.member_start + searched_from, member_length - searched_from, 0,
                   scratch, member_end) ||
            Contains(member_end, kZip64LocatorSignature))
            return false;
    }
    return true;
}

// Plans the one-member view of MemberName; false (and the whole file shown to
// minizip) whenever anything is unusual. May throw bad_alloc.
bool PlanView(ArchiveFile& file, std::string_view name) {
    if (name.size() >= kNameBufferSize || name.find('\0') != std::string_view::npos) return false;
    if (file.tail.length != std::min<std::uint64_t>(file.size, kTailSize)) return false;
    // minizip would look for ZIP64 end records first.
    const std::uint64_t span = std::min(file.size, kEndSearchSpan);
    const std::string_view searched(file.tail.data.get() + (file.tail.length - span),
                                    static_cast<std::size_t>(span));
    if (Contains(searched, kZip64LocatorSignature)) return false;
    EndRecord end;
    if (!FindEndRecord(file, end) || end.directory_size > kDirectoryLimit) return false;
    std::string scratch;
    std::string_view directory;
    if (!Fetch(file, end.directory_start, end.directory_size, 0, scratch, directory)) return false;
    DirectoryEntry entry;
    if (!FindEntry(directory, end, name, entry)) return false;
    // Copied before the member's reads reuse the window the entry may lie in.
    file.view.directory.assign(entry.bytes.data(), entry.bytes.size());
    file.view.active = PlanMemberView(file, entry);
    return file.view.active;
}

bool PlanViewSafely(ArchiveFile& file, std::string_view name) noexcept {
    try {
        return PlanView(file, name);
    } catch (...) {
        file.view.active = false;
        return false;
    }
}

}  // namespace

const char* Describe(MemberStatus Status) {
    switch (Status) {
        case MemberStatus::ok:
            return "ok";
        case MemberStatus::open_failed:
            return "cannot open the file";
        case MemberStatus::not_regular:
            return "not a regular file";
        case MemberStatus::not_zip:
            return "not a ZIP archive";
        case MemberStatus::no_member:
            return "no such member";
        case MemberStatus::bad_entry:
            return "unreadable directory entry";
        case MemberStatus::encrypted:
            return "encrypted member";
        case MemberStatus::method:
            return "unsupported compression method";
        case MemberStatus::too_large:
            return "member too large";
        case MemberStatus::open_member:
            return "member cannot be opened";
        case MemberStatus::read_error:
            return "corrupt member data";
        case MemberStatus::size_mismatch:
            return "member size differs from its entry";
        case MemberStatus::crc:
            return "CRC mismatch";
        case MemberStatus::no_memory:
            return "out of memory";
    }
    return "unknown";
}

std::uint64_t MemberCap(std::string_view MemberName) {
    return EqualsNoCase(MemberName, "meta.xml") ? kMetaXmlCap : kMemberCap;
}

FileIdentity StatIdentity(const std::string& Path) {
    struct stat st;
    if (Path.find('\0') != std::string::npos || stat(Path.c_str(), &st) != 0) return {};
    return IdentityOf(st);
}

namespace {

MemberStatus ReadMemberAs(const std::string& ArchivePath, std::string_view MemberName,
                          std::string& Content, FileIdentity* Identity, bool AllowView,
                          bool* UsedView) noexcept {
    Content.clear();
    ArchiveFile file;
    MemberStatus status = MemberStatus::open_failed;
    if (ArchivePath.find('\0') == std::string::npos) status = OpenArchiveFile(file, ArchivePath);
    if (status == MemberStatus::ok) {
        if (AllowView) PlanViewSafely(file, MemberName);
        zlib_filefunc64_def hooks{};
        hooks.zopen64_file = OpenHook;
        hooks.zread_file = file.view.active ? ViewReadHook : ReadHook;
        hooks.zwrite_file = WriteHook;
        hooks.ztell64_file = TellHook;
        hooks.zseek64_file = SeekHook;
        hooks.zclose_file = CloseHook;
        hooks.zerror_file = ErrorHook;
        hooks.opaque = &file;
        unzFile archive = unzOpen2_64(ArchivePath.c_str(), &hooks);
        if (!archive) {
            status = MemberStatus::not_zip;
        } else {
            try {
                status = ReadFromArchive(archive, MemberName, Content);
            } catch (const std::bad_alloc&) {
                status = MemberStatus::no_memory;
            } catch (...) {
                status = MemberStatus::read_error;
            }
            unzClose(archive);
        }
    }
    CloseFile(file);
    if (UsedView) *UsedView = file.view.active;
    if (Identity) {
        *Identity = file.identity.exists ? file.identity : StatIdentity(ArchivePath);
    }
    if (status != MemberStatus::ok) std::string().swap(Content);
    return status;
}

}  // namespace

MemberStatus ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                        std::string& Content, FileIdentity* Identity) noexcept {
    return ReadMemberAs(ArchivePath, MemberName, Content, Identity, true, nullptr);
}

bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept {
    return ReadMember(ArchivePath, MemberName, Content) == MemberStatus::ok;
}

namespace detail {

MemberStatus ReadMemberVia(const std::string& ArchivePath, std::string_view MemberName,
                           std::string& Content, bool AllowView, bool* UsedView) noexcept {
    return ReadMemberAs(ArchivePath, MemberName, Content, nullptr, AllowView, UsedView);
}

}  // namespace detail

}  // namespace tesvarn
