#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "document/metadata.h"
#include "document/read.h"
#include "document/record.h"
#include "document/text.h"
#include "document/zip.h"
#include "file_calls.h"
#include "paragraph_reference.h"
#include "progress_recorder.h"
#include "scan/scan.h"
#include "zip_fixture.h"

namespace {

using tesvarn::DocProperties;
using tesvarn::kReadingProperties;
using tesvarn::kReadingText;
using tesvarn::ParagraphList;
using tesvarn::ReadDocumentText;
using Entries = std::vector<std::string>;
using progress::recorded;
using progress::Reports;

// The recorder is global, so it is switched off again in TearDown, which gtest also runs after a
// failed ASSERT. One test stops it itself, so Stop has to bear being called twice.
class DocumentTextTest : public ::testing::Test {
protected:
    void SetUp() override { progress::Start(); }
    void TearDown() override { progress::Stop(); }
};

// Builds a separate vector, so that gtest can compare and print the entries and a result can be
// kept while a later read refills the list.
Entries Copy(const tesvarn::EntryList& List) {
    return Entries(List.begin(), List.end());
}

std::string Corpus(const std::string& Name) {
    return std::string(TESVARN_TEST_DATA) + "/corpus/generated/writer/" + Name;
}

// Every field but those listed is empty or 0.
void ExpectOnlyTexts(const std::vector<tesvarn::FieldIndex>& Filled) {
    // Listed fields are skipped here, not checked, so the caller has to compare their values
    // itself. With an empty list each text field must be empty.
    const tesvarn::TDocProperties& properties = DocProperties();
    for (int field = 0; field < tesvarn::kTextFieldCount; ++field) {
        bool filled = false;
        for (tesvarn::FieldIndex f : Filled) filled = filled || f == field;
        if (!filled) {
            EXPECT_EQ(properties.texts[static_cast<std::size_t>(field)], "") << "field " << field;
        }
    }
    // The numbers cannot be exempted by the caller. basic.odt does carry an edit count, 3 in the
    // cache test below, yet a text read has to leave 0 here.
    EXPECT_EQ(properties.edition_time.wHour, 0);
    EXPECT_EQ(properties.edition_time.wMinute, 0);
    EXPECT_EQ(properties.edition_time.wSecond, 0);
    EXPECT_EQ(properties.edition_cycles, 0);
    for (std::int32_t count : properties.statistics) EXPECT_EQ(count, 0);
}

// The body LibreOffice wrote for every Writer profile of the corpus.
Entries WriterBody(const std::string& Profile) {
    // Entries stand in document order, with one for each table cell, row by row. The footnote's
    // number and text run into the paragraph around it without a space. The literal &amp; is what
    // one decoding leaves of &amp;amp;. The string is split after \xa0 because a hex escape takes
    // in each hex digit that follows, and the b of "breaking" is one.
    return {
        "Heading one: " + Profile,
        "Plain paragraph with characters to escape: & < > \" ' and a literal &amp;.",
        "Tab\tseparated\tvalues, a run of five spaces [     ], a line\r\nbreak and a "
        "second\r\nbreak.",
        "Text before the footnote1The footnote's own text. and text after the footnote.",
        "ABC",
        "Heading two \xe2\x80\x94 with a table below",
        "r1c1",
        "r1c2",
        "r1c3",
        "r2c1",
        "r2c2 & <x>",
        "r2c3",
        "r3c1",
        "r3c2",
        "r3c3",
        "Non-ASCII body: \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, "
        "\xe4\xbd\xa0\xe5\xa5\xbd, "
        "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac, \xf0\x9f\x98\x80, "
        "e\xcc\x81, non\xc2\xa0"
        "breaking.",
        "Last paragraph.",
    };
}

TEST_F(DocumentTextTest, CorpusWriterDocuments) {
    struct CorpusCase {
        const char* file;
        const char* profile;
        const char* title;
        const char* description;
        const char* subject;
    };
    const CorpusCase cases[] = {
        {"basic.odt", "basic", "Quarterly report", "Numbers for the third quarter.", "Finance"},
        {"office.odt", "office", "Meeting minutes", "Attendees: Carol, Dave\nDecisions: none",
         "Weekly sync"},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        recorded.clear();
        ASSERT_TRUE(ReadDocumentText(Corpus(c.file)));
        EXPECT_EQ(DocProperties().texts[tesvarn::kTitle], c.title);
        EXPECT_EQ(DocProperties().texts[tesvarn::kDescription], c.description);
        EXPECT_EQ(DocProperties().texts[tesvarn::kSubject], c.subject);
        ExpectOnlyTexts({tesvarn::kTitle, tesvarn::kDescription, tesvarn::kSubject});
        EXPECT_EQ(Copy(ParagraphList()), WriterBody(c.profile));

        const Reports opening = {{kReadingProperties, 0}, {kReadingText, 0}, {kReadingText, 0}};
        ASSERT_EQ(recorded.size(), opening.size() + ParagraphList().size());
        EXPECT_EQ(Reports(recorded.begin(), recorded.begin() + 3), opening);
        for (std::size_t i = 3; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].first, kReadingText);
            EXPECT_GT(recorded[i].second, recorded[i - 1].second);
            EXPECT_LT(recorded[i].second, 100);
        }
        // content.xml is never held whole: the scanner is left holding meta.xml.
        EXPECT_NE(tesvarn::CurrentText().find("<office:document-meta"), std::string::npos);
    }
}

