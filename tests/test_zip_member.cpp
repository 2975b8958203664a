#include <gtest/gtest.h>
#include <minizip/unzip.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "allocations.h"
#include "document/file.h"
#include "document/read.h"
#include "document/zip.h"
#include "file_calls.h"
#include "zip_fixture.h"

namespace {

// The largest single allocation made while tracking: proves that an
// announced size alone never makes the reader allocate.
allocations::Hooks& allocation = allocations::hooks;

using fixture::BuildZip;
using fixture::WriteTemp;
using fixture::ZipEntry;
using tesvarn::MemberStatus;

// Noise that depends on Seed alone, so that a member has the same bytes whenever it is built. The
// state wraps at 32 bits, and the top byte is used because the low bits of such a generator repeat
// after short periods.
std::string Filler(std::size_t Size, unsigned Seed) {
    std::string text;
    text.reserve(Size);
    std::uint32_t state = Seed * 2654435761u + 1;
    while (text.size() < Size) {
        state = state * 1664525u + 1013904223u;
        text.push_back(static_cast<char>(state >> 24));
    }
    return text;
}

// Repetitive text that deflates well, unlike Filler's. The final resize cuts it to exactly Size
// bytes, so the last element may be incomplete.
std::string Markup(std::size_t Size) {
    std::string text;
    for (int i = 0; text.size() < Size; ++i)
        text += "<meta:keyword>word " + std::to_string(i) + "</meta:keyword>\n";
    text.resize(Size);
    return text;
}

std::uint32_t Get32(const std::string& Bytes, std::size_t At) {
    // ZIP stores numbers low byte first. Each byte is made unsigned before it is widened, since a
    // negative char would fill the upper bits with ones. The four bytes from At on must exist.
    return std::uint32_t(std::uint8_t(Bytes[At])) |
           std::uint32_t(std::uint8_t(Bytes[At + 1])) << 8 |
           std::uint32_t(std::uint8_t(Bytes[At + 2])) << 16 |
           std::uint32_t(std::uint8_t(Bytes[At + 3])) << 24;
}

// Works on a copy and returns it, so one archive can serve several cases and calls can be nested
// to patch two fields.
std::string Set16(std::string Bytes, std::size_t At, std::uint16_t Value) {
    Bytes[At] = char(Value & 0xFF);
    Bytes[At + 1] = char(Value >> 8);
    return Bytes;
}

std::string Set32(std::string Bytes, std::size_t At, std::uint32_t Value) {
    Bytes = Set16(Bytes, At, std::uint16_t(Value & 0xFFFF));
    // The high half goes two bytes further on, as in the little-endian order that Get32 reads.
    return Set16(Bytes, At + 2, std::uint16_t(Value >> 16));
}

// Where the central entry of the member named Name starts (BuildZip's
// archives: no extra fields, no comments, no comment after the end record).
std::size_t EntryOf(const std::string& Archive, const std::string& Name) {
    // The end record is 22 bytes long without a comment and holds the directory's offset at byte
    // 16, which is 6 bytes before the end of the archive.
    std::size_t at = Get32(Archive, Archive.size() - 6);
    // The fixed part of a central entry takes 46 bytes, the name follows, and its length is at
    // byte 28. An entry for "mimetype" is therefore stepped over by 46 + 8 = 54 bytes. Name must
    // be in the archive, because the loop does not test for the directory's end, and a longer name
    // that begins with it matches too.
    while (Archive.compare(at + 46, Name.size(), Name) != 0)
        at += static_cast<std::size_t>(46 + std::uint8_t(Archive[at + 28]) +
                                       256 * std::uint8_t(Archive[at + 29]));
    return at;
}

// The archive with its member data overwritten by bytes that are no valid
// deflate stream (block type 3).
std::string CorruptFirstMemberData(std::string Archive, std::size_t NameLength) {
    // A local header takes 30 bytes and the name follows, so with "meta.xml" the bytes 38 to 41
    // are overwritten. The headers stay intact: the member still opens, and only inflating it
    // fails.
    for (std::size_t i = 30 + NameLength; i < 30 + NameLength + 4; ++i) Archive[i] = '\xFF';
    return Archive;
}

const std::string kMeta = fixture::MetaXml("<dc:title>Hello</dc:title>");

// meta.xml first, then a stored member that makes the archive Size bytes.
std::string ArchiveOfSize(std::size_t Size) {
    // A stored member adds exactly its own length, so the archive with an empty pad tells how much
    // filler is missing. Size must not be below that, or the unsigned subtraction in the next line
    // wraps.
    const std::size_t bare = BuildZip({{"meta.xml", kMeta, 0}, {"pad", "", 0}}).size();
    return BuildZip({{"meta.xml", kMeta, 0}, {"pad", Filler(Size - bare, 8), 0}});
}

std::string ManyMembers(int Count) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < Count; ++i)
        entries.push_back({"Pictures/" + std::to_string(i) + ".txt", Filler(40, unsigned(i)), 0});
    // Put last, so that a search has to walk past all Count others to reach it.
    entries.push_back({"meta.xml", kMeta});
    return BuildZip(entries);
}

