// The tests' one ZIP writer: archives built byte by byte, so that every field
// of the headers can be set to what a broken or hostile file would hold,
// deflate bombs and ZIP64 records included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct ZipEntry {
    std::string name;
    std::string data;          // the uncompressed bytes
    std::uint16_t method = 8;  // 0 stored, 8 deflated; any other: data stored raw under it
    std::uint16_t flags = 0;   // general-purpose bits (bit 0: encrypted)
    std::optional<std::uint32_t> crc{};                // default: the real CRC-32
    std::optional<std::uint64_t> uncompressed_size{};  // default: data.size(), in both headers
    std::optional<std::uint16_t> local_method{};       // default: method
    bool data_descriptor = false;  // bit 3: zero CRC and sizes in the local header
    bool zip64 = false;            // both sizes in a ZIP64 extra field, 0xFFFFFFFF in the headers
    std::optional<std::string> stored{};  // the member's bytes as stored, in place of data's
};

struct ZipLayout {
    std::string comment;     // after the end record
    bool zip64_end = false;  // ZIP64 end record and locator; always so above 65,535 entries
};

// The bytes of an archive holding the entries in order, with its central
// directory and end record.
std::string BuildZip(const std::vector<ZipEntry>& Entries, const ZipLayout& Layout = {});

// A deflated member that inflates to InflatedMiB MiB of zeros while its
// headers announce Announced bytes: one flushed deflate block of a MiB of
// zeros, repeated, so that gigabytes take a few MB.
ZipEntry ZeroBomb(std::string Name, std::uint64_t InflatedMiB, std::uint64_t Announced);

// A meta.xml as office suites write it, with Inner inside <office:meta>.
std::string MetaXml(std::string_view Inner);

// A document archive: mimetype, then meta.xml holding MetaXml(Inner).
std::string Document(std::string_view Inner);

// A fresh folder for this test process, removed at exit.
const std::string& TempDir();

// Writes Bytes to TempDir()/Name and returns the full path.
std::string WriteTemp(const std::string& Name, std::string_view Bytes);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& Path);

// Sets the file's last write time (its access time stays); the value its
// FileIdentity then holds, in the system's units.
bool SetWriteTime(const std::string& Path, std::int64_t Seconds, long Nanoseconds);
std::int64_t WriteTimeOf(std::int64_t Seconds, long Nanoseconds);

}  // namespace fixture
