/*
 * Finds one member of a ZIP archive by parsing the format directly, with a minizip route beside it
 * for comparison. A read goes from the end of the file inwards: the last bytes are loaded once,
 * the end record is sought in them, it leads to the central directory, and the matching entry
 * leads to the member's local header and data. The caller's string is sized from the directory
 * entry before any data is copied or inflated into it. The public functions own the descriptor or
 * archive handle, close it on each path once it is open, and leave the string empty on failure.
 */
#include "floor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bench {

namespace {

constexpr std::size_t kTail = 64 * 1024;
// These three are the sizes of the fixed parts of the records; names, extra fields and comments
// follow them and are added from the lengths stored inside.
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kCentralEntry = 46;
constexpr std::size_t kLocalHeader = 30;

std::uint16_t U16(const unsigned char* P) {
    // Little-endian whatever the host's order and alignment: bytes 0x34 0x12 give 0x1234.
    return std::uint16_t(P[0] | P[1] << 8);
}
std::uint32_t U32(const unsigned char* P) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 |
           std::uint32_t(P[3]) << 24;
}

bool SameNameNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        char x = A[i], y = B[i];
        // Adding 32 turns 'A' (65) into 'a' (97). Bytes outside A to Z, UTF-8 ones included, must
        // match exactly, and the locale plays no part.
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool InflateRaw(const unsigned char* Data, std::size_t Size, std::string& Content) {
    z_stream stream{};
    // Negative window bits select raw deflate, as ZIP stores it, without the zlib header and
    // checksum that inflate would otherwise expect.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char*>(Data);
    stream.avail_in = unsigned(Size);
    stream.next_out = reinterpret_cast<unsigned char*>(Content.data());
    // The output limit is the size Content already has, so the caller must size it first; inflate
    // cannot write beyond it.
    stream.avail_out = unsigned(Content.size());
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR;
}

bool CrcMatches(const std::string& Content, std::uint32_t Expected) {
    return crc32(0, reinterpret_cast<const Bytef*>(Content.data()), uInt(Content.size())) ==
           Expected;
}

// Everything after the open descriptor; the caller closes it.
bool ReadFromDescriptor(int Fd, std::string_view Member, bool CheckCrc, std::string& Content) {
    struct stat info;
    if (fstat(Fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::uint64_t file_size = std::uint64_t(info.st_size);
    if (file_size < kEndRecord) return false;
    const std::size_t tail_size = file_size < kTail ? std::size_t(file_size) : kTail;
    const std::uint64_t tail_start = file_size - tail_size;
    std::vector<unsigned char> tail(tail_size);
    if (pread(Fd, tail.data(), tail_size, off_t(tail_start)) != ssize_t(tail_size)) return false;

    // One past the last place where a whole end record fits, because the loop steps back before it
    // looks. A tail of exactly 22 bytes starts at 1 and tests only position 0.
    std::size_t end = tail_size - kEndRecord + 1;
    do {
        --end;
        if (std::memcmp(&tail[end], "PK\5\6", 4) == 0) break;
        if (end == 0) return false;
    } while (true);
    const unsigned char* record = &tail[end];
    const std::uint64_t central_size = U32(record + 12), central_offset = U32(record + 16);
    // The directory must lie wholly inside the tail and end no later than the end record; an
    // archive whose directory starts earlier is refused. The sum is 64-bit, so two 32-bit fields
    // cannot wrap it.
    if (central_offset < tail_start || central_offset + central_size > tail_start + end)
        return false;

    const unsigned char* entry = &tail[central_offset - tail_start];
    const unsigned char* central_end = entry + central_size;
    while (entry + kCentralEntry <= central_end && U32(entry) == 0x02014b50) {
        const std::size_t name_size = U16(entry + 28);
        // The step to the next entry: for "meta.xml" with no extra field and no comment, 46 + 8 =
        // 54 bytes.
        const std::size_t entry_size =
            kCentralEntry + name_size + U16(entry + 30) + U16(entry + 32);
        const std::string_view name(reinterpret_cast<const char*>(entry + kCentralEntry),
                                    name_size);
        if (!SameNameNoCase(name, Member)) {
            entry += entry_size;
            continue;
        }
        const unsigned method = U16(entry + 10);
        const std::uint32_t crc = U32(entry + 16);
        const std::uint64_t packed = U32(entry + 20), size = U32(entry + 24);
        const std::uint64_t local = U32(entry + 42);
        std::vector<unsigned char> before;
        const unsigned char* header;
        if (local >= tail_start) {
            header = &tail[local - tail_start];
        } else {
            // The local extra field's length is unknown until the header is read, so 256 spare
            // bytes are requested with the data. A shorter read is accepted here and measured
            // against the real lengths below.
            before.resize(kLocalHeader + name_size + 256 + packed);
            const ssize_t got = pread(Fd, before.data(), before.size(), off_t(local));
            if (got < ssize_t(kLocalHeader)) return false;
            before.resize(std::size_t(got));
            header = before.data();
        }
        if (U32(header) != 0x04034b50) return false;
        // The local header's own name and extra lengths count here, since its extra field may
        // differ in size from the directory's.
        const std::uint64_t data_at = local + kLocalHeader + U16(header + 26) + U16(header + 28);
        const unsigned char* data = header + (data_at - local);
        // The tail ends where the file does, so the file size bounds data in it; data read
        // separately is bounded by the bytes received.
        if (local >= tail_start ? data_at + packed > file_size
                                : data_at - local + packed > before.size())
            return false;
        Content.assign(std::size_t(size), '\0');
        if (method == 0) {
            std::memcpy(Content.data(), data, std::size_t(packed < size ? packed : size));
        } else if (method != 8 || !InflateRaw(data, std::size_t(packed), Content)) {
            return false;
        }
        return !CheckCrc || CrcMatches(Content, crc);
    }
    return false;
}

}  // namespace

bool FloorReadMeta(const char* Path, std::string& Content, bool CheckCrc) {
    return FloorReadMember(Path, "meta.xml", CheckCrc, Content);
}

bool FloorReadMember(const char* Path, std::string_view Member, bool CheckCrc,
                     std::string& Content) {
    Content.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the regular
    // file test then refuses it.
    const int fd = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ReadFromDescriptor(fd, Member, CheckCrc, Content);
    close(fd);
    if (!ok) Content.clear();
    return ok;
}

bool StockReadMeta(const char* Path, std::string& Content) {
    Content.clear();
    unzFile archive = unzOpen(Path);
    if (archive == nullptr) return false;
    bool ok = false;
    unz_file_info info;
    // The value 2 asks minizip to ignore case. The order matters: the later calls act on the entry
    // that the first one made current.
    if (unzLocateFile(archive, "meta.xml", 2) == UNZ_OK &&
        unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(archive) == UNZ_OK) {
        Content.assign(info.uncompressed_size, '\0');
        ok = unzReadCurrentFile(archive, Content.data(), unsigned(Content.size())) >= 0;
        unzCloseCurrentFile(archive);
    }
    unzClose(archive);
    if (!ok) Content.clear();
    return ok;
}

}  // namespace bench
