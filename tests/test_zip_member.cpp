#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/internal.h"
#include "zip_fixture.h"

// The largest single allocation made while `tracking` is set: proves that an
// announced size alone never makes the reader allocate.
namespace {
std::atomic<bool> tracking{false};
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

// malloc and free pair up here; GCC cannot see that through the inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (tracking && size > largest_allocation) largest_allocation = size;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using fixture::BuildZip;
using fixture::WriteTemp;
using fixture::ZipEntry;
using tesvarn::MemberStatus;

std::string Filler(std::size_t size, unsigned seed) {
    std::string text;
    text.reserve(size);
    std::uint32_t state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1664525u + 1013904223u;
        text.push_back(static_cast<char>(state >> 24));
    }
    return text;
}

std::string Markup(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "<meta:keyword>word " + std::to_string(i) + "</meta:keyword>\n";
    text.resize(size);
    return text;
}

// The archive with its member data overwritten by bytes that are no valid
// deflate stream (block type 3).
std::string CorruptFirstMemberData(std::string archive, std::size_t name_length) {
    for (std::size_t i = 30 + name_length; i < 30 + name_length + 4; ++i) archive[i] = '\xFF';
    return archive;
}

std::string WithComment(std::string archive, std::size_t length) {
    archive[archive.size() - 2] = static_cast<char>(length & 0xFF);
    archive[archive.size() - 1] = static_cast<char>(length >> 8);
    return archive + std::string(length, 'c');
}

const std::string kMeta = fixture::MetaXml("<dc:title>Hello</dc:title>");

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
    std::vector<ArchiveCase> cases = {
        {"stored member", BuildZip({{"meta.xml", kMeta, 0}}), "meta.xml", MemberStatus::ok, kMeta},
        {"deflated member", BuildZip({{"mimetype", "x", 0}, {"meta.xml", kMeta}}), "meta.xml",
         MemberStatus::ok, kMeta},
        {"META.XML in capitals", BuildZip({{"META.XML", kMeta}}), "meta.xml", MemberStatus::ok,
         kMeta},
        {"first match in directory order wins",
         BuildZip({{"Meta.Xml", "first"}, {"meta.xml", "second"}}), "meta.xml", MemberStatus::ok,
         "first"},
        {"only Meta/meta.xml", BuildZip({{"Meta/meta.xml", kMeta}}), "meta.xml",
         MemberStatus::no_member, ""},
        // minizip takes an end record found at offset 0 for "not found".
        {"nothing but an end record", BuildZip({}), "meta.xml", MemberStatus::not_zip, ""},
        {"no such member", BuildZip({{"content.xml", kMeta}}), "meta.xml", MemberStatus::no_member,
         ""},
        {"empty stored member", BuildZip({{"meta.xml", "", 0}}), "meta.xml", MemberStatus::ok, ""},
        {"empty deflated member", BuildZip({{"meta.xml", ""}}), "meta.xml", MemberStatus::ok, ""},
        {"40 KiB stored", BuildZip({{"meta.xml", markup40k, 0}}), "meta.xml", MemberStatus::ok,
         markup40k},
        {"40 KiB deflated", BuildZip({{"meta.xml", markup40k}}), "meta.xml", MemberStatus::ok,
         markup40k},
        {"sizes in a data descriptor",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, {}, {}, /*data_descriptor=*/true}}), "meta.xml",
         MemberStatus::ok, kMeta},
        {"member beyond the tail of a large archive",
         BuildZip({{"meta.xml", kMeta}, {"Pictures/a.png", Filler(300 * 1024, 1), 0}}), "meta.xml",
         MemberStatus::ok, kMeta},
        {"100 KiB member across the tail boundary",
         BuildZip({{"mimetype", Filler(90 * 1024, 2), 0}, {"data.bin", big100k, 0}}), "data.bin",
         MemberStatus::ok, big100k},
        {"long archive comment",
         WithComment(BuildZip({{"meta.xml", kMeta}, {"a.bin", Filler(80 * 1024, 3), 0}}), 60000),
         "meta.xml", MemberStatus::ok, kMeta},
        {"text file", "just some text, no archive", "meta.xml", MemberStatus::not_zip, ""},
        {"empty file", "", "meta.xml", MemberStatus::not_zip, ""},
        {"truncated archive", BuildZip({{"meta.xml", markup40k, 0}}).substr(0, 20 * 1024),
         "meta.xml", MemberStatus::not_zip, ""},
        {"CRC corrupted", BuildZip({{"meta.xml", kMeta, 8, 0, 0x12345678u}}), "meta.xml",
         MemberStatus::crc, ""},
        {"CRC corrupted, stored", BuildZip({{"meta.xml", kMeta, 0, 0, 0x12345678u}}), "meta.xml",
         MemberStatus::crc, ""},
        {"encryption flag, deflated", BuildZip({{"meta.xml", kMeta, 8, 1}}), "meta.xml",
         MemberStatus::encrypted, ""},
        {"encryption flag, stored", BuildZip({{"meta.xml", kMeta, 0, 1}}), "meta.xml",
         MemberStatus::encrypted, ""},
        {"bzip2 method (minizip would hand it over raw)", BuildZip({{"meta.xml", kMeta, 12}}),
         "meta.xml", MemberStatus::method, ""},
        {"LZMA method", BuildZip({{"meta.xml", kMeta, 14}}), "meta.xml", MemberStatus::method, ""},
        {"local header method disagrees",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, {}, std::uint16_t{0}}}), "meta.xml",
         MemberStatus::open_member, ""},
        {"corrupt deflate data", CorruptFirstMemberData(BuildZip({{"meta.xml", kMeta}}), 8),
         "meta.xml", MemberStatus::read_error, ""},
        {"4 GiB announced", BuildZip({{"meta.xml", kMeta, 8, 0, {}, 0xFFFFFFFFu}}), "meta.xml",
         MemberStatus::too_large, ""},
        {"meta.xml just over its cap",
         BuildZip({{"META.xml", kMeta, 0, 0, {}, std::uint32_t(tesvarn::kMetaXmlCap + 1)}}),
         "meta.xml", MemberStatus::too_large, ""},
        {"other member just over its cap",
         BuildZip({{"content.xml", kMeta, 0, 0, {}, std::uint32_t(tesvarn::kMemberCap + 1)}}),
         "content.xml", MemberStatus::too_large, ""},
        {"fewer bytes than announced, deflated",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, std::uint32_t(kMeta.size() + 100)}}), "meta.xml",
         MemberStatus::size_mismatch, ""},
        {"fewer bytes than announced, stored",
         BuildZip({{"meta.xml", kMeta, 0, 0, {}, std::uint32_t(kMeta.size() + 1)}}), "meta.xml",
         MemberStatus::size_mismatch, ""},
        // minizip stops at the announced size; the CRC of the shorter text
        // then cannot match.
        {"more bytes than announced",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, std::uint32_t(kMeta.size() - 10)}}), "meta.xml",
         MemberStatus::crc, ""},
    };
    return cases;
}