// The scan in steps of any size gives the entries of the scan over the whole
// text, and, where loading the text changes nothing, its reports too; so does
// ReadDocumentText. All are the rules in their plain form.
TEST_F(DocumentTextTest, StepSizesDoNotChangeTheResult) {
    std::vector<std::string> files;
    for (const char* folder : {"/corpus", "/producers"})
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(TESVARN_TEST_DATA) + folder))
            if (entry.is_regular_file() && entry.path().extension() != ".md" &&
                entry.path().extension() != ".json")
                files.push_back(entry.path().string());
    ASSERT_GT(files.size(), 100u);
    std::size_t compared = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string content;
        if (tesvarn::ReadMember(file, "content.xml", content).status != tesvarn::MemberStatus::kOk)
            continue;
        const std::size_t loaded = tesvarn::LoadedXml(content).size();
        recorded.clear();
        tesvarn::LoadXml(content);
        tesvarn::EntryList whole_list;
        tesvarn::ExtractParagraphs(&whole_list);
        const Entries whole = Copy(whole_list);
        ASSERT_EQ(whole, reference::PlainEntries(content, loaded));
        const Reports whole_reports = recorded;
        for (const std::size_t step : {1u, 2u, 3u, 7u, 64u, 1000u, 4096u, 65536u, 262144u}) {
            SCOPED_TRACE("steps of " + std::to_string(step));
            recorded.clear();
            tesvarn::EntryList list;
            reference::ScanInSteps(content, step, list);
            ASSERT_EQ(Copy(list), whole);
            if (loaded == content.size()) {
                ASSERT_EQ(recorded, whole_reports);
            }
        }
        std::string meta;
        const bool has_meta =
            tesvarn::ReadMember(file, "meta.xml", meta).status == tesvarn::MemberStatus::kOk;
        ASSERT_EQ(ReadDocumentText(file), has_meta);
        if (has_meta) {
            ASSERT_EQ(Copy(ParagraphList()), whole);
        }
        ++compared;
    }
    EXPECT_GT(compared, 100u);
}

TEST_F(DocumentTextTest, SameResultsWithoutCallback) {
    progress::Stop();
    ASSERT_TRUE(ReadDocumentText(Corpus("basic.odt")));
    EXPECT_EQ(DocProperties().texts[tesvarn::kTitle], "Quarterly report");
    EXPECT_EQ(Copy(ParagraphList()), WriterBody("basic"));
    EXPECT_TRUE(recorded.empty());
}