ZipEntry Zip64Entry(std::string Name, std::string Data, std::uint64_t Announced) {
    ZipEntry entry{std::move(Name), std::move(Data)};
    entry.zip64 = true;
    // Only the announced size changes. The data stays as short as it was, so a size beyond 32 bits
    // needs no file of that length.
    entry.uncompressed_size = Announced;
    return entry;
}

// A case that fails leaves content empty, and the tests compare it all the same: a reader must
// hand back an empty string along with its error, not part of a member.
struct ArchiveCase {
    const char* description;
    std::string archive;
    std::string member;
    MemberStatus expected;
    std::string content;  // when expected is ok
};

std::vector<ArchiveCase> ArchiveCases() {
    const std::string markup40k = Markup(40 * 1024);
    const std::string big100k = Filler(100 * 1024, 7);
    const std::string plain = fixture::Document("<dc:title>Hello</dc:title>");
    const std::string two = BuildZip({{"mimetype", "application/x", 0}, {"meta.xml", kMeta}});
    fixture::ZipLayout long_comment;
    long_comment.comment = std::string(60000, 'c');
    fixture::ZipLayout zip64_end;
    zip64_end.zip64_end = true;
    return {
        // Names and where the member lies.
        {"stored member", BuildZip({{"meta.xml", kMeta, 0}}), "meta.xml", MemberStatus::kOk, kMeta},
        {"deflated member", two, "meta.xml", MemberStatus::kOk, kMeta},
        {"META.XML in capitals", BuildZip({{"META.XML", kMeta}}), "meta.xml", MemberStatus::kOk,
         kMeta},
        {"first match in directory order wins",
         BuildZip({{"Meta.Xml", "first"}, {"meta.xml", "second"}}), "meta.xml", MemberStatus::kOk,
         "first"},
        {"only Meta/meta.xml", BuildZip({{"Meta/meta.xml", kMeta}}), "meta.xml",
         MemberStatus::kNoMember, ""},
        {"no such member", plain, "content.xml", MemberStatus::kNoMember, ""},
        {"stored name cut at its zero byte", BuildZip({{std::string("meta.xml\0junk", 13), kMeta}}),
         "meta.xml", MemberStatus::kOk, kMeta},
        {"stored name cut at its zero byte, before the exact one",
         BuildZip({{std::string("meta.xml\0a", 10), "cut"}, {"meta.xml", "exact"}}), "meta.xml",
         MemberStatus::kOk, "cut"},
        {"stored name of 300 bytes is not meta.xml",
         BuildZip({{"meta.xml" + std::string(292, 'x'), "long"}, {"meta.xml", kMeta}}), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"wanted name of 256 bytes", plain, std::string(256, 'm'), MemberStatus::kNoMember, ""},
        {"wanted member after 2000 others", ManyMembers(2000), "meta.xml", MemberStatus::kOk,
         kMeta},
        {"empty stored member", BuildZip({{"meta.xml", "", 0}}), "meta.xml", MemberStatus::kOk, ""},
        {"empty deflated member", BuildZip({{"meta.xml", ""}}), "meta.xml", MemberStatus::kOk, ""},
        {"40 KiB stored", BuildZip({{"meta.xml", markup40k, 0}}), "meta.xml", MemberStatus::kOk,
         markup40k},
        {"40 KiB deflated", BuildZip({{"meta.xml", markup40k}}), "meta.xml", MemberStatus::kOk,
         markup40k},
        {"sizes in a data descriptor",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, {}, {}, /*data_descriptor=*/true}}), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"archive of 64 KiB, the tail exactly", ArchiveOfSize(64 * 1024), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"local header one byte before the tail", ArchiveOfSize(64 * 1024 + 1), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"member before the tail of a large archive",
         BuildZip({{"meta.xml", kMeta}, {"Pictures/a.png", Filler(300 * 1024, 1), 0}}), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"100 KiB member across the tail boundary",
         BuildZip({{"mimetype", Filler(90 * 1024, 2), 0}, {"data.bin", big100k, 0}}), "data.bin",
         MemberStatus::kOk, big100k},
        {"data prepended (self-extractor)", Filler(70 * 1024, 6) + plain, "meta.xml",
         MemberStatus::kOk, kMeta},
        {"long archive comment",
         BuildZip({{"meta.xml", kMeta}, {"a.bin", Filler(80 * 1024, 3), 0}}, long_comment),
         "meta.xml", MemberStatus::kOk, kMeta},
        {"end record followed by junk", plain + "junk", "meta.xml", MemberStatus::kOk, kMeta},
        {"comment longer than what follows the end record", Set16(plain, plain.size() - 2, 1),
         "meta.xml", MemberStatus::kOk, kMeta},
        // ZIP64.
        {"ZIP64 end records", BuildZip({{"mimetype", "x", 0}, {"meta.xml", kMeta}}, zip64_end),
         "meta.xml", MemberStatus::kOk, kMeta},
        // Too large whether minizip takes the 64-bit size or (as Debian 12's
        // does) the 0xFFFFFFFF of the header; cut to 32 bits it would be 100.
        {"ZIP64 size of 4 GiB and 100 bytes",
         BuildZip({Zip64Entry("meta.xml", kMeta, (std::uint64_t{1} << 32) + 100)}), "meta.xml",
         MemberStatus::kTooLarge, ""},
        {"ZIP64 locator signature in a member near the end",
         BuildZip({{"meta.xml", kMeta}, {"settings.xml", "xx PK\x06\x07 xx", 0}}), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"ZIP64 locator signature in the wanted member, far from the end",
         BuildZip({{"meta.xml", "<x>PK\x06\x07</x>", 0}, {"a.bin", Filler(100 * 1024, 5), 0}}),
         "meta.xml", MemberStatus::kOk, "<x>PK\x06\x07</x>"},
        // Not an archive, or a broken one.
        {"text file", "just some text, no archive", "meta.xml", MemberStatus::kNotZip, ""},
        {"empty file", "", "meta.xml", MemberStatus::kNotZip, ""},
        // minizip takes an end record found at offset 0 for "not found".
        {"nothing but an end record", BuildZip({}), "meta.xml", MemberStatus::kNotZip, ""},
        {"truncated archive", BuildZip({{"meta.xml", markup40k, 0}}).substr(0, 20 * 1024),
         "meta.xml", MemberStatus::kNotZip, ""},
        {"end record of another disk", Set16(plain, plain.size() - 18, 1), "meta.xml",
         MemberStatus::kNotZip, ""},
        {"entry counts disagree", Set16(plain, plain.size() - 14, 1), "meta.xml",
         MemberStatus::kNotZip, ""},
        {"entry count of 0 (minizip walks on)",
         Set16(Set16(two, two.size() - 14, 0), two.size() - 12, 0), "meta.xml", MemberStatus::kOk,
         kMeta},
        {"directory overlaps its end record", Set32(plain, plain.size() - 10, 0xFFFF), "meta.xml",
         MemberStatus::kNotZip, ""},
        {"broken entry signature before the wanted one", Set32(two, EntryOf(two, "mimetype"), 0),
         "meta.xml", MemberStatus::kNoMember, ""},
        {"entry on another disk", Set16(two, EntryOf(two, "meta.xml") + 34, 1), "meta.xml",
         MemberStatus::kOk, kMeta},
        {"local header offset pointing at garbage", Set32(two, EntryOf(two, "meta.xml") + 42, 3),
         "meta.xml", MemberStatus::kOpenMember, ""},
        {"local header offset past the end", Set32(two, EntryOf(two, "meta.xml") + 42, 1u << 30),
         "meta.xml", MemberStatus::kOpenMember, ""},
        {"local header method disagrees",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, {}, std::uint16_t{0}}}), "meta.xml",
         MemberStatus::kOpenMember, ""},
        {"corrupt deflate data", CorruptFirstMemberData(BuildZip({{"meta.xml", kMeta}}), 8),
         "meta.xml", MemberStatus::kReadError, ""},
        // The reader's own rules.
        {"CRC corrupted", BuildZip({{"meta.xml", kMeta, 8, 0, 0x12345678u}}), "meta.xml",
         MemberStatus::kCrc, ""},
        {"CRC corrupted, stored", BuildZip({{"meta.xml", kMeta, 0, 0, 0x12345678u}}), "meta.xml",
         MemberStatus::kCrc, ""},
        {"encryption flag, deflated", BuildZip({{"meta.xml", kMeta, 8, 1}}), "meta.xml",
         MemberStatus::kEncrypted, ""},
        {"encryption flag, stored", BuildZip({{"meta.xml", kMeta, 0, 1}}), "meta.xml",
         MemberStatus::kEncrypted, ""},
        {"bzip2 method (minizip would hand it over raw)", BuildZip({{"meta.xml", kMeta, 12}}),
         "meta.xml", MemberStatus::kMethod, ""},
        {"LZMA method", BuildZip({{"meta.xml", kMeta, 14}}), "meta.xml", MemberStatus::kMethod, ""},
        {"4 GiB announced", BuildZip({{"meta.xml", kMeta, 8, 0, {}, 0xFFFFFFFFu}}), "meta.xml",
         MemberStatus::kTooLarge, ""},
        {"meta.xml just over its cap",
         BuildZip({{"META.xml", kMeta, 0, 0, {}, tesvarn::kMetaXmlCap + 1}}), "meta.xml",
         MemberStatus::kTooLarge, ""},
        {"other member just over its cap",
         BuildZip({{"content.xml", kMeta, 0, 0, {}, tesvarn::kPartCap + 1}}), "content.xml",
         MemberStatus::kTooLarge, ""},
        {"fewer bytes than announced, deflated",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, kMeta.size() + 100}}), "meta.xml",
         MemberStatus::kSizeMismatch, ""},
        {"fewer bytes than announced, stored",
         BuildZip({{"meta.xml", kMeta, 0, 0, {}, kMeta.size() + 1}}), "meta.xml",
         MemberStatus::kSizeMismatch, ""},
        // minizip stops at the announced size; the CRC of the shorter text
        // then cannot match.
        {"more bytes than announced, deflated",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, kMeta.size() - 10}}), "meta.xml",
         MemberStatus::kCrc, ""},
        {"more bytes than announced, stored", BuildZip({{"meta.xml", kMeta, 0, 0, {}, 10}}),
         "meta.xml", MemberStatus::kCrc, ""},
        {"deflate bomb: 64 MiB of zeros announcing 1000 bytes",
         BuildZip({fixture::ZeroBomb("meta.xml", 64, 1000)}), "meta.xml", MemberStatus::kCrc, ""},
    };
}