TEST(ReadMember, ArchiveCases) {
    int index = 0;
    for (const ArchiveCase& c : ArchiveCases()) {
        SCOPED_TRACE(c.description);
        std::string path = WriteTemp("case" + std::to_string(index++) + ".odt", c.archive);
        std::string content = "stale";
        EXPECT_EQ(tesvarn::ReadMember(path, c.member, content), c.expected)
            << tesvarn::Describe(tesvarn::ReadMember(path, c.member, content));
        EXPECT_EQ(content, c.content);
        std::string again = "stale";
        EXPECT_EQ(tesvarn::ReadZipMember(path, c.member, again), c.expected == MemberStatus::ok);
        EXPECT_EQ(again, c.content);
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
        {"4 GiB announced for meta.xml", "meta.xml", 0xFFFFFFFFu, MemberStatus::too_large},
        {"255 MiB announced under the cap", "content.xml", 255u << 20, MemberStatus::size_mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        for (std::uint16_t method : {0, 8}) {
            std::string path = WriteTemp("announced.odt",
                                         BuildZip({{c.member, small, method, 0, {}, c.announced}}));
            std::string content;
            largest_allocation = 0;
            tracking = true;
            MemberStatus status = tesvarn::ReadMember(path, c.member, content);
            tracking = false;
            EXPECT_EQ(status, c.expected);
            EXPECT_TRUE(content.empty());
            EXPECT_LE(largest_allocation.load(), std::size_t{2} << 20);
        }
    }
}

TEST(ReadMember, PathCases) {
    const std::string archive = BuildZip({{"meta.xml", kMeta}});
    const std::string dir = fixture::TempDir();
    std::filesystem::create_directories(dir + "/folder/x.odt");
    ASSERT_EQ(mkfifo((dir + "/x.odt").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir + "/nowhere.odt").c_str(), (dir + "/dangling.odt").c_str()), 0);
    std::string nested;
    for (int i = 0; i < 6; ++i) nested += std::string(60, char('a' + i)) + "/";
    nested += "deep.odt";
    std::string non_ascii = WriteTemp(
        "Stra\xC3\x9F"
        "e \xE6\x96\x87\xE6\x9B\xB8.odt",
        archive);
    std::string linked = dir + "/link.odt";
    ASSERT_EQ(symlink(non_ascii.c_str(), linked.c_str()), 0);

    struct Case {
        const char* description;
        std::string path;
        MemberStatus expected;
        bool exists;
    } cases[] = {
        // Opened without O_NONBLOCK a FIFO would block here until a writer came.
        {"FIFO named x.odt", dir + "/x.odt", MemberStatus::not_regular, true},
        {"folder named x.odt", dir + "/folder/x.odt", MemberStatus::not_regular, true},
        {"missing file", dir + "/missing.odt", MemberStatus::open_failed, false},
        {"dangling symlink", dir + "/dangling.odt", MemberStatus::open_failed, false},
        {"empty path", "", MemberStatus::open_failed, false},
        {"non-ASCII name", non_ascii, MemberStatus::ok, true},
        {"symlink to an archive", linked, MemberStatus::ok, true},
        {"path over 255 bytes", WriteTemp(nested, archive), MemberStatus::ok, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::string content;
        tesvarn::FileIdentity identity;
        identity.inode = 12345;
        EXPECT_EQ(tesvarn::ReadMember(c.path, "meta.xml", content, &identity), c.expected);
        EXPECT_EQ(content, c.expected == MemberStatus::ok ? kMeta : "");
        EXPECT_EQ(identity.exists, c.exists);
        EXPECT_EQ(identity, tesvarn::StatIdentity(c.path));
    }
    EXPECT_GT(nested.size() + dir.size(), 255u);
}

TEST(ReadMember, IdentityFollowsTheFileOnDisk) {
    std::string path = WriteTemp("identity.odt", BuildZip({{"meta.xml", kMeta}}));
    std::string content;
    tesvarn::FileIdentity first;
    ASSERT_EQ(tesvarn::ReadMember(path, "meta.xml", content, &first), MemberStatus::ok);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(first.inode, st.st_ino);
    EXPECT_EQ(first.size, st.st_size);

    // Same size, different time stamp: a different identity.
    timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 100, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    tesvarn::FileIdentity touched;
    ASSERT_EQ(tesvarn::ReadMember(path, "meta.xml", content, &touched), MemberStatus::ok);
    EXPECT_NE(touched, first);
    EXPECT_EQ(touched.mtime_nsec, 5);
    EXPECT_EQ(touched, tesvarn::StatIdentity(path));
}

// ---- minizip shown only the wanted member -------------------------------
// ReadMember shows minizip a one-member view of the archive when the file's
// end records and directory are plain, and the whole file otherwise; either
// way the result must be what minizip gives over the whole file.

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) |
           std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

