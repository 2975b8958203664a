#include "zip_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fixture {

namespace {

// Appends the low 16 bits, low byte first as ZIP stores numbers: 0x5421 becomes 21 54. Higher bits
// are dropped, so callers keep lengths and counts within 65,535.
void Put16(std::string& Out, std::uint32_t Value) {
    Out.push_back(static_cast<char>(Value & 0xFF));
    Out.push_back(static_cast<char>((Value >> 8) & 0xFF));
}

// Low half first, which together with Put16 gives four little-endian bytes on a host of any byte
// order.
void Put32(std::string& Out, std::uint32_t Value) {
    Put16(Out, Value & 0xFFFF);
    Put16(Out, Value >> 16);
}

void Put64(std::string& Out, std::uint64_t Value) {
    Put32(Out, static_cast<std::uint32_t>(Value & 0xFFFFFFFFu));
    Put32(Out, static_cast<std::uint32_t>(Value >> 32));
}

// Compresses in a single deflate call, which works because the output buffer is sized for the
// worst case beforehand.
std::string RawDeflate(std::string_view Data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream with a 32 KiB window; ZIP members carry no
    // zlib header or trailer.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(Data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    stream.avail_in = static_cast<uInt>(Data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // The result is kept and checked only after deflateEnd, so the stream's memory is released on
    // the failure path too.
    int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    // deflateEnd frees the internal state but leaves total_out readable; the resize cuts the
    // unused rest of the buffer.
    out.resize(stream.total_out);
    return out;
}

std::uint32_t Crc32(std::string_view Data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

// Hours sit from bit 11 up: 12 << 11 is 0x6000. A fixed time keeps the headers the same from run
// to run.
constexpr std::uint16_t kDosTime = 0x6000;  // 12:00:00
// Years since 1980 from bit 9, month from bit 5, then the day: 42 << 9 | 1 << 5 | 1 is 0x5421.
constexpr std::uint16_t kDosDate = 0x5421;  // 2022-01-01

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& Entries, const ZipLayout& Layout) {
    std::string archive, directory;
    for (const ZipEntry& entry : Entries) {
        // Explicit stored bytes win over everything, even the method; otherwise only method 8
        // compresses.
        const std::string stored = entry.stored        ? *entry.stored
                                   : entry.method == 8 ? RawDeflate(entry.data)
                                                       : entry.data;
        // Taken over data, not over the stored bytes, so an entry that supplies its own stored
        // bytes normally sets crc and uncompressed_size as well.
        const std::uint32_t crc = entry.crc.value_or(Crc32(entry.data));
        const std::uint64_t size = entry.uncompressed_size.value_or(entry.data.size());
        const std::uint64_t compressed = stored.size();
        const std::uint16_t flags = entry.flags | (entry.data_descriptor ? 0x0008 : 0);
        // Must be read before the local header is appended: the directory record points at that
        // header's first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
        std::string extra;
        // The ZIP64 extra field: id 1, then 16 bytes of payload, the uncompressed size before the
        // compressed one. The same bytes follow the name in both headers.
        if (entry.zip64) {
            Put16(extra, 0x0001);
            Put16(extra, 16);
            Put64(extra, size);
            Put64(extra, compressed);
        }
        const std::uint32_t size32 = entry.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
        const std::uint32_t compressed32 =
            entry.zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(compressed);

        Put32(archive, 0x04034b50);
        // Version needed to extract: 4.5 for ZIP64, otherwise 2.0.
        Put16(archive, entry.zip64 ? 45 : 20);
        Put16(archive, flags);
        // Only the local header takes local_method; the directory keeps method, so the two can be
        // made to disagree.
        Put16(archive, entry.local_method.value_or(entry.method));
        Put16(archive, kDosTime);
        Put16(archive, kDosDate);
        Put32(archive, entry.data_descriptor ? 0 : crc);
        Put32(archive, entry.data_descriptor ? 0 : compressed32);
        Put32(archive, entry.data_descriptor ? 0 : size32);
        Put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        Put16(archive, static_cast<std::uint32_t>(extra.size()));
        archive += entry.name;
        archive += extra;
        archive += stored;
        // The descriptor follows the data and supplies what the local header left at zero. The
        // directory record holds the CRC and sizes in either case.
        if (entry.data_descriptor) {
            Put32(archive, 0x08074b50);
            Put32(archive, crc);
            Put32(archive, compressed32);
            Put32(archive, size32);
        }

        Put32(directory, 0x02014b50);
        Put16(directory, 0x031E);  // made by Unix, 3.0
        Put16(directory, entry.zip64 ? 45 : 20);
        Put16(directory, flags);
        Put16(directory, entry.method);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, crc);
        Put32(directory, compressed32);
        Put32(directory, size32);
        Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        Put16(directory, static_cast<std::uint32_t>(extra.size()));
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, offset);
        directory += entry.name;
        directory += extra;
    }
    // Both the offset here and record_offset below are read just before their structure is
    // appended.
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    const bool zip64_end = Layout.zip64_end || Entries.size() > 0xFFFF;
    if (zip64_end) {
        const std::uint64_t record_offset = archive.size();
        Put32(archive, 0x06064b50);
        // Counts what follows this field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
        Put64(archive, 44);  // size of the rest of the record
        Put16(archive, 45);
        Put16(archive, 45);
        Put32(archive, 0);  // this disk
        Put32(archive, 0);  // disk of the directory
        Put64(archive, Entries.size());
        Put64(archive, Entries.size());
        Put64(archive, directory.size());
        Put64(archive, directory_offset);
        // The locator sits directly before the ordinary end record, where a reader looks for it,
        // and leads back to the ZIP64 record.
        Put32(archive, 0x07064b50);
        Put32(archive, 0);  // disk of the ZIP64 end record
        Put64(archive, record_offset);
        Put32(archive, 1);  // disks
    }
    // 0xFFFF sends the reader to the ZIP64 record for the real count. The directory's size and
    // offset below keep their plain 32-bit values.
    const std::uint32_t count = zip64_end ? 0xFFFF : static_cast<std::uint32_t>(Entries.size());
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, count);
    Put16(archive, count);
    Put32(archive, static_cast<std::uint32_t>(directory.size()));
    Put32(archive, directory_offset);
    Put16(archive, static_cast<std::uint32_t>(Layout.comment.size()));
    archive += Layout.comment;
    return archive;
}

