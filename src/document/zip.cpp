#include "document/zip.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "document/file.h"
#include "document/read.h"
#include "document/readers.h"
#include "scan/scan.h"

namespace tesvarn::detail {

namespace {

// minizip looks for the end records within the last 64 KiB, and in real
// documents the central directory lies there too: one pread of the tail
// serves every read of unzOpen and of the member's lookup.
constexpr std::size_t kTailSize = 64 * 1024;
// Reads before the tail (local headers and member data of larger archives)
// are served from one read-ahead window, so that minizip's many small reads
// cost one pread per window.
constexpr std::size_t kWindowSize = 64 * 1024;
constexpr std::size_t kLocalHeaderSize = 30;
// A local header's extra field may be longer than its central entry's.
constexpr std::size_t kLocalExtraSlack = 256;

// The fields of the ZIP records read here (offsets from the record's start,
// little-endian).
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kEndSize = 22;  // without the comment
constexpr std::size_t kEndEntryCount = 10;
constexpr std::size_t kEndDirectorySize = 12;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEntrySize = 46;  // without name, extra field and comment
constexpr std::size_t kEntryNameLength = 28;
constexpr std::size_t kEntryExtraLength = 30;
constexpr std::size_t kEntryCommentLength = 32;
// The longest name minizip looks up.
constexpr std::size_t kLongestName = 255;

std::size_t ReadAt(ArchiveFile& File, char* Out, std::size_t Length, std::uint64_t Offset) {
    return ReadFileAt(*File.opened, Out, Length, Offset, File.read_failed);
}

// Reads the tail of the open file; none when Head, the file's first bytes
// already read by the caller, is the whole file.
MemberStatus ReadTail(ArchiveFile& File, std::string_view Head) {
    File.size = File.opened->identity.size;
    const std::size_t tail_length =
        static_cast<std::size_t>(std::min<std::uint64_t>(File.size, kTailSize));
    File.tail.data.reset(new (std::nothrow) char[tail_length]);
    if (!File.tail.data) return MemberStatus::kNoMemory;
    File.tail.start = File.size - tail_length;
    if (Head.size() == File.size) {
        if (tail_length > 0) std::memcpy(File.tail.data.get(), Head.data(), tail_length);
        File.tail.length = tail_length;
        return MemberStatus::kOk;
    }
    File.tail.length = ReadAt(File, File.tail.data.get(), tail_length, File.tail.start);
    return MemberStatus::kOk;
}

std::size_t CopyFromSpan(const Span& Span, std::uint64_t Position, char* Out, std::size_t Want) {
    const std::size_t offset = static_cast<std::size_t>(Position - Span.start);
    const std::size_t n = std::min(Want, Span.length - offset);
    std::memcpy(Out, Span.data.get() + offset, n);
    return n;
}

// Reads the read-ahead's worth of bytes from Position on into the window.
bool FillWindow(ArchiveFile& File, std::uint64_t Position) {
    if (!File.window.data) File.window.data.reset(new (std::nothrow) char[kWindowSize]);
    if (!File.window.data) return false;
    File.window.start = Position;
    File.window.length = ReadAt(File, File.window.data.get(), File.read_ahead, Position);
    return File.window.length > 0;
}

// Bytes of the file from Position on, from the tail, the window or the file;
// fewer than Want only at the end of the file or on an error.
std::size_t ReadThrough(ArchiveFile& File, std::uint64_t Position, char* Out, std::size_t Want) {
    std::size_t done = 0;
    while (done < Want) {
        std::size_t n = 0;
        if (File.tail.Holds(Position)) {
            n = CopyFromSpan(File.tail, Position, Out + done, Want - done);
        } else if (File.window.Holds(Position)) {
            n = CopyFromSpan(File.window, Position, Out + done, Want - done);
        } else if (Position >= File.size) {
            break;
        } else if (Want - done >= kWindowSize || !FillWindow(File, Position)) {
            n = ReadAt(File, Out + done, Want - done, Position);
            if (n == 0) break;
        } else {
            continue;
        }
        done += n;
        Position += n;
    }
    return done;
}

uLong ReadFunction(voidpf Opaque, voidpf /*stream*/, void* Buf, uLong Size) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(Opaque);
    const std::size_t done = ReadThrough(file, file.position, static_cast<char*>(Buf), Size);
    file.position += done;
    return static_cast<uLong>(done);
}

// The file is already open: minizip's stream is the archive file itself.
voidpf OpenFunction(voidpf Opaque, const void* /*filename*/, int /*mode*/) {
    return Opaque;
}

uLong WriteFunction(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T TellFunction(voidpf Opaque, voidpf /*stream*/) {
    return static_cast<ArchiveFile*>(Opaque)->position;
}

long SeekFunction(voidpf Opaque, voidpf /*stream*/, ZPOS64_T Offset, int Origin) {
    ArchiveFile& file = *static_cast<ArchiveFile*>(Opaque);
    switch (Origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            file.position = Offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            file.position += Offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            file.position = file.size + Offset;
            return 0;
        default:
            return -1;
    }
}

// The file is closed by whoever opened it.
int CloseFunction(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}

int ErrorFunction(voidpf Opaque, voidpf /*stream*/) {
    return static_cast<ArchiveFile*>(Opaque)->read_failed ? 1 : 0;
}

zlib_filefunc64_def FileFunctions(ArchiveFile& File) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenFunction;
    functions.zread_file = ReadFunction;
    functions.zwrite_file = WriteFunction;
    functions.ztell64_file = TellFunction;
    functions.zseek64_file = SeekFunction;
    functions.zclose_file = CloseFunction;
    functions.zerror_file = ErrorFunction;
    functions.opaque = &File;
    return functions;
}

std::uint32_t U16(const char* P) {
    const auto* b = reinterpret_cast<const unsigned char*>(P);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
}

std::uint32_t U32(const char* P) {
    return U16(P) | U16(P + 2) << 16;
}

// The tail's bytes from file offset Start to End, when it holds them all.
std::string_view TailBytes(const Span& Tail, std::uint64_t Start, std::uint64_t End) {
    if (Start < Tail.start || End < Start || End > Tail.start + Tail.length) return {};
    return std::string_view(Tail.data.get() + (Start - Tail.start),
                            static_cast<std::size_t>(End - Start));
}

// unzLocateFile reads every entry before the wanted one through the I/O
// functions, a few dozen calls each. When the whole directory lies in the
// tail, the wanted entry is found here in the tail's bytes and minizip is
// sent to it with unzGoToFilePos64, whose position is documented as the
// offset in the directory: that of the first entry plus the bytes of the
// entries before. False leaves the lookup to unzLocateFile: an archive with
// ZIP64 end records, a directory not wholly in the tail, an entry count
// other than minizip's, a name with a zero byte before the match (minizip
// compares it cut there), or no match.
bool GoToEntryInTail(unzFile Archive, const ArchiveFile& File, std::string_view Name) {
    const std::string_view tail(File.tail.data.get(), File.tail.length);
    if (tail.size() < kEndSize) return false;
    // minizip takes the end record nearest the end of the file.
    std::size_t end = tail.size() - kEndSize + 1;
    do {
        --end;
    } while (end > 0 && U32(tail.data() + end) != kEndSignature);
    if (U32(tail.data() + end) != kEndSignature) return false;
    if (end >= kZip64LocatorSize &&
        U32(tail.data() + end - kZip64LocatorSize) == kZip64LocatorSignature)
        return false;
    const std::uint64_t end_offset = File.tail.start + end;
    const std::uint64_t directory_size = U32(tail.data() + end + kEndDirectorySize);
    if (directory_size > end_offset) return false;
    const std::uint64_t directory_start = end_offset - directory_size;
    const std::string_view directory = TailBytes(File.tail, directory_start, end_offset);
    if (directory.size() != directory_size) return false;

    unz_global_info64 global;
    unz64_file_pos position;
    if (unzGetGlobalInfo64(Archive, &global) != UNZ_OK ||
        global.number_entry != U16(tail.data() + end + kEndEntryCount) ||
        unzGoToFirstFile(Archive) != UNZ_OK || unzGetFilePos64(Archive, &position) != UNZ_OK)
        return false;
    const ZPOS64_T first = position.pos_in_zip_directory;
    std::size_t at = 0;
    for (std::uint64_t index = 0; index < global.number_entry; ++index) {
        const std::string_view entry = directory.substr(at);
        if (entry.size() < kEntrySize || U32(entry.data()) != kEntrySignature) return false;
        const std::size_t name_length = U16(entry.data() + kEntryNameLength);
        const std::size_t length = kEntrySize + name_length +
                                   U16(entry.data() + kEntryExtraLength) +
                                   U16(entry.data() + kEntryCommentLength);
        if (entry.size() < length) return false;
        const std::string_view stored = entry.substr(kEntrySize, name_length);
        if (stored.find('\0') != std::string_view::npos) return false;
        if (EqualsNoCase(stored, Name)) {
            position.pos_in_zip_directory = first + at;
            position.num_of_file = index;
            return unzGoToFilePos64(Archive, &position) == UNZ_OK;
        }
        at += length;
    }
    return false;
}

// The current entry's information, when its stored name is Name.
bool CurrentEntryIs(unzFile Archive, std::string_view Name, unz_file_info64& Info) {
    char stored[kLongestName + 1];
    return Name.size() <= kLongestName &&
           unzGetCurrentFileInfo64(Archive, &Info, stored, sizeof stored, nullptr, 0, nullptr, 0) ==
               UNZ_OK &&
           Info.size_filename == Name.size() && EqualsNoCase({stored, Name.size()}, Name);
}

// The member located, its information read: the checks made before
// anything is inflated.
MemberStatus CheckEntry(const unz_file_info64& Info, std::string_view Name) {
    // minizip would hand over the raw bytes of any other method.
    if (Info.compression_method != 0 && Info.compression_method != Z_DEFLATED)
        return MemberStatus::kMethod;
    if (Info.flag & 1u) return MemberStatus::kEncrypted;
    if (Info.uncompressed_size > PartCap(Name)) return MemberStatus::kTooLarge;
    return MemberStatus::kOk;
}

// Closes the open member; closing is what checks its CRC-32. Status: the
// read's outcome so far, which a failed close turns into a fault.
MemberStatus CloseMember(ZipReader& Reader, MemberStatus Status) {
    if (!Reader.member_open) return Status;
    Reader.member_open = false;
    Reader.step.reset();
    Reader.file.read_ahead = kWindowSize;
    const int closed = unzCloseCurrentFile(Reader.archive.get());
    if (Status == MemberStatus::kOk && closed == UNZ_CRCERROR) return MemberStatus::kCrc;
    if (Status == MemberStatus::kOk && closed != UNZ_OK) return MemberStatus::kReadError;
    return Status;
}

}  // namespace

