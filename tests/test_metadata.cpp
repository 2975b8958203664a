#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "document/document.h"
#include "zip_fixture.h"

// Allocation failure on demand: the allocation numbered `fail_countdown`
// (counting from 0 after arming) throws bad_alloc, once.
namespace {
std::atomic<long> fail_countdown{-1};
}  // namespace

// malloc and free pair up here; GCC cannot see that through the inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (fail_countdown.load() >= 0 && fail_countdown.fetch_sub(1) == 0) throw std::bad_alloc();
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

using fixture::Document;
using fixture::WriteTemp;
using namespace tesvarn;

const char* const kFullMeta =
    "<meta:generator>LibreOffice/7.4</meta:generator>"
    "<dc:title>A &amp;lt; B</dc:title>"
    "<dc:description>First<text:line-break/>second</dc:description>"
    "<dc:subject>Subject</dc:subject>"
    "<meta:initial-creator>Ann</meta:initial-creator>"
    "<dc:creator>Bob</dc:creator>"
    "<meta:creation-date>2010-05-17T14:22:33.120</meta:creation-date>"
    "<dc:date>2021-03-04T05:06:07</dc:date>"
    "<meta:keyword>alpha</meta:keyword><meta:keyword>beta</meta:keyword>"
    "<dc:language>de-DE</dc:language>"
    "<meta:user-defined meta:name=\"Info 1\">one</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 2\">two &amp; more</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 3\">three</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 4\">four</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 5\">five</meta:user-defined>"
    "<meta:auto-reload meta:delay=\"PT0S\" xlink:href=\"http://example.org/?a=1&amp;b=2\"/>"
    "<meta:print-date>2022-01-02T03:04:05Z</meta:print-date>"
    "<meta:printed-by>Carl</meta:printed-by>"
    "<meta:editing-duration>PT1H23M45S</meta:editing-duration>"
    "<meta:editing-cycles>12</meta:editing-cycles>"
    "<meta:document-statistic meta:table-count=\"1\" meta:image-count=\"2\" "
    "meta:object-count=\"3\" meta:page-count=\"4\" meta:paragraph-count=\"5\" "
    "meta:word-count=\"6\" meta:non-whitespace-character-count=\"99\" "
    "meta:character-count=\"7\" meta:cell-count=\"8\"/>";

void FillWithGarbage() {
    TDocProperties& record = DocProperties();
    for (std::string& text : record.Texts) text = "garbage";
    record.EditionTime = {9, 9, 9};
    record.EditionCycles = 9;
    record.Statistics.fill(9);
}

void ExpectCleared(const char* where) {
    SCOPED_TRACE(where);
    const TDocProperties& record = DocProperties();
    for (int i = 0; i < kTextFieldCount; ++i) EXPECT_EQ(record.Texts[i], "") << "field " << i;
    EXPECT_EQ(record.EditionTime.wHour + record.EditionTime.wMinute + record.EditionTime.wSecond,
              0);
    EXPECT_EQ(record.EditionCycles, 0);
    EXPECT_EQ(record.Statistics, TStatistics{});
}