ZipEntry ZeroBomb(std::string Name, std::uint64_t InflatedMiB, std::uint64_t Announced) {
    const std::string zeros(1 << 20, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string block(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    deflateEnd(&stream);

    ZipEntry entry;
    entry.name = std::move(Name);
    entry.uncompressed_size = Announced;
    entry.stored.emplace();
    entry.stored->reserve(static_cast<std::size_t>(block.size() * InflatedMiB + 2));
    uLong crc = 0;
    const uLong block_crc =
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    for (std::uint64_t i = 0; i < InflatedMiB; ++i) {
        *entry.stored += block;
        crc = crc32_combine(crc, block_crc, 1 << 20);
    }
    *entry.stored += std::string("\x03\x00", 2);  // an empty last block
    entry.crc = static_cast<std::uint32_t>(crc);
    return entry;
}

std::string MetaXml(std::string_view Inner) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\"><office:meta>";
    // Inserted without escaping, so Inner can hold elements, or malformed XML if a test wants it.
    text += Inner;
    text += "</office:meta></office:document-meta>";
    return text;
}

// The mimetype entry comes first and uncompressed, so its text starts at byte 38, after a 30-byte
// header and the 8-byte name.
std::string Document(std::string_view Inner) {
    return BuildZip({
        {"mimetype", "application/vnd.oasis.opendocument.text", 0},
        {"meta.xml", MetaXml(Inner)},
    });
}

const std::string& TempDir() {
    // Never destroyed: the exit handler that removes the folder still needs it.
    static const std::string* dir = [] {
        namespace fs = std::filesystem;
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path folder =
                fs::temp_directory_path() / ("tesvarn-test-" + std::to_string(random()));
            // create_directory is false for a folder that is already there.
            std::error_code error;
            // A failure of another kind also returns false and moves on to the next random name;
            // after 100 attempts the function throws.
            if (!fs::create_directory(folder, error)) continue;
            auto* made = new std::string(folder.u8string());
            // Registered only once the folder exists. The handler needs no capture because dir is
            // static, and it has been set by the time the process exits.
            std::atexit([] {
                std::error_code ignored;
                fs::remove_all(fs::u8path(*dir), ignored);
            });
            return made;
        }
        throw std::runtime_error("cannot make a temporary folder");
    }();
    return *dir;
}

// Paths are UTF-8 everywhere in the tests, as in the plugin.
std::string WriteTemp(const std::string& Name, std::string_view Bytes) {
    // Name may contain subfolders, which are created next, but must be relative: joining an
    // absolute path would discard TempDir().
    std::filesystem::path path = std::filesystem::u8path(TempDir()) / std::filesystem::u8path(Name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Closing before the check makes a failure to flush the last buffered bytes show in the stream
    // state.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.u8string());
    return path.u8string();
}

std::string ReadFile(const std::string& Path) {
    std::ifstream in(std::filesystem::u8path(Path), std::ios::binary);
    // An unreadable file and an empty one give the same result, so a test that must tell them
    // apart has to check existence itself.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// FILETIME counts 100 ns from 1601, 11644473600 s before 1970.
std::int64_t WriteTimeOf(std::int64_t Seconds, long Nanoseconds) {
    // Nanoseconds below a whole 100 are cut off: 1 s and 250 ns give 116444736010000002.
    return (Seconds + 11644473600) * 10'000'000 + Nanoseconds / 100;
}

bool SetWriteTime(const std::string& Path, std::int64_t Seconds, long Nanoseconds) {
    // Asks only for the right to change attributes and shares all access, so the file may be open
    // elsewhere. Backup semantics let the call open folders as well.
    const HANDLE file = CreateFileW(std::filesystem::u8path(Path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const auto units = static_cast<std::uint64_t>(WriteTimeOf(Seconds, Nanoseconds));
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(units);
    time.dwHighDateTime = static_cast<DWORD>(units >> 32);
    // The null arguments leave the creation and access times as they are.
    const bool set = SetFileTime(file, nullptr, nullptr, &time) != 0;
    CloseHandle(file);
    return set;
}
#else
// Plain nanoseconds since 1970: 1 s and 250 ns give 1000000250.
std::int64_t WriteTimeOf(std::int64_t Seconds, long Nanoseconds) {
    return Seconds * 1'000'000'000 + Nanoseconds;
}

bool SetWriteTime(const std::string& Path, std::int64_t Seconds, long Nanoseconds) {
    // The first element is the access time, left alone by UTIME_OMIT; the second is the write
    // time.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(Seconds), Nanoseconds}};
    return utimensat(AT_FDCWD, Path.c_str(), times, 0) == 0;
}
#endif

}  // namespace fixture