TEST(ReadMember, ArchiveCases) {
    int index = 0;
    for (const ArchiveCase& c : ArchiveCases()) {
        SCOPED_TRACE(c.description);
        std::string path = WriteTemp("case" + std::to_string(index++) + ".odt", c.archive);
        std::string content = "stale";
        const MemberStatus status = tesvarn::ReadMember(path, c.member, content).status;
        EXPECT_EQ(status, c.expected) << tesvarn::Describe(status);
        EXPECT_EQ(content, c.content);
        std::string again = "stale";
        EXPECT_EQ(tesvarn::ReadZipMember(path, c.member, again), c.expected == MemberStatus::kOk);
        EXPECT_EQ(again, c.content);
    }
}

TEST(ReadMembers, SeveralMembersOfOneArchive) {
    const std::string content = "<text:p>Body</text:p>";
    const std::string document =
        BuildZip({{"mimetype", "application/x", 0}, {"content.xml", content}, {"meta.xml", kMeta}});
    const std::string path = WriteTemp("members.odt", document);
    struct Case {
        const char* description;
        std::string path;
        std::vector<std::string_view> members;
        MemberStatus expected;
        std::vector<std::string> contents;  // when expected is ok
    };
    const Case cases[] = {
        {"two members", path, {"meta.xml", "content.xml"}, MemberStatus::kOk, {kMeta, content}},
        {"in any order, one twice",
         path,
         {"content.xml", "META.XML", "content.xml"},
         MemberStatus::kOk,
         {content, kMeta, content}},
        {"no member asked for", path, {}, MemberStatus::kOk, {}},
        {"the second is missing", path, {"meta.xml", "styles.xml"}, MemberStatus::kNoMember, {}},
        {"the first fails its CRC, the second would read",
         WriteTemp("members_crc.odt",
                   BuildZip({{"meta.xml", kMeta, 8, 0, 0x1234u}, {"content.xml", content}})),
         {"meta.xml", "content.xml"},
         MemberStatus::kCrc,
         {}},
        {"not an archive",
         WriteTemp("members_text.odt", "text"),
         {"meta.xml"},
         MemberStatus::kNotZip,
         {}},
        {"missing file",
         fixture::TempDir() + "/members_missing.odt",
         {"meta.xml"},
         MemberStatus::kOpenFailed,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::vector<std::string> contents = {"stale"};
        EXPECT_EQ(tesvarn::ReadMembers(c.path, c.members, contents).status, c.expected);
        if (c.expected == MemberStatus::kOk) {
            EXPECT_EQ(contents, c.contents);
        } else {
            ASSERT_EQ(contents.size(), c.members.size());
            for (const std::string& read : contents) EXPECT_EQ(read, "");
        }
    }
}

TEST(ReadMember, AnnouncedSizeAloneAllocatesNothingBig) {
    const std::string small(1024, 'x');
    struct Case {
        const char* description;
        std::string member;
        std::uint32_t announced;
        MemberStatus expected;
    } cases[] = {
        {"4 GiB announced for meta.xml", "meta.xml", 0xFFFFFFFFu, MemberStatus::kTooLarge},
        {"255 MiB announced under the cap", "content.xml", 255u << 20, MemberStatus::kSizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        for (std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
            std::string path = WriteTemp("announced.odt",
                                         BuildZip({{c.member, small, method, 0, {}, c.announced}}));
            std::string content;
            allocation.largest = 0;
            allocation.tracking = true;
            MemberStatus status = tesvarn::ReadMember(path, c.member, content).status;
            allocation.tracking = false;
            EXPECT_EQ(status, c.expected);
            EXPECT_TRUE(content.empty());
            EXPECT_LE(allocation.largest.load(), std::size_t{2} << 20);
        }
    }
}

// ---- Streamed reads ----------------------------------------------------

TEST(ReadMembersStreamed, StepsArriveInOrderWithinTheReadersFixedMemory) {
    const std::string big = Filler(600 * 1024 + 17, 11);
    const std::string path = WriteTemp("streamed.odt", BuildZip({{"stored.bin", big, 0},
                                                                 {"deflated.bin", big},
                                                                 {"empty", "", 0},
                                                                 {"meta.xml", kMeta}}));
    const std::vector<std::string_view> names = {"stored.bin", "deflated.bin", "empty", "META.XML"};
    std::vector<std::string> built(names.size());
    std::vector<std::size_t> steps(names.size()), largest_step(names.size());
    std::vector<tesvarn::PartSink> sinks;
    for (std::size_t i = 0; i < names.size(); ++i)
        sinks.push_back([&, i](std::string_view Step) {
            ++steps[i];
            largest_step[i] = std::max(largest_step[i], Step.size());
            EXPECT_FALSE(Step.empty());
            allocation.tracking = false;  // what the sink keeps is not the reader's memory
            built[i].append(Step);
            allocation.tracking = true;
            return true;
        });
    allocation.largest = 0;
    allocation.tracking = true;
    const tesvarn::ReadResult result = tesvarn::ReadMembersStreamed(path, names, sinks);
    allocation.tracking = false;
    EXPECT_EQ(result.status, MemberStatus::kOk);
    EXPECT_EQ(built, (std::vector<std::string>{big, big, "", kMeta}));
    EXPECT_EQ(steps[0], 3u);
    EXPECT_EQ(largest_step[0], tesvarn::kStreamStep);
    EXPECT_LE(largest_step[1], tesvarn::kStreamStep);
    EXPECT_EQ(steps[2], 0u);
    EXPECT_LE(allocation.largest.load(), tesvarn::kStreamStep);
}

TEST(ReadMembersStreamed, ASinkEndsTheRead) {
    const std::string content = "<text:p>Body</text:p>";
    const std::string path = WriteTemp("sinks.odt", BuildZip({{"meta.xml", kMeta},
                                                              {"content.xml", content},
                                                              {"bad.xml", kMeta, 8, 0, 0x1234u}}));
    struct Case {
        const char* description;
        std::vector<std::string_view> names;
        std::function<bool(std::string_view)> first;  // the first member's sink
        std::size_t sink_count;
        MemberStatus expected;
        std::size_t second_steps;  // steps the second member's sink received
    };
    const auto keep = [](std::string_view) { return true; };
    const Case cases[] = {
        {"false stops before the next member",
         {"meta.xml", "content.xml"},
         [](std::string_view) { return false; },
         2,
         MemberStatus::kStopped,
         0},
        {"bad_alloc is out of memory",
         {"meta.xml", "content.xml"},
         [](std::string_view) -> bool { throw std::bad_alloc(); },
         2,
         MemberStatus::kNoMemory,
         0},
        {"any other exception, of any type, is an exception",
         {"meta.xml", "content.xml"},
         [](std::string_view) -> bool { throw 42; },
         2,
         MemberStatus::kException,
         0},
        {"one sink too few is the caller's mistake and reads nothing",
         {"meta.xml", "content.xml"},
         keep,
         1,
         MemberStatus::kBadArgument,
         0},
        // The CRC is known only once the member is whole: its bytes reached
        // the sink, the status tells they are not to be used.
        {"CRC failure after the bytes were handed over",
         {"content.xml", "bad.xml"},
         keep,
         2,
         MemberStatus::kCrc,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::size_t second_steps = 0;
        std::vector<tesvarn::PartSink> sinks = {c.first, [&](std::string_view) {
                                                    ++second_steps;
                                                    return true;
                                                }};
        sinks.resize(c.sink_count);
        EXPECT_EQ(tesvarn::ReadMembersStreamed(path, c.names, sinks).status, c.expected);
        EXPECT_EQ(second_steps, c.second_steps);
    }
}

// ---- The file layer -------------------------------------------------------

TEST(FileLayer, ReadsAtOffsets) {
    const std::string path = WriteTemp("offsets.bin", "0123456789");
    tesvarn::OpenedFile file;
    int error = -1;
    ASSERT_TRUE(tesvarn::OpenFile(path, file, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(file.kind, tesvarn::FileKind::kRegular);
    EXPECT_EQ(file.identity, tesvarn::IdentifyFile(path));
    struct {
        std::uint64_t offset;
        std::size_t length;
        std::string expected;
    } cases[] = {{0, 10, "0123456789"},
                 {7, 10, "789"},
                 {10, 4, ""},
                 {1u << 30, 4, ""},
                 {~std::uint64_t{0}, 4, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        char out[16] = {};
        bool failed = false;
        const std::size_t got = tesvarn::ReadFileAt(file, out, c.length, c.offset, failed);
        EXPECT_EQ(std::string(out, got), c.expected);
        EXPECT_FALSE(failed);  // past the end is no error
    }
    tesvarn::CloseFile(file);
    EXPECT_EQ(file.handle, -1);
    tesvarn::CloseFile(file);  // a second close does nothing

    tesvarn::OpenedFile folder;
    ASSERT_TRUE(tesvarn::OpenFile(fixture::TempDir(), folder, error));
    EXPECT_EQ(folder.kind, tesvarn::FileKind::kFolder);
    char out[4];
    bool failed = false;
    EXPECT_EQ(tesvarn::ReadFileAt(folder, out, sizeof out, 0, failed), 0u);
    EXPECT_TRUE(failed);
    tesvarn::CloseFile(folder);
}

// What the document cache relies on: any rewrite shows in the identity, even
// one of the same size within the same second.
TEST(FileLayer, IdentityAtFullPrecision) {
    const std::string path = WriteTemp("identity.bin", "first");
    // 100 ns apart: the finest step both systems keep.
    auto set_times = [&](long Nanoseconds) {
        return fixture::SetWriteTime(path, 1'000'000'000, Nanoseconds);
    };
    ASSERT_TRUE(set_times(100));
    const tesvarn::FileIdentity before = tesvarn::IdentifyFile(path);
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before.size, 5u);
    EXPECT_EQ(before.write_time, fixture::WriteTimeOf(1'000'000'000, 100));
    // Two looks at an untouched file must agree, or a cache keyed on the identity would never hit.
    EXPECT_EQ(tesvarn::IdentifyFile(path), before);

    // Five letters again, so the size cannot give the change away; the next line puts the write
    // time back as well.
    WriteTemp("identity.bin", "other");
    ASSERT_TRUE(set_times(100));
    // Same size and write time: the change time differs.
    EXPECT_NE(tesvarn::IdentifyFile(path), before);
    // Taken afresh, because the change time already makes any later identity differ from the first
    // one. Only the write times are compared below, to show that a step of 100 ns survives.
    const tesvarn::FileIdentity rewritten = tesvarn::IdentifyFile(path);
    ASSERT_TRUE(set_times(200));
    EXPECT_NE(tesvarn::IdentifyFile(path).write_time, rewritten.write_time);

    EXPECT_FALSE(tesvarn::IdentifyFile(fixture::TempDir() + "/no such file").exists);
    // Taken as a C string this path would end at the zero byte and name the existing file, so it
    // has to be refused as a whole.
    EXPECT_FALSE(tesvarn::IdentifyFile(path + std::string(1, '\0')).exists);
}

// A first request on a cold page cache costs what its reads cost: the tail
// alone for a document whose meta.xml lies in its last 64 KiB, one read more
// for one whose meta.xml lies before.
TEST(ReadMember, ReadsOfTheFile) {
    struct {
        const char* description;
        std::string archive;
        std::uint64_t reads;
    } cases[] = {
        {"small document", fixture::Document("<dc:title>Hello</dc:title>"), 1},
        {"meta.xml before the tail",
         BuildZip({{"meta.xml", kMeta}, {"Pictures/a.png", Filler(300 * 1024, 1), 0}}), 2},
        {"not an archive", "just some text", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = WriteTemp("reads.odt", c.archive);
        std::string content;
        // The counter keeps running over the whole program, so only the difference around the call
        // means anything.
        const std::uint64_t before = file_calls::Reads();
        // The status is left aside: a file that is no archive has to be recognised from its tail,
        // at the price of that single read.
        tesvarn::ReadMember(path, "meta.xml", content);
        EXPECT_EQ(file_calls::Reads() - before, c.reads);
    }
}

TEST(ReadMember, PathCases) {
    const std::string archive = BuildZip({{"meta.xml", kMeta}});
    const std::string dir = fixture::TempDir();
    std::filesystem::create_directories(std::filesystem::u8path(dir + "/folder/x.odt"));
    std::string nested;
    for (int i = 0; i < 6; ++i) nested += std::string(60, char('a' + i)) + "/";
    nested += "deep.odt";
    std::string non_ascii = WriteTemp(
        "Stra\xC3\x9F"
        "e \xE6\x96\x87\xE6\x9B\xB8.odt",
        archive);
    std::string linked = dir + "/link.odt";
    std::error_code no_links;
    std::filesystem::create_symlink(std::filesystem::u8path(non_ascii),
                                    std::filesystem::u8path(linked), no_links);
    std::filesystem::create_symlink(std::filesystem::u8path(dir + "/nowhere.odt"),
                                    std::filesystem::u8path(dir + "/dangling.odt"), no_links);
#ifndef _WIN32
    ASSERT_FALSE(no_links) << no_links.message();
#endif
#ifdef _WIN32
    // Windows keeps FIFOs out of the file system: a named pipe is its kind.
    const std::string fifo = "\\\\.\\pipe\\tesvarn-test-" + std::to_string(GetCurrentProcessId());
    // Two instances: the read and the identity's look each connect to one.
    HANDLE pipes[2];
    for (HANDLE& pipe : pipes) {
        pipe = CreateNamedPipeA(fifo.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 2, 0, 0, 0,
                                nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    const std::string device = "NUL";
    // A name that goes on through a file is a path that is not there.
    constexpr int kThroughFile = ENOENT;
#else
    const std::string fifo = dir + "/x.odt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = "/dev/null";
    constexpr int kThroughFile = ENOTDIR;
#endif

    using tesvarn::FileKind;
    struct Case {
        const char* description;
        std::string path;
        MemberStatus expected;
        int system_error = 0;
        FileKind kind = FileKind::kRegular;
    } cases[] = {
        // Opened without O_NONBLOCK a FIFO would block here until a writer came.
        {"FIFO named x.odt", fifo, MemberStatus::kNotRegular, 0, FileKind::kFifo},
        {"folder named x.odt", dir + "/folder/x.odt", MemberStatus::kNotRegular, 0,
         FileKind::kFolder},
        {"character device", device, MemberStatus::kNotRegular, 0, FileKind::kCharacterDevice},
        {"missing file", dir + "/missing.odt", MemberStatus::kOpenFailed, ENOENT},
        {"dangling symlink", dir + "/dangling.odt", MemberStatus::kOpenFailed, ENOENT},
        {"a path through a file", non_ascii + "/meta.xml", MemberStatus::kOpenFailed, kThroughFile},
        {"empty path", "", MemberStatus::kOpenFailed, ENOENT},
        {"zero byte inside the path", std::string(non_ascii + '\0' + "x"),
         MemberStatus::kOpenFailed, EINVAL},
        {"non-ASCII name", non_ascii, MemberStatus::kOk},
        {"symlink to an archive", linked, MemberStatus::kOk},
        {"path over 255 bytes", WriteTemp(nested, archive), MemberStatus::kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // Wine makes no symbolic links (Windows only with a privilege).
        if (no_links && std::string_view(c.description).find("symlink") != std::string_view::npos)
            continue;
        std::string content;
        tesvarn::FileIdentity identity;
        identity.exists = true;
        identity.size = 12345;
        const tesvarn::ReadResult result =
            tesvarn::ReadMember(c.path, "meta.xml", content, &identity);
        EXPECT_EQ(result.status, c.expected);
        EXPECT_EQ(result.system_error, c.system_error);
        if (c.expected != MemberStatus::kOpenFailed) {
            EXPECT_EQ(result.kind, c.kind);
        }
        EXPECT_EQ(content, c.expected == MemberStatus::kOk ? kMeta : "");
        // The identity of the file that was read, through the link: what the
        // document cache keys on; none when nothing was opened.
        const tesvarn::FileIdentity expected = c.expected == MemberStatus::kOpenFailed
                                                   ? tesvarn::FileIdentity()
                                                   : tesvarn::IdentifyFile(c.path);
        EXPECT_EQ(identity, expected);
        EXPECT_EQ(identity.exists, c.expected != MemberStatus::kOpenFailed);
    }
#ifdef _WIN32
    for (HANDLE pipe : pipes) CloseHandle(pipe);
#endif
}

// ---- The reader's I/O functions against minizip's own ---------------------
// The reader serves minizip's reads from its tail and window; over the same
// file, minizip reading through its stdio functions must reach the same
// result.

MemberStatus StockRead(const std::string& Path, const std::string& Member, std::string& Content) {
    Content.clear();
    unzFile archive = unzOpen64(Path.c_str());
    if (!archive) return MemberStatus::kNotZip;
    MemberStatus status = MemberStatus::kOk;
    unz_file_info64 info;
    if (unzLocateFile(archive, Member.c_str(), 2) != UNZ_OK) {
        status = MemberStatus::kNoMember;
    } else if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) !=
               UNZ_OK) {
        status = MemberStatus::kBadEntry;
    } else if (info.compression_method != 0 && info.compression_method != 8) {
        status = MemberStatus::kMethod;
    } else if (info.flag & 1u) {
        status = MemberStatus::kEncrypted;
    } else if (info.uncompressed_size > tesvarn::PartCap(Member)) {
        status = MemberStatus::kTooLarge;
    } else if (unzOpenCurrentFile(archive) != UNZ_OK) {
        status = MemberStatus::kOpenMember;
    } else {
        char chunk[16384];
        int got = 0;
        while (Content.size() < info.uncompressed_size &&
               (got = unzReadCurrentFile(archive, chunk, sizeof chunk)) > 0)
            Content.append(chunk, static_cast<std::size_t>(got));
        if (got < 0)
            status = MemberStatus::kReadError;
        else if (Content.size() != info.uncompressed_size)
            status = MemberStatus::kSizeMismatch;
        const int closed = unzCloseCurrentFile(archive);
        if (status == MemberStatus::kOk && closed == UNZ_CRCERROR) status = MemberStatus::kCrc;
        if (status == MemberStatus::kOk && closed != UNZ_OK) status = MemberStatus::kReadError;
    }
    unzClose(archive);
    if (status != MemberStatus::kOk) Content.clear();
    return status;
}

void ExpectSameAsStock(const std::string& Path, const std::string& Member) {
    SCOPED_TRACE(Path + " / " + Member);
    std::string ours, stock;
    const MemberStatus a = tesvarn::ReadMember(Path, Member, ours).status;
    const MemberStatus b = StockRead(Path, Member, stock);
    EXPECT_EQ(a, b) << tesvarn::Describe(a) << " / " << tesvarn::Describe(b);
    // Compared as a plain truth value, which keeps long binary members out of the failure message.
    EXPECT_TRUE(ours == stock);
}

// Small seeded mutations of a document: bytes overwritten (most of them in
// the headers and the end records), cut off, or appended.
std::string Mutate(std::string Archive, std::uint32_t& State) {
    // Gives a number below Bound, or 0 for a Bound of 0, where the remainder would be undefined.
    // The shift drops the low bits, which vary least.
    auto next = [&State](std::uint32_t Bound) {
        State = State * 1664525u + 1013904223u;
        return Bound == 0 ? 0u : (State >> 8) % Bound;
    };
    const std::uint32_t size = std::uint32_t(Archive.size());
    // A quarter of the draws cut and a quarter append; the other half, two values out of four,
    // overwrite bytes.
    switch (next(4)) {
        case 0:  // a cut
            return Archive.substr(0, next(size));
        case 1:  // junk appended
            return Archive + Filler(next(100) + 1, next(1000));
        default: {
            const std::uint32_t directory = Get32(Archive, size - 6);
            for (std::uint32_t n = next(3) + 1; n > 0; --n) {
                // Half of the positions are drawn from the directory and the end record, a few
                // hundred bytes out of more than 70 KiB. Drawn evenly, nearly all of them would
                // land in picture data, which no header check ever looks at.
                const std::uint32_t at = next(2) ? directory + next(size - directory) : next(size);
                // Extreme values for lengths and flags, along with the bytes that ZIP signatures
                // are made of: 'P' 'K' 5 6 opens the end record, and 'P' 'K' 6 7 the ZIP64
                // locator.
                const char values[] = {0, 1, '\x7F', '\xFF', 'P', 'K', 5, 6, 7};
                Archive[at] = next(2) ? values[next(sizeof values)] : char(next(256));
            }
            return Archive;
        }
    }
}

TEST(ReadMember, AgreesWithMinizipOverItsOwnFileFunctions) {
    // Looked up in each document whether it has them or not; a member that is absent must be
    // reported in the same way by both readers.
    const char* members[] = {"meta.xml", "mimetype", "content.xml", "Thumbnails/thumbnail.png"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(TESVARN_TEST_DATA) + "/corpus")) {
        if (!entry.is_regular_file()) continue;
        for (const char* member : members) ExpectSameAsStock(entry.path().string(), member);
    }
    int index = 0;
    // The expected results of the table play no part here. Only agreement counts, so an
    // expectation that is wrong for the installed minizip can be told from a reader that deviates.
    for (const ArchiveCase& c : ArchiveCases()) {
        const std::string path = WriteTemp("same" + std::to_string(index++) + ".odt", c.archive);
        ExpectSameAsStock(path, c.member);
    }
    // Large enough that the wanted member lies before the tail.
    const std::string document = BuildZip({
        {"mimetype", "application/vnd.oasis.opendocument.text", 0},
        {"meta.xml", kMeta},
        {"content.xml", Markup(3000)},
        {"Pictures/a.png", Filler(70 * 1024, 10), 0},
        {"Thumbnails/thumbnail.png", Filler(500, 9), 0},
    });
    std::uint32_t state = 20261222;
    // Each round rewrites the same file and the loop ends at the first failure, so mutation.odt is
    // then the archive that caused it. A failure earlier in this test skips the mutations
    // altogether.
    for (int i = 0; i < 600 && !HasFailure(); ++i) {
        const std::string path = WriteTemp("mutation.odt", Mutate(document, state));
        for (const char* member : members) ExpectSameAsStock(path, member);
    }
}

TEST(PartCap, MetaXmlInAnyCaseHasTheSmallCap) {
    EXPECT_EQ(tesvarn::PartCap("meta.xml"), tesvarn::kMetaXmlCap);
    EXPECT_EQ(tesvarn::PartCap("META.XML"), tesvarn::kMetaXmlCap);
    EXPECT_EQ(tesvarn::PartCap("content.xml"), tesvarn::kPartCap);
    EXPECT_EQ(tesvarn::PartCap("Meta/meta.xml"), tesvarn::kPartCap);
}

}  // namespace
