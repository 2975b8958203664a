#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "allocations.h"
#include "document/metadata.h"
#include "document/record.h"
#include "file_calls.h"
#include "scan/scan.h"
#include "zip_fixture.h"

namespace {

using fixture::Document;
using fixture::WriteTemp;
using namespace tesvarn;

// Input for ExpectFullRecord, so the two must change together. The statistics carry 1 to 8 in the
// order of TStatistics, which makes a swapped pair visible. The 99 must not be taken for the
// character count of 7, although "character-count" is also the tail of its attribute's name. The
// fifth user-defined element must not disturb the four that are checked. In the link, "&#x32;"
// decodes to "2" and "&amp;amp;" to "&amp;", which a second decoding would turn into a bare "&".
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
    "<meta:auto-reload meta:delay=\"PT0S\" "
    "xlink:href=\"http://example.org/?a=1&amp;b=&#x32;&amp;amp;\"/>"
    "<meta:print-date>2022-01-02T03:04:05Z</meta:print-date>"
    "<meta:printed-by>Carl</meta:printed-by>"
    "<meta:editing-duration>PT1H23M45S</meta:editing-duration>"
    "<meta:editing-cycles>12</meta:editing-cycles>"
    "<meta:document-statistic meta:table-count=\"1\" meta:image-count=\"2\" "
    "meta:object-count=\"3\" meta:page-count=\"4\" meta:paragraph-count=\"5\" "
    "meta:word-count=\"6\" meta:non-whitespace-character-count=\"99\" "
    "meta:character-count=\"7\" meta:cell-count=\"8\"/>";

// Gives the fields values that neither a full nor a cleared record holds, so that a field the code
// under test forgets to write shows up in the check that follows.
void FillWithGarbage() {
    TDocProperties& record = DocProperties();
    for (std::string& text : record.texts) text = "garbage";
    record.edition_time = {9, 9, 9};
    record.edition_cycles = 9;
    record.statistics.fill(9);
}

void ExpectCleared(const char* Where) {
    SCOPED_TRACE(Where);
    const TDocProperties& record = DocProperties();
    for (std::size_t i = 0; i < record.texts.size(); ++i)
        EXPECT_EQ(record.texts[i], "") << "field " << i;
    // One check covers the three parts of the time: a single part left at FillWithGarbage's 9
    // already makes the sum 9 instead of 0.
    EXPECT_EQ(record.edition_time.wHour + record.edition_time.wMinute + record.edition_time.wSecond,
              0);
    EXPECT_EQ(record.edition_cycles, 0);
    EXPECT_EQ(record.statistics, TStatistics{});
}

void ExpectFullRecord(const TDocProperties& record = DocProperties()) {
    struct {
        FieldIndex field;
        const char* expected;
    } cases[] = {
        {kGenerator, "LibreOffice/7.4"},
        {kTitle, "A &lt; B"},  // decoded once
        {kDescription, "First\r\nsecond"},
        {kSubject, "Subject"},
        {kInitialCreator, "Ann"},
        {kCreator, "Bob"},
        {kCreationDate, "2010-05-17 14:22:33.120"},
        {kModificationDate, "2021-03-04 05:06:07"},
        {kKeywords, "alpha, beta"},
        {kLanguage, "de-DE"},
        {kUserInfo1, "one"},
        {kUserInfo2, "two & more"},
        {kUserInfo3, "three"},
        {kUserInfo4, "four"},
        {kUrl, "http://example.org/?a=1&b=2&amp;"},  // decoded once, after it is cut out
        {kPrintDate, "2022-01-02 03:04:05Z"},
        {kPrintedBy, "Carl"},
    };
    for (const auto& c : cases) EXPECT_EQ(record.texts[c.field], c.expected) << "field " << c.field;
    EXPECT_EQ(record.edition_time.wHour, 1);
    EXPECT_EQ(record.edition_time.wMinute, 23);
    EXPECT_EQ(record.edition_time.wSecond, 45);
    EXPECT_EQ(record.edition_cycles, 12);
    EXPECT_EQ(record.statistics, (TStatistics{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ParseMetaXml, EveryFieldFromItsElement) {
    ClearProperties();
    ParseMetaXml(fixture::MetaXml(kFullMeta));
    ExpectFullRecord();
}

// The same fields into the caller's record, the shared record and the
// scanner's current text left as they were.
TEST(MetaXmlProperties, GivesParseMetaXmlsFieldsAndTouchesNoSharedState) {
    FillWithGarbage();
    LoadXml("<dc:title>current</dc:title>");
    ExpectFullRecord(MetaXmlProperties(fixture::MetaXml(kFullMeta)));
    EXPECT_EQ(DocProperties().texts[kTitle], "garbage");
    EXPECT_EQ(DocProperties().edition_cycles, 9);
    EXPECT_EQ(CurrentText(), "<dc:title>current</dc:title>");
}

TEST(ParseMetaXml, AbsentElementsGiveEmptyTextsAndZeros) {
    // The second text does hold a title element, but its start tag has an attribute, so it is not
    // matched and the record must end up as empty as for no elements at all.
    for (const char* inner : {"", "<dc:title xml:lang=\"en\">Not found</dc:title>"}) {
        SCOPED_TRACE(inner);
        // Needed in each round: without it the second text would be judged on the record that the
        // first one had already cleared.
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
        {"date without T unchanged", "<dc:date>2021-03-04 05:06</dc:date>", kModificationDate,
         "2021-03-04 05:06"},
        {"only the first T replaced", "<meta:print-date>2021T05T06</meta:print-date>", kPrintDate,
         "2021 05T06"},
        {"empty first keyword leaves no trace",
         "<meta:keyword></meta:keyword><meta:keyword>b</meta:keyword>"
         "<meta:keyword>c</meta:keyword>",
         kKeywords, "b, c"},
        {"one keyword", "<meta:keyword>solo</meta:keyword>", kKeywords, "solo"},
        {"title with an attribute is not found", "<dc:title xml:lang=\"en\">T</dc:title>", kTitle,
         ""},
        {"auto-reload without xlink:href", "<meta:auto-reload meta:delay=\"PT5S\"/>", kUrl, ""},
        {"fewer than four user-defined", "<meta:user-defined meta:name=\"a\">x</meta:user-defined>",
         kUserInfo2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ParseMetaXml(fixture::MetaXml(c.inner));
        EXPECT_EQ(DocProperties().texts[c.field], c.expected);
    }
}

TEST(ParseMetaXml, NumberCases) {
    struct {
        const char* description;
        const char* inner;
        std::int32_t cycles;
        // In the order of kFullMeta's counts, so the pages come fourth and the words sixth.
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
    // The order of the cases matters. The first leaves 12 in the record, so the 0 expected for
    // "twelve" shows that an unreadable number is stored as 0 and does not keep the old value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ParseMetaXml(fixture::MetaXml(c.inner));
        EXPECT_EQ(DocProperties().edition_cycles, c.cycles);
        EXPECT_EQ(DocProperties().statistics, c.statistics);
    }
}

// Title goes into the XML as it stands, so special characters in it must already be escaped.
std::string TitleDocument(const std::string& Title) {
    return Document("<dc:title>" + Title + "</dc:title>");
}

// The cache outlives a single test, so without the reset a test could get an answer left by the
// one before, and its read counts would depend on the order in which the tests run.
class LoadDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentCache(); }

    // Loads Path and reports how many times that opened a file: one for a
    // read of the archive (or an attempt at one), none for a cached answer.
    std::uint64_t ReadsFor(const std::string& Path, bool ExpectedOk) {
        // The counter keeps running, so only the difference across the call says what this load
        // cost.
        const std::uint64_t before = file_calls::Opens();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(LoadDocument(Path), ExpectedOk) << Path;
        return file_calls::Opens() - before;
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
    EXPECT_EQ(DocProperties().texts[kTitle], "Same");
    DocProperties().texts[kTitle] = "untouched";
    EXPECT_EQ(ReadsFor(path, true), 0u);
    EXPECT_EQ(DocProperties().texts[kTitle], "untouched");
}

TEST_F(LoadDocumentTest, AThenBThenAReadsATwice) {
    std::string a = WriteTemp("a.odt", TitleDocument("A"));
    std::string b = WriteTemp("b.odt", TitleDocument("B"));
    EXPECT_EQ(ReadsFor(a, true), 1u);
    EXPECT_EQ(ReadsFor(b, true), 1u);
    EXPECT_EQ(DocProperties().texts[kTitle], "B");
    EXPECT_EQ(ReadsFor(a, true), 1u);
    EXPECT_EQ(DocProperties().texts[kTitle], "A");
}

// One step of a file's life between loads, or a load and what it must give.
struct Step {
    enum Kind { write, replace, touch, remove, load } kind;
    // Without folder and extension, which the loop in FilesChangingOnDisk adds.
    std::string file;   // under the case's own folder
    std::string bytes;  // write, replace: the new content
    // touch: the modification time to set, in seconds.
    std::int64_t mtime = 0;
    const char* title = nullptr;  // load: the title expected; null for a failed load
    std::uint64_t reads = 0;      // load: the archive reads it costs
};

// Rewritten in place: the same inode.
Step Write(std::string File, std::string Bytes) {
    return {Step::write, std::move(File), std::move(Bytes)};
}
// Replaced by a new file (a new inode) renamed over it, as editors save.
Step Replace(std::string File, std::string Bytes) {
    return {Step::replace, std::move(File), std::move(Bytes)};
}
// Given a modification time of its own, so that a rewrite of the same size
// differs from the version before even within one clock tick.
Step Touch(std::string File, std::int64_t Seconds) {
    return {Step::touch, std::move(File), "", Seconds};
}
Step Remove(std::string File) {
    return {Step::remove, std::move(File), ""};
}
// Title must not be null, since a null title stands for a load that fails.
Step Load(std::string File, const char* Title, std::uint64_t Reads) {
    return {Step::load, std::move(File), "", 0, Title, Reads};
}
// The null title makes the loop expect false from LoadDocument and a cleared record.
Step LoadFails(std::string File, std::uint64_t Reads) {
    return {Step::load, std::move(File), "", 0, nullptr, Reads};
}

TEST_F(LoadDocumentTest, FilesChangingOnDisk) {
    struct Case {
        const char* description;
        std::vector<Step> steps;
    };
    constexpr std::int64_t kThen = 1'000'000'000;
    const Case cases[] = {
        {"rewritten in place with the same size",
         {Write("a", TitleDocument("AAAA")), Touch("a", kThen), Load("a", "AAAA", 1),
          Write("a", TitleDocument("BBBB")), Touch("a", kThen + 100), Load("a", "BBBB", 1),
          Load("a", "BBBB", 0)}},
        {"rewritten in place, longer",
         {Write("a", TitleDocument("One")), Load("a", "One", 1),
          Write("a", TitleDocument("Second version")), Load("a", "Second version", 1)}},
        {"touched only",
         {Write("a", TitleDocument("Same")), Touch("a", kThen), Load("a", "Same", 1),
          Touch("a", kThen + 1), Load("a", "Same", 1), Load("a", "Same", 0)}},
        {"replaced by rename with the same size and time stamp",
         {Write("a", TitleDocument("AAAA")), Touch("a", kThen), Load("a", "AAAA", 1),
          Replace("a", TitleDocument("CCCC")), Touch("a", kThen), Load("a", "CCCC", 1),
          Load("a", "CCCC", 0)}},
        {"removed, then created again",
         {Write("a", TitleDocument("First")), Load("a", "First", 1), Remove("a"), LoadFails("a", 1),
          LoadFails("a", 0), Write("a", TitleDocument("Back again")), Load("a", "Back again", 1)}},
        {"a failed load is cached until the file is replaced",
         {Write("good", TitleDocument("Good")), Load("good", "Good", 1),
          Write("a", "not an archive"), LoadFails("a", 1), LoadFails("a", 0),
          Replace("a", TitleDocument("Fixed")), Load("a", "Fixed", 1)}},
        {"missing until it appears",
         {LoadFails("a", 1), LoadFails("a", 0), Write("a", TitleDocument("Here")),
          Load("a", "Here", 1)}},
        {"rewritten as garbage, emptied, then a document again",
         {Write("a", TitleDocument("Doc")), Load("a", "Doc", 1), Write("a", "garbage"),
          LoadFails("a", 1), Write("a", ""), LoadFails("a", 1), Write("a", TitleDocument("Again")),
          Load("a", "Again", 1)}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ResetDocumentCache();
        const std::string folder = "change" + std::to_string(serial++) + "/";
        int number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++number));
            const std::string path = fixture::TempDir() + "/" + folder + step.file + ".odt";
            switch (step.kind) {
                case Step::write:
                    WriteTemp(folder + step.file + ".odt", step.bytes);
                    break;
                case Step::replace: {
                    const std::string temporary = WriteTemp(folder + "replacement.tmp", step.bytes);
                    std::filesystem::rename(std::filesystem::u8path(temporary),
                                            std::filesystem::u8path(path));
                    break;
                }
                case Step::touch: {
                    ASSERT_TRUE(fixture::SetWriteTime(path, step.mtime, 0));
                    break;
                }
                case Step::remove:
                    ASSERT_EQ(std::remove(path.c_str()), 0);
                    break;
                case Step::load:
                    EXPECT_EQ(ReadsFor(path, step.title != nullptr), step.reads);
                    if (step.title != nullptr)
                        EXPECT_EQ(DocProperties().texts[kTitle], step.title);
                    else
                        ExpectCleared("after the failed load");
                    break;
            }
        }
    }
}

// An empty record does not mean a failure: the load returns true, yet the garbage must be gone.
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
    // The third load shows that the reset dropped one answer and did not switch the cache off.
    EXPECT_EQ(ReadsFor(path, true), 0u);
}

// Every allocation of a load, made to fail in turn: the load ends either
// whole or as a failure with the record cleared, never with an exception.
TEST_F(LoadDocumentTest, AllocationFailureAnywhereEndsAsClearedFailure) {
    std::string path = WriteTemp("allocations-under-test.odt", Document(kFullMeta));
    int failures = 0;
    // k is the number of allocations let through before one fails, so each round fails one step
    // later. The loop normally ends at the first round in which the load finishes before its
    // countdown runs out.
    for (long k = 0; k < 10000; ++k) {
        // Otherwise a load that succeeded in the round before would be answered from the cache and
        // skip the allocations under test.
        ResetDocumentCache();
        FillWithGarbage();
        allocations::hooks.fail_countdown = k;
        bool ok = LoadDocument(path);
        // A negative countdown means that the failure was delivered. This must be read before the
        // next line, which makes the countdown negative in any case.
        bool injected = allocations::hooks.fail_countdown.load() < 0;
        // Disarms the hook before the checks, since a countdown still running could strike an
        // allocation made by them or by gtest.
        allocations::hooks.fail_countdown = -1;
        if (!injected) {
            EXPECT_TRUE(ok);
            ExpectFullRecord();
            break;
        }
        // Either result is accepted, because a load may get over a failed allocation; what is
        // ruled out is a record that does not match the result.
        if (!ok) {
            ++failures;
            ExpectCleared("after an allocation failure");
        } else {
            ExpectFullRecord();
        }
        // Stops at the first bad k instead of repeating much the same failure for the rounds after
        // it.
        if (HasFailure()) break;
    }
    // Guards against a hook that does nothing: round 0 would then count as not injected, the loop
    // would end at once and the test would pass without a single failure tried.
    EXPECT_GT(failures, 0);
}

}  // namespace