std::string Set16(std::string bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
    return bytes;
}

std::string Set32(std::string bytes, std::size_t at, std::uint32_t value) {
    bytes = Set16(bytes, at, std::uint16_t(value & 0xFFFF));
    return Set16(bytes, at + 2, std::uint16_t(value >> 16));
}

// Where the central entry of the member named Name starts (BuildZip's
// archives: no extra fields, no comments, no comment after the end record).
std::size_t EntryOf(const std::string& archive, const std::string& name) {
    std::size_t at = Get32(archive, archive.size() - 6);
    while (archive.compare(at + 46, name.size(), name) != 0)
        at += 46 + std::uint8_t(archive[at + 28]) + 256 * std::uint8_t(archive[at + 29]);
    return at;
}

std::string ManyMembers(int count) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back({"Pictures/" + std::to_string(i) + ".txt", Filler(40, unsigned(i)), 0});
    entries.push_back({"meta.xml", kMeta});
    return BuildZip(entries);
}

struct ViewCase {
    const char* description;
    std::string archive;
    std::string member;
    MemberStatus expected;
    std::string content;  // when expected is ok
    bool view;            // minizip is shown only the member
};

std::vector<ViewCase> ViewCases() {
    const std::string plain = fixture::Document("<dc:title>Hello</dc:title>");
    const std::string meta = fixture::MetaXml("<dc:title>Hello</dc:title>");
    const std::string with_photo =
        BuildZip({{"meta.xml", kMeta}, {"Pictures/a.jpg", Filler(200 * 1024, 4), 0}});
    const std::string locator_near_end =
        BuildZip({{"meta.xml", kMeta}, {"settings.xml", "xx PK\x06\x07 xx", 0}});
    const std::string locator_far =
        BuildZip({{"meta.xml", "<x>PK\x06\x07</x>", 0}, {"a.bin", Filler(100 * 1024, 5), 0}});
    const std::string two = BuildZip({{"mimetype", "application/x", 0}, {"meta.xml", kMeta}});
    return {
        {"plain document", plain, "meta.xml", MemberStatus::ok, meta, true},
        {"stored as META.XML", BuildZip({{"META.XML", kMeta}}), "meta.xml", MemberStatus::ok, kMeta,
         true},
        {"first of two matching names wins",
         BuildZip({{"Meta.Xml", "first"}, {"meta.xml", "second"}}), "meta.xml", MemberStatus::ok,
         "first", true},
        {"stored name cut at its zero byte", BuildZip({{std::string("meta.xml\0junk", 13), kMeta}}),
         "meta.xml", MemberStatus::ok, kMeta, true},
        {"stored name of 300 bytes cut at 256",
         BuildZip({{"meta.xml" + std::string(292, 'x'), "long"}, {"meta.xml", kMeta}}), "meta.xml",
         MemberStatus::ok, kMeta, true},
        {"wanted member after 2000 others", ManyMembers(2000), "meta.xml", MemberStatus::ok, kMeta,
         true},
        {"member before the tail of a large archive", with_photo, "meta.xml", MemberStatus::ok,
         kMeta, true},
        {"data prepended (self-extractor)", Filler(70 * 1024, 6) + plain, "meta.xml",
         MemberStatus::ok, meta, true},
        {"archive comment", WithComment(plain, 300), "meta.xml", MemberStatus::ok, meta, true},
        {"CRC corrupted", BuildZip({{"meta.xml", kMeta, 8, 0, 0x12345678u}}), "meta.xml",
         MemberStatus::crc, "", true},
        {"local header method disagrees",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, {}, std::uint16_t{0}}}), "meta.xml",
         MemberStatus::open_member, "", true},
        {"encrypted", BuildZip({{"meta.xml", kMeta, 8, 1}}), "meta.xml", MemberStatus::encrypted,
         "", true},
        {"ZIP64 locator signature in a member near the end", locator_near_end, "meta.xml",
         MemberStatus::ok, kMeta, false},
        {"ZIP64 locator signature in the wanted member, far from the end", locator_far, "meta.xml",
         MemberStatus::ok, "<x>PK\x06\x07</x>", false},
        {"end record followed by junk", plain + "junk", "meta.xml", MemberStatus::ok, meta, false},
        {"comment longer than what follows the end record", Set16(plain, plain.size() - 2, 1),
         "meta.xml", MemberStatus::ok, meta, false},
        {"end record of another disk", Set16(plain, plain.size() - 18, 1), "meta.xml",
         MemberStatus::not_zip, "", false},
        {"entry counts disagree", Set16(plain, plain.size() - 14, 1), "meta.xml",
         MemberStatus::not_zip, "", false},
        {"entry count of 0 (minizip walks on)",
         Set16(Set16(two, two.size() - 14, 0), two.size() - 12, 0), "meta.xml", MemberStatus::ok,
         kMeta, false},
        {"directory overlaps its end record", Set32(plain, plain.size() - 10, 0xFFFF), "meta.xml",
         MemberStatus::not_zip, "", false},
        {"4 GiB announced (0xFFFFFFFF size)",
         BuildZip({{"meta.xml", kMeta, 8, 0, {}, 0xFFFFFFFFu}}), "meta.xml",
         MemberStatus::too_large, "", false},
        {"local header offset pointing at garbage", Set32(two, EntryOf(two, "meta.xml") + 42, 3),
         "meta.xml", MemberStatus::open_member, "", false},
        {"local header offset past the end", Set32(two, EntryOf(two, "meta.xml") + 42, 1u << 30),
         "meta.xml", MemberStatus::open_member, "", false},
        {"entry on another disk", Set16(two, EntryOf(two, "meta.xml") + 34, 1), "meta.xml",
         MemberStatus::ok, kMeta, false},
        {"broken entry signature before the wanted one", Set32(two, EntryOf(two, "mimetype"), 0),
         "meta.xml", MemberStatus::no_member, "", false},
        {"no such member", plain, "content.xml", MemberStatus::no_member, "", false},
        {"wanted name of 256 bytes", plain, std::string(256, 'm'), MemberStatus::no_member, "",
         false},
    };
}

