#include "document/zip_member.h"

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

struct Span {
    std::unique_ptr<char[]> data;
    std::uint64_t start = 0;
    std::size_t length = 0;

    bool Holds(std::uint64_t position) const {
        return position >= start && position - start < length;
    }
};

// The state of one ReadMember call, handed to minizip's I/O hooks through
// their opaque pointer.
struct ArchiveFile {
    int fd = -1;
    MemberStatus open_status = MemberStatus::open_failed;
    bool opened = false;
    FileIdentity identity;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    bool read_failed = false;
    Span tail;
    Span window;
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

voidpf OpenHook(voidpf opaque, const void* filename, int /*mode*/) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(opaque);
    file.opened = true;
    file.fd = open(static_cast<const char*>(filename), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        file.open_status = MemberStatus::open_failed;
        return nullptr;
    }
    struct stat st;
    if (fstat(file.fd, &st) != 0) {
        file.open_status = MemberStatus::open_failed;
        CloseFile(file);
        return nullptr;
    }
    file.identity = IdentityOf(st);
    if (!S_ISREG(st.st_mode)) {
        file.open_status = MemberStatus::not_regular;
        CloseFile(file);
        return nullptr;
    }
    file.size = static_cast<std::uint64_t>(st.st_size);
    std::size_t tail_length =
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size, kTailSize));
    // No exception may cross minizip's C frames.
    file.tail.data.reset(new (std::nothrow) char[tail_length + 1]);
    if (!file.tail.data) {
        file.open_status = MemberStatus::no_memory;
        CloseFile(file);
        return nullptr;
    }
    file.tail.start = file.size - tail_length;
    file.tail.length = ReadAt(file, file.tail.data.get(), tail_length, file.tail.start);
    file.open_status = MemberStatus::ok;
    return &file;
}

std::size_t CopyFromSpan(const Span& span, std::uint64_t position, char* out, std::size_t want) {
    std::size_t offset = static_cast<std::size_t>(position - span.start);
    std::size_t n = std::min(want, span.length - offset);
    std::memcpy(out, span.data.get() + offset, n);
    return n;
}

// Reads that do not lie wholly inside the tail: the window, or the file.
__attribute__((noinline)) uLong ReadBeyondTail(ArchiveFile& file, char* out, uLong size) {
    std::size_t want = size;
    std::size_t done = 0;
    while (done < want) {
        std::size_t n = 0;
        if (file.tail.Holds(file.position)) {
            n = CopyFromSpan(file.tail, file.position, out + done, want - done);
        } else if (file.window.Holds(file.position)) {
            n = CopyFromSpan(file.window, file.position, out + done, want - done);
        } else if (file.position >= file.size) {
            break;
        } else {
            if (!file.window.data && want - done < kWindowSize)
                file.window.data.reset(new (std::nothrow) char[kWindowSize]);
            if (want - done >= kWindowSize || !file.window.data) {
                n = ReadAt(file, out + done, want - done, file.position);
            } else {
                std::size_t length = static_cast<std::size_t>(
                    std::min<std::uint64_t>(kWindowSize, file.size - file.position));
                file.window.start = file.position;
                file.window.length = ReadAt(file, file.window.data.get(), length, file.position);
                if (file.window.length == 0) break;
                continue;
            }
            if (n == 0) break;
        }
        done += n;
        file.position += n;
    }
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
            file.position = file.size + offset;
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

MemberStatus ReadMember(const std::string& ArchivePath, std::string_view MemberName,
                        std::string& Content, FileIdentity* Identity) noexcept {
    Content.clear();
    ArchiveFile file;
    MemberStatus status = MemberStatus::open_failed;
    if (ArchivePath.find('\0') == std::string::npos) {
        zlib_filefunc64_def hooks{};
        hooks.zopen64_file = OpenHook;
        hooks.zread_file = ReadHook;
        hooks.zwrite_file = WriteHook;
        hooks.ztell64_file = TellHook;
        hooks.zseek64_file = SeekHook;
        hooks.zclose_file = CloseHook;
        hooks.zerror_file = ErrorHook;
        hooks.opaque = &file;
        unzFile archive = unzOpen2_64(ArchivePath.c_str(), &hooks);
        if (!archive) {
            status = file.opened && file.open_status != MemberStatus::ok ? file.open_status
                                                                         : MemberStatus::not_zip;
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
        CloseFile(file);
    }
    if (Identity) {
        *Identity = file.identity.exists ? file.identity : StatIdentity(ArchivePath);
    }
    if (status != MemberStatus::ok) std::string().swap(Content);
    return status;
}

bool ReadZipMember(const std::string& ArchivePath, std::string_view MemberName,
                   std::string& Content) noexcept {
    return ReadMember(ArchivePath, MemberName, Content) == MemberStatus::ok;
}

}  // namespace tesvarn