void ArchiveCloser::operator()(void* Archive) const noexcept {
    // Closes an open member too.
    unzClose(Archive);
}

MemberStatus OpenZip(ZipReader& Reader, const OpenedFile& File, std::string_view Head) {
    Reader.file.opened = &File;
    Reader.file.read_ahead = kWindowSize;
    const MemberStatus status = ReadTail(Reader.file, Head);
    if (status != MemberStatus::kOk) return status;
    zlib_filefunc64_def functions = FileFunctions(Reader.file);
    Reader.archive.reset(unzOpen2_64("", &functions));
    return Reader.archive ? MemberStatus::kOk : MemberStatus::kNotZip;
}

MemberStatus OpenZipMember(ZipReader& Reader, std::string_view Name, std::uint64_t* Size) {
    CloseMember(Reader, MemberStatus::kOk);
    unzFile archive = Reader.archive.get();
    const std::string name(Name);
    if (name.find('\0') != std::string::npos) return MemberStatus::kNoMember;
    unz_file_info64 info;
    // The name check guards against an entry found where minizip reads
    // something else.
    if (!GoToEntryInTail(archive, Reader.file, name) || !CurrentEntryIs(archive, name, info)) {
        // 2: ASCII letters compared without case.
        if (unzLocateFile(archive, name.c_str(), 2) != UNZ_OK) return MemberStatus::kNoMember;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return MemberStatus::kBadEntry;
    }
    const MemberStatus checked = CheckEntry(info, Name);
    if (checked != MemberStatus::kOk) return checked;
    if (Size) *Size = info.uncompressed_size;
    // What minizip reads next: the member's local header and its data, a
    // few KiB in most documents, where a whole window would read 64 KiB.
    const std::uint64_t next_reads = kLocalHeaderSize + info.size_filename + info.size_file_extra +
                                     kLocalExtraSlack + info.compressed_size;
    Reader.file.read_ahead =
        static_cast<std::size_t>(std::min<std::uint64_t>(next_reads, kWindowSize));
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        Reader.file.read_ahead = kWindowSize;
        return MemberStatus::kOpenMember;
    }
    Reader.member_open = true;
    Reader.announced = info.uncompressed_size;
    Reader.filled = 0;
    // The step buffer is no larger than the member announces, so that a
    // small member costs a small buffer; minizip never delivers more.
    Reader.step_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(Reader.announced, kStreamStep));
    Reader.step.reset(new (std::nothrow) char[std::max<std::size_t>(Reader.step_size, 1)]);
    if (!Reader.step) return CloseMember(Reader, MemberStatus::kNoMemory);
    return MemberStatus::kOk;
}

MemberStatus ReadZipStep(ZipReader& Reader, std::string_view& Step) {
    Step = {};
    if (!Reader.member_open) return MemberStatus::kOk;
    if (Reader.filled == Reader.announced) return CloseMember(Reader, MemberStatus::kOk);
    const auto want = static_cast<unsigned>(
        std::min<std::uint64_t>(Reader.step_size, Reader.announced - Reader.filled));
    const int got = unzReadCurrentFile(Reader.archive.get(), Reader.step.get(), want);
    if (got < 0) return CloseMember(Reader, MemberStatus::kReadError);
    if (got == 0) return CloseMember(Reader, MemberStatus::kSizeMismatch);
    Reader.filled += static_cast<unsigned>(got);
    Step = std::string_view(Reader.step.get(), static_cast<std::size_t>(got));
    return MemberStatus::kOk;
}

}  // namespace tesvarn::detail
