// The read entry point: a part read in steps the caller pulls (PartStream)
// against the same part read into a sink, in both forms, and the faults a
// stream reports.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document/read.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::BuildZip;
using fixture::WriteTemp;
using tesvarn::MemberStatus;

const fs::path kFlatData = fs::path(TESVARN_TEST_DATA) / "flat";

// Bytes that deflate poorly, so that a member spans several steps of the
// compressed data as well as of the inflated one.
std::string Noise(std::size_t Size) {
    std::string text;
    text.reserve(Size);
    std::uint32_t state = 12345;
    while (text.size() < Size) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('a' + (state >> 16) % 26);
        if (state % 7 == 0) text += ' ';
    }
    return text;
}

// A flat document whose body holds pictures (as base64) larger than a step,
// between runs of text larger than a step: every boundary the body filter
// carries across steps.
std::string LargeFlat() {
    std::string flat =
        "<?xml version=\"1.0\"?>\n<office:document office:version=\"1.3\">"
        "<office:meta><dc:title>Large</dc:title></office:meta>"
        "<office:styles/><office:body><office:text>";
    for (int i = 0; i < 3; ++i) {
        flat += "<text:p>" + Noise(300 * 1024) + "</text:p>";
        flat += "<draw:frame><office:binary-data>" + std::string(400 * 1024, 'Q') +
                "</office:binary-data></draw:frame>";
        flat += "<draw:frame><office:binary-data/></draw:frame>";
    }
    return flat + "</office:text></office:body></office:document>";
}

// What a flat document's body is, told plainly: from its start tag to the
// end, every office:binary-data element cut out.
std::string ReferenceBody(std::string Text) {
    Text.erase(0, Text.find("<office:body"));
    for (std::size_t at = Text.find("<office:binary-data"); at != std::string::npos;
         at = Text.find("<office:binary-data", at)) {
        const std::size_t close = Text.find('>', at);
        const std::size_t end =
            Text[close - 1] == '/' ? close + 1 : Text.find("</office:binary-data>", close) + 21;
        Text.erase(at, end - at);
    }
    return Text;
}

struct Streamed {
    tesvarn::ReadResult result;
    std::string content;
    std::vector<std::size_t> steps;
    tesvarn::FileIdentity identity;
    std::uint64_t size = 0;
};

// Pulls every step of the part; the status is the open's or the first
// failing step's.
Streamed Stream(const std::string& Path, std::string_view Name) {
    Streamed out;
    tesvarn::PartStreamPtr stream;
    out.result = tesvarn::OpenPartStream(Path, Name, stream, &out.identity, &out.size);
    EXPECT_EQ(stream != nullptr, out.result.status == MemberStatus::kOk);
    if (!stream) return out;
    while (true) {
        std::string_view step;
        out.result = tesvarn::ReadPartStep(*stream, step);
        if (out.result.status != MemberStatus::kOk || step.empty()) {
            EXPECT_TRUE(step.empty());
            break;
        }
        out.steps.push_back(step.size());
        out.content.append(step);
    }
    // An ended stream stays ended.
    std::string_view after = "stale";
    EXPECT_EQ(tesvarn::ReadPartStep(*stream, after).status, out.result.status);
    EXPECT_TRUE(after.empty());
    return out;
}

TEST(PartStream, EveryStepJoinedIsThePartTheSinkReadReceives) {
    const std::string noise = Noise(700 * 1024);
    const std::string zip_path =
        WriteTemp("stream.odt", BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                          {"meta.xml", fixture::MetaXml("<dc:title>T</dc:title>")},
                                          {"content.xml", noise},
                                          {"empty.xml", ""},
                                          {"stored.xml", noise, 0}}));
    const std::string large_flat = LargeFlat();
    const std::string flat_path = WriteTemp("large.fodt", large_flat);
    // The flat form told by content under a name that is not flat's.
    const std::string flat_renamed = WriteTemp("large.odt", large_flat);
    const std::string no_meta = WriteTemp(
        "no_meta.fodt", "<office:document><office:body>x</office:body></office:document>");
    struct Case {
        std::string path;
        std::string_view part;
        std::string expected;  // empty: only compared with the sink's read
    };
    const std::vector<Case> cases = {
        {zip_path, "content.xml", noise},
        {zip_path, "META.XML", fixture::MetaXml("<dc:title>T</dc:title>")},
        {zip_path, "empty.xml", ""},
        {zip_path, "stored.xml", noise},
        {flat_path, "content.xml", ReferenceBody(large_flat)},
        {flat_renamed, "content.xml", ReferenceBody(large_flat)},
        {flat_path, "meta.xml", "<office:meta><dc:title>Large</dc:title></office:meta>"},
        {no_meta, "meta.xml", ""},
        {(kFlatData / "picture.fodt").string(), "content.xml", ""},
        {(kFlatData / "office.fods").string(), "meta.xml", ""},
        {(kFlatData / "office.odp").string(), "content.xml", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::string(c.part));
        std::vector<std::string> contents;
        tesvarn::FileIdentity identity;
        ASSERT_EQ(tesvarn::ReadDocumentParts(c.path, {c.part}, contents, &identity).status,
                  MemberStatus::kOk);
        std::vector<std::uint64_t> sizes(1, 0);
        const auto drop = [](std::string_view) { return true; };
        ASSERT_EQ(tesvarn::ReadDocumentParts(c.path, {c.part}, {drop}, nullptr, &sizes).status,
                  MemberStatus::kOk);
        if (!c.expected.empty()) {
            EXPECT_TRUE(contents[0] == c.expected);
        }

        const Streamed got = Stream(c.path, c.part);
        EXPECT_EQ(got.result.status, MemberStatus::kOk) << tesvarn::Describe(got.result.status);
        EXPECT_TRUE(got.content == contents[0])
            << got.content.size() << " vs " << contents[0].size();
        EXPECT_EQ(got.size, sizes[0]);
        EXPECT_TRUE(got.identity == identity);
        for (std::size_t step : got.steps) EXPECT_LE(step, tesvarn::kStreamStep);
    }
}