void ExpectFullRecord() {
    struct {
        FieldIndex field;
        const char* expected;
    } cases[] = {
        {fiGenerator, "LibreOffice/7.4"},
        {fiTitle, "A &lt; B"},  // decoded once
        {fiDescription, "First\r\nsecond"},
        {fiSubject, "Subject"},
        {fiInitialCreator, "Ann"},
        {fiCreator, "Bob"},
        {fiCreationDate, "2010-05-17 14:22:33.120"},
        {fiModificationDate, "2021-03-04 05:06:07"},
        {fiKeywords, "alpha, beta"},
        {fiLanguage, "de-DE"},
        {fiUserInfo1, "one"},
        {fiUserInfo2, "two & more"},
        {fiUserInfo3, "three"},
        {fiUserInfo4, "four"},
        {fiUrl, "http://example.org/?a=1&amp;b=2"},  // attributes are not decoded
        {fiPrintDate, "2022-01-02 03:04:05Z"},
        {fiPrintedBy, "Carl"},
    };
    const TDocProperties& record = DocProperties();
    for (const auto& c : cases) EXPECT_EQ(record.Texts[c.field], c.expected) << "field " << c.field;
    EXPECT_EQ(record.EditionTime.wHour, 1);
    EXPECT_EQ(record.EditionTime.wMinute, 23);
    EXPECT_EQ(record.EditionTime.wSecond, 45);
    EXPECT_EQ(record.EditionCycles, 12);
    EXPECT_EQ(record.Statistics, (TStatistics{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ParseMetaXml, EveryFieldFromItsElement) {
    ClearProperties();
    ParseMetaXml(fixture::MetaXml(kFullMeta));
    ExpectFullRecord();
}

TEST(ParseMetaXml, AbsentElementsGiveEmptyTextsAndZeros) {
    for (const char* inner : {"", "<dc:title xml:lang=\"en\">Not found</dc:title>"}) {
        SCOPED_TRACE(inner);
        FillWithGarbage();
        ParseMetaXml(fixture::MetaXml(inner));
        ExpectCleared("after parse");
    }
}

TEST(ParseMetaXml, TextFieldCases) {
    struct {
        const char* description;
        const char* inner;
        FieldIndex field;
        const char* expected;
    } cases[] = {
        {"date without T unchanged", "<dc:date>2021-03-04 05:06</dc:date>", fiModificationDate,
         "2021-03-04 05:06"},
        {"only the first T replaced", "<meta:print-date>2021T05T06</meta:print-date>", fiPrintDate,
         "2021 05T06"},
        {"empty first keyword leaves no trace",
         "<meta:keyword></meta:keyword><meta:keyword>b</meta:keyword>"
         "<meta:keyword>c</meta:keyword>",
         fiKeywords, "b, c"},
        {"one keyword", "<meta:keyword>solo</meta:keyword>", fiKeywords, "solo"},
        {"title with an attribute is not found", "<dc:title xml:lang=\"en\">T</dc:title>", fiTitle,
         ""},
        {"auto-reload without xlink:href", "<meta:auto-reload meta:delay=\"PT5S\"/>", fiUrl, ""},
        {"fewer than four user-defined", "<meta:user-defined meta:name=\"a\">x</meta:user-defined>",
         fiUserInfo2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ParseMetaXml(fixture::MetaXml(c.inner));
        EXPECT_EQ(DocProperties().Texts[c.field], c.expected);
    }
}

TEST(ParseMetaXml, NumberCases) {
    struct {
        const char* description;
        const char* inner;
        std::int32_t cycles;
        TStatistics statistics;
    } cases[] = {
        {"cycles 12", "<meta:editing-cycles>12</meta:editing-cycles>", 12, {}},
        {"cycles twelve", "<meta:editing-cycles>twelve</meta:editing-cycles>", 0, {}},
        {"cycles with a trailing space", "<meta:editing-cycles>12 </meta:editing-cycles>", 0, {}},
        {"pages and words only",
         "<meta:document-statistic meta:page-count=\"3\" meta:word-count=\"250\"/>",
         0,
         {0, 0, 0, 3, 0, 250, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ParseMetaXml(fixture::MetaXml(c.inner));
        EXPECT_EQ(DocProperties().EditionCycles, c.cycles);
        EXPECT_EQ(DocProperties().Statistics, c.statistics);
    }
}

std::string TitleDocument(const std::string& title) {
    return Document("<dc:title>" + title + "</dc:title>");
}

// Gives Path a modification time of its own, so that a rewrite of the same
// size differs from the first version even within one clock tick.
void SetModificationTime(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Replaces Path by a new file (a new inode), as editors save documents.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string temporary = WriteTemp("replacement.tmp", bytes);
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

class LoadDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentCache(); }

    // Loads Path and reports how many archive reads that took.
    std::uint64_t ReadsFor(const std::string& path, bool expected_ok) {
        std::uint64_t before = test_hooks::DocumentReadCount();
        EXPECT_EQ(LoadDocument(path), expected_ok) << path;
        return test_hooks::DocumentReadCount() - before;
    }
};

TEST_F(LoadDocumentTest, FillsTheRecordFromTheDocument) {
    std::string path = WriteTemp("full.odt", Document(kFullMeta));
    FillWithGarbage();
    EXPECT_EQ(ReadsFor(path, true), 1u);
    ExpectFullRecord();
}

TEST_F(LoadDocumentTest, SameFileTwiceReadsOnceAndLeavesTheRecord) {
    std::string path = WriteTemp("same.odt", TitleDocument("Same"));
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "Same");
    DocProperties().Texts[fiTitle] = "untouched";
    EXPECT_EQ(ReadsFor(path, true), 0u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "untouched");
}

TEST_F(LoadDocumentTest, AThenBThenAReadsATwice) {
    std::string a = WriteTemp("a.odt", TitleDocument("A"));
    std::string b = WriteTemp("b.odt", TitleDocument("B"));
    EXPECT_EQ(ReadsFor(a, true), 1u);
    EXPECT_EQ(ReadsFor(b, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "B");
    EXPECT_EQ(ReadsFor(a, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "A");
}

TEST_F(LoadDocumentTest, FileChangedOnDiskIsReadAgain) {
    std::string path = WriteTemp("changed.odt", TitleDocument("AAAA"));
    SetModificationTime(path, 1'000'000'000);
    EXPECT_EQ(ReadsFor(path, true), 1u);

    // Rewritten in place: same inode, same size.
    WriteTemp("changed.odt", TitleDocument("BBBB"));
    SetModificationTime(path, 1'000'000'100);
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "BBBB");
    EXPECT_EQ(ReadsFor(path, true), 0u);

    // Replaced by another file.
    ReplaceFile(path, TitleDocument("CCCC"));
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "CCCC");
}

TEST_F(LoadDocumentTest, FailedLoadIsCachedUntilTheFileChanges) {
    std::string good = WriteTemp("good.odt", TitleDocument("Good"));
    std::string path = WriteTemp("broken.odt", "not an archive");
    EXPECT_EQ(ReadsFor(good, true), 1u);
    EXPECT_EQ(ReadsFor(path, false), 1u);
    ExpectCleared("after the failed load");
    EXPECT_EQ(ReadsFor(path, false), 0u);

    ReplaceFile(path, TitleDocument("Fixed"));
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "Fixed");
}

TEST_F(LoadDocumentTest, MissingFileIsACachedFailureUntilItAppears) {
    std::string path = fixture::TempDir() + "/appears-later.odt";
    EXPECT_EQ(ReadsFor(path, false), 1u);
    EXPECT_EQ(ReadsFor(path, false), 0u);
    WriteTemp("appears-later.odt", TitleDocument("Here"));
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(DocProperties().Texts[fiTitle], "Here");
}

TEST_F(LoadDocumentTest, MetaXmlWithoutElementsIsStillASuccess) {
    std::string path = WriteTemp("bare.odt", Document(""));
    FillWithGarbage();
    EXPECT_EQ(ReadsFor(path, true), 1u);
    ExpectCleared("after the bare document");
}

TEST_F(LoadDocumentTest, ResetForcesARead) {
    std::string path = WriteTemp("reset.odt", TitleDocument("R"));
    EXPECT_EQ(ReadsFor(path, true), 1u);
    ResetDocumentCache();
    EXPECT_EQ(ReadsFor(path, true), 1u);
    EXPECT_EQ(ReadsFor(path, true), 0u);
}

// Every allocation of a load, made to fail in turn: the load ends either
// whole or as a failure with the record cleared, never with an exception.
TEST_F(LoadDocumentTest, AllocationFailureAnywhereEndsAsClearedFailure) {
    std::string path = WriteTemp("allocations-under-test.odt", Document(kFullMeta));
    int failures = 0;
    for (long k = 0; k < 10000; ++k) {
        ResetDocumentCache();
        FillWithGarbage();
        fail_countdown = k;
        bool ok = LoadDocument(path);
        bool injected = fail_countdown.load() < 0;
        fail_countdown = -1;
        if (!injected) {
            EXPECT_TRUE(ok);
            ExpectFullRecord();
            break;
        }
        if (!ok) {
            ++failures;
            ExpectCleared("after an allocation failure");
        } else {
            ExpectFullRecord();
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
