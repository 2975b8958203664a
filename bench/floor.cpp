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
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kCentralEntry = 46;
constexpr std::size_t kLocalHeader = 30;

std::uint16_t U16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool InflateRaw(const unsigned char* Data, std::size_t Size, std::string& Content) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char*>(Data);
    stream.avail_in = unsigned(Size);
    stream.next_out = reinterpret_cast<unsigned char*>(Content.data());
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
bool ReadFromDescriptor(int fd, std::string_view Member, bool CheckCrc, std::string& Content) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const std::uint64_t fileSize = std::uint64_t(info.st_size);
    if (fileSize < kEndRecord) return false;
    const std::size_t tailSize = fileSize < kTail ? std::size_t(fileSize) : kTail;
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (pread(fd, tail.data(), tailSize, off_t(tailStart)) != ssize_t(tailSize)) return false;

    std::size_t end = tailSize - kEndRecord + 1;
    do {
        --end;
        if (std::memcmp(&tail[end], "PK\5\6", 4) == 0) break;
        if (end == 0) return false;
    } while (true);
    const unsigned char* record = &tail[end];
    const std::uint64_t centralSize = U32(record + 12), centralOffset = U32(record + 16);
    if (centralOffset < tailStart || centralOffset + centralSize > tailStart + end) return false;

    const unsigned char* entry = &tail[centralOffset - tailStart];
    const unsigned char* centralEnd = entry + centralSize;
    while (entry + kCentralEntry <= centralEnd && U32(entry) == 0x02014b50) {
        const std::size_t nameSize = U16(entry + 28);
        const std::size_t entrySize = kCentralEntry + nameSize + U16(entry + 30) + U16(entry + 32);
        const std::string_view name(reinterpret_cast<const char*>(entry + kCentralEntry), nameSize);
        if (!SameNameNoCase(name, Member)) {
            entry += entrySize;
            continue;
        }
        const unsigned method = U16(entry + 10);
        const std::uint32_t crc = U32(entry + 16);
        const std::uint64_t packed = U32(entry + 20), size = U32(entry + 24);
        const std::uint64_t local = U32(entry + 42);
        std::vector<unsigned char> before;
        const unsigned char* header;
        if (local >= tailStart) {
            header = &tail[local - tailStart];
        } else {
            before.resize(kLocalHeader + nameSize + 256 + packed);
            const ssize_t got = pread(fd, before.data(), before.size(), off_t(local));
            if (got < ssize_t(kLocalHeader)) return false;
            before.resize(std::size_t(got));
            header = before.data();
        }
        if (U32(header) != 0x04034b50) return false;
        const std::uint64_t dataAt = local + kLocalHeader + U16(header + 26) + U16(header + 28);
        const unsigned char* data = header + (dataAt - local);
        if (local >= tailStart ? dataAt + packed > fileSize
                               : dataAt - local + packed > before.size())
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