// Paragraphs of other programs: characters as references, a space as the
// space element, white space written out kept as it is.
TEST_F(DocumentTextTest, OtherProducers) {
    const std::string producers = std::string(TESVARN_TEST_DATA) + "/producers/";
    const struct {
        const char* file;
        Entries paragraphs;
    } cases[] = {
        {"odfdom-full.odt",
         {"", "Heading one: Ünïcødé & <h>",
          "Plain paragraph with characters to escape: & < > \" ' and a literal &amp;.",
          "Non-ASCII body: Привет, 你好, Ελληνικά, emoji 😀. two spaces, a tab."}},
        {"calligra-from-ppt.odp",
         {"Heading one: Ünïcødé & <h>", "Non-ASCII body: Привет, 你好, Ελληνικά, emoji 😀.", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(ReadDocumentText(producers + c.file));
        EXPECT_EQ(DocProperties().texts[tesvarn::kTitle],
                  "Ünïcødé & <Title> \"q\" 'a' — Привет 你好 🎉");
        EXPECT_EQ(Copy(ParagraphList()), c.paragraphs);
    }
}

std::string Archive(const std::string& Name, std::vector<fixture::ZipEntry> Members) {
    return fixture::WriteTemp(Name, fixture::BuildZip(Members));
}

// Holds a generator, a creator and an edit count besides the three fields that are read, so that
// picking up "Gen", "C" or 4 would fail ExpectOnlyTexts.
const char kMeta[] =
    "<office:meta><meta:generator>Gen</meta:generator><dc:title>T</dc:title>"
    "<dc:description>D</dc:description><dc:subject>S</dc:subject>"
    "<dc:creator>C</dc:creator><meta:editing-cycles>4</meta:editing-cycles></office:meta>";

TEST_F(DocumentTextTest, ArchivesBuiltInTheTest) {
    struct ArchiveCase {
        const char* description;
        std::vector<fixture::ZipEntry> entries;
        bool ok;
        bool filled;  // title T, description D and subject S
        Entries paragraphs;
    };
    const ArchiveCase cases[] = {
        {"both members, only title, description and subject are read",
         {{"meta.xml", fixture::MetaXml(kMeta)},
          {"content.xml", "<office:text><text:p>one</text:p><text:h>two</text:h></office:text>"}},
         true,
         true,
         {"one", "two"}},
        {"members without the elements looked for",
         {{"meta.xml", fixture::MetaXml("")}, {"content.xml", "<office:document-content/>"}},
         true,
         false,
         {}},
        {"paragraphs of another namespace prefix",
         {{"meta.xml", fixture::MetaXml("")}, {"content.xml", "<t:p>one</t:p><t:h>two</t:h>"}},
         true,
         false,
         {}},
        {"stored members, names in capitals",
         {{"META.XML", fixture::MetaXml(kMeta), 0}, {"Content.Xml", "<text:p>x</text:p>", 0}},
         true,
         true,
         {"x"}},
        {"meta.xml but no content.xml", {{"meta.xml", fixture::MetaXml(kMeta)}}, false, false, {}},
        {"content.xml but no meta.xml", {{"content.xml", "<text:p>x</text:p>"}}, false, false, {}},
    };
    int index = 0;
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = Archive("case" + std::to_string(index++) + ".odt", c.entries);
        // Leftovers of an earlier read must not survive.
        ASSERT_TRUE(ReadDocumentText(Corpus("basic.odt")));
        recorded.clear();

        EXPECT_EQ(ReadDocumentText(path), c.ok);
        EXPECT_EQ(Copy(ParagraphList()), c.paragraphs);
        EXPECT_EQ(DocProperties().texts[tesvarn::kTitle], c.filled ? "T" : "");
        EXPECT_EQ(DocProperties().texts[tesvarn::kDescription], c.filled ? "D" : "");
        EXPECT_EQ(DocProperties().texts[tesvarn::kSubject], c.filled ? "S" : "");
        ExpectOnlyTexts({tesvarn::kTitle, tesvarn::kDescription, tesvarn::kSubject});
        if (c.ok) {
            EXPECT_EQ(recorded.size(), 3 + c.paragraphs.size());
        } else {
            EXPECT_TRUE(recorded.empty());
        }
    }
}

TEST_F(DocumentTextTest, UnreadableFiles) {
    const std::string not_zip = fixture::WriteTemp("not_zip.odt", "<text:p>plain</text:p>");
    const struct {
        const char* description;
        std::string path;
    } cases[] = {
        {"empty file name", ""},
        {"missing file", fixture::TempDir() + "/missing.odt"},
        {"not an archive", not_zip},
        {"a folder", fixture::TempDir()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(ReadDocumentText(Corpus("office.odt")));
        // Plants a marker after the preparing read. A file that cannot be opened must clear the
        // paragraphs and properties but leave the scanner's text alone.
        tesvarn::LoadXml("<text:p>kept</text:p>");
        recorded.clear();

        EXPECT_FALSE(ReadDocumentText(c.path));
        ExpectOnlyTexts({});
        EXPECT_TRUE(ParagraphList().empty());
        EXPECT_TRUE(recorded.empty());
        EXPECT_EQ(tesvarn::CurrentText(), "<text:p>kept</text:p>");
    }
}

TEST_F(DocumentTextTest, ResetsTheDocumentCache) {
    const std::string basic = Corpus("basic.odt");
    for (const std::string& read_text_of : {basic, Corpus("office.odt"), std::string()}) {
        SCOPED_TRACE("ReadDocumentText(\"" + read_text_of + "\")");
        ASSERT_TRUE(tesvarn::LoadDocument(basic));
        ASSERT_TRUE(tesvarn::LoadDocument(basic));

        ReadDocumentText(read_text_of);
        const std::uint64_t opens = file_calls::Opens();
        ASSERT_TRUE(tesvarn::LoadDocument(basic));
        EXPECT_EQ(file_calls::Opens(), opens + 1);
        EXPECT_EQ(DocProperties().texts[tesvarn::kCreator], "Bob Example");
        EXPECT_EQ(DocProperties().edition_cycles, 3);
    }
}

}  // namespace