TEST(PartStream, FaultsAreStatuses) {
    const std::string text = "<root>" + Noise(1000) + "</root>";
    fixture::ZipEntry bad_crc{"content.xml", text};
    bad_crc.crc = 0x12345678u;
    struct Case {
        std::string name;
        std::string path;
        std::string_view part;
        MemberStatus expected;
        bool content_seen;  // the failure comes at the part's end, after its bytes
    };
    const std::vector<Case> cases = {
        {"missing", (fs::path(fixture::TempDir()) / "none.odt").string(), "content.xml",
         MemberStatus::kOpenFailed, false},
        {"a folder", fixture::TempDir(), "content.xml", MemberStatus::kNotRegular, false},
        {"neither form", WriteTemp("plain.txt", "just text"), "content.xml", MemberStatus::kNotZip,
         false},
        {"no such member", WriteTemp("nomember.odt", BuildZip({{"meta.xml", "m"}})), "content.xml",
         MemberStatus::kNoMember, false},
        {"no such flat part", (kFlatData / "office.fodt").string(), "styles.xml",
         MemberStatus::kNoMember, false},
        {"CRC mismatch", WriteTemp("crc.odt", BuildZip({bad_crc})), "content.xml",
         MemberStatus::kCrc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Streamed got = Stream(c.path, c.part);
        EXPECT_EQ(got.result.status, c.expected) << tesvarn::Describe(got.result.status);
        EXPECT_EQ(got.content.empty(), !c.content_seen);
        if (c.expected == MemberStatus::kOpenFailed) {
            EXPECT_EQ(got.result.system_error, ENOENT);
        }
        if (c.expected == MemberStatus::kNotRegular) {
            EXPECT_EQ(got.result.kind, tesvarn::FileKind::kFolder);
        }
    }
}

// A stream destroyed at any point releases its file and memory (the
// sanitizer builds check the memory); one kept open reads the file it opened
// even when the name is given to another.
TEST(PartStream, HoldsItsFileUntilDestroyedAtAnyPoint) {
    const std::string content = Noise(600 * 1024);
    const std::string path =
        WriteTemp("held.odt", BuildZip({{"meta.xml", "m"}, {"content.xml", content}}));
    const std::string flat_path = WriteTemp("held.fodt", LargeFlat());
    for (const std::string& p : {path, flat_path}) {
        for (int steps = 0; steps < 3; ++steps) {
            tesvarn::PartStreamPtr stream;
            ASSERT_EQ(tesvarn::OpenPartStream(p, "content.xml", stream).status, MemberStatus::kOk);
            for (int i = 0; i < steps; ++i) {
                std::string_view step;
                ASSERT_EQ(tesvarn::ReadPartStep(*stream, step).status, MemberStatus::kOk);
                ASSERT_FALSE(step.empty());
            }
        }
    }
#ifndef _WIN32
    tesvarn::PartStreamPtr stream;
    ASSERT_EQ(tesvarn::OpenPartStream(path, "content.xml", stream).status, MemberStatus::kOk);
    std::string got;
    std::string_view step;
    ASSERT_EQ(tesvarn::ReadPartStep(*stream, step).status, MemberStatus::kOk);
    got.append(step);
    WriteTemp("other.odt", BuildZip({{"content.xml", "replaced"}}));
    ASSERT_EQ(
        std::rename((fs::path(fixture::TempDir()) / "other.odt").string().c_str(), path.c_str()),
        0);
    do {
        ASSERT_EQ(tesvarn::ReadPartStep(*stream, step).status, MemberStatus::kOk);
        got.append(step);
    } while (!step.empty());
    EXPECT_TRUE(got == content);
#endif
}

}  // namespace