TEST(ReadMember, ViewCases) {
    int index = 0;
    for (const ViewCase& c : ViewCases()) {
        SCOPED_TRACE(c.description);
        const std::string path = WriteTemp("view" + std::to_string(index++) + ".odt", c.archive);
        std::string content = "stale";
        bool used_view = !c.view;
        EXPECT_EQ(tesvarn::detail::ReadMemberVia(path, c.member, content, true, &used_view),
                  c.expected);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(used_view, c.view);
        std::string whole = "stale";
        EXPECT_EQ(tesvarn::detail::ReadMemberVia(path, c.member, whole, false, &used_view),
                  c.expected);
        EXPECT_EQ(whole, c.content);
        EXPECT_FALSE(used_view);
    }
}

// Small seeded mutations of a document: bytes overwritten (most of them in
// the headers and the end records), cut off, or appended.
std::string Mutate(std::string archive, std::uint32_t& state) {
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return bound == 0 ? 0u : (state >> 8) % bound;
    };
    const std::uint32_t size = std::uint32_t(archive.size());
    switch (next(4)) {
        case 0:  // a cut
            return archive.substr(0, next(size));
        case 1:  // junk appended
            return archive + Filler(next(100) + 1, next(1000));
        default: {
            const std::uint32_t directory = Get32(archive, size - 6);
            for (std::uint32_t n = next(3) + 1; n > 0; --n) {
                const std::uint32_t at = next(2) ? directory + next(size - directory) : next(size);
                const char values[] = {0, 1, '\x7F', '\xFF', 'P', 'K', 5, 6, 7};
                archive[at] = next(2) ? values[next(sizeof values)] : char(next(256));
            }
            return archive;
        }
    }
}

void ExpectSameEitherWay(const std::string& path, const std::string& member, int& viewed) {
    SCOPED_TRACE(path + " / " + member);
    std::string through_view, whole;
    bool used_view = false;
    const MemberStatus a =
        tesvarn::detail::ReadMemberVia(path, member, through_view, true, &used_view);
    const MemberStatus b = tesvarn::detail::ReadMemberVia(path, member, whole, false, nullptr);
    EXPECT_EQ(a, b) << tesvarn::Describe(a) << " / " << tesvarn::Describe(b);
    EXPECT_TRUE(through_view == whole);
    viewed += used_view;
}

TEST(ReadMember, ViewAndWholeFileAgree) {
    const char* members[] = {"meta.xml", "mimetype", "content.xml", "Thumbnails/thumbnail.png"};
    int viewed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(TESVARN_TEST_DATA) + "/corpus")) {
        if (!entry.is_regular_file()) continue;
        for (const char* member : members)
            ExpectSameEitherWay(entry.path().string(), member, viewed);
    }
    EXPECT_GT(viewed, 0);

    int index = 0;
    for (const ViewCase& c : ViewCases()) {
        const std::string path = WriteTemp("same" + std::to_string(index++) + ".odt", c.archive);
        for (const char* member : members) ExpectSameEitherWay(path, member, viewed);
    }

    const std::string document = BuildZip({
        {"mimetype", "application/vnd.oasis.opendocument.text", 0},
        {"meta.xml", kMeta},
        {"content.xml", Markup(3000)},
        {"Thumbnails/thumbnail.png", Filler(500, 9), 0},
    });
    std::uint32_t state = 20261222;
    int mutated_viewed = 0;
    for (int i = 0; i < 600; ++i) {
        const std::string path = WriteTemp("mutation.odt", Mutate(document, state));
        for (const char* member : members) ExpectSameEitherWay(path, member, mutated_viewed);
    }
    EXPECT_GT(mutated_viewed, 0);
}

TEST(MemberCap, MetaXmlInAnyCaseHasTheSmallCap) {
    EXPECT_EQ(tesvarn::MemberCap("meta.xml"), tesvarn::kMetaXmlCap);
    EXPECT_EQ(tesvarn::MemberCap("META.XML"), tesvarn::kMetaXmlCap);
    EXPECT_EQ(tesvarn::MemberCap("content.xml"), tesvarn::kMemberCap);
    EXPECT_EQ(tesvarn::MemberCap("Meta/meta.xml"), tesvarn::kMemberCap);
}

}  // namespace
