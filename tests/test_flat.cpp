// Flat documents (one XML file instead of a ZIP archive) through the loaded
// plugin, as a host asks: every field against the same document saved as a
// ZIP archive, the file's form told by content and not by name, documents
// without usable metadata, and the reads a first request makes, recorded by
// a pread of this executable's own (the loaded plugin calls it too).

#include <gtest/gtest.h>
#ifdef _WIN32
#include "import_table.h"
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "document/read.h"
#include "document/record.h"
#include "document/text.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "scan/scan.h"

namespace {

struct ReadCall {
    std::uint64_t offset;
    std::size_t length;
};
std::vector<ReadCall>* recorded_reads = nullptr;

#ifdef _WIN32
// Windows: the loaded plugin's import of ReadFile is pointed here.
decltype(&ReadFile) real_read_file = nullptr;

BOOL WINAPI RecordedReadFile(HANDLE File, LPVOID Out, DWORD Length, LPDWORD Read,
                             LPOVERLAPPED Where) {
    if (recorded_reads && Where != nullptr)
        recorded_reads->push_back({std::uint64_t(Where->OffsetHigh) << 32 | Where->Offset, Length});
    return real_read_file(File, Out, Length, Read, Where);
}

bool RecordPluginReads() {
    import_table::Redirect(static_cast<HMODULE>(host::Shared().handle), "ReadFile",
                           &RecordedReadFile, real_read_file);
    return real_read_file != nullptr;
}

}  // namespace
#else
ssize_t RecordedPread(int Fd, void* Out, size_t Count, off_t Offset) {
    if (recorded_reads) recorded_reads->push_back({std::uint64_t(Offset), Count});
    return ssize_t(syscall(SYS_pread64, Fd, Out, Count, Offset));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread(int Fd, void* Out, size_t Count,
                                                                off_t Offset) {
    return RecordedPread(Fd, Out, Count, Offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int Fd, void* Out, size_t Count,
                                                                  off64_t Offset) {
    return RecordedPread(Fd, Out, Count, Offset);
}

#endif

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(TESVARN_TEST_DATA) / "flat";
constexpr int kValueMaxLen = 4096;
constexpr std::size_t kStep = 64 * 1024;

std::string Slurp(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spit(const fs::path& Path, const std::string& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Bytes;
}

// Text with From replaced by To, which must occur.
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    const std::size_t at = Text.find(From);
    EXPECT_NE(at, std::string::npos) << From;
    if (at != std::string::npos) Text.replace(at, From.size(), To);
    return Text;
}

std::string ReplacedAll(std::string Text, const std::string& From, const std::string& To) {
    for (std::size_t at = Text.find(From); at != std::string::npos;
         at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
    return Text;
}

// The element from "<Name" through "</Name>", or empty.
std::string Element(const std::string& Text, const std::string& Name) {
    const std::size_t begin = Text.find("<" + Name);
    const std::size_t end = Text.find("</" + Name + ">", begin);
    if (begin == std::string::npos || end == std::string::npos) return "";
    return Text.substr(begin, end + Name.size() + 3 - begin);
}

// One answer of the plugin: the result code and the value as text (the time
// as H:M:S) or number.
struct Answer {
    int result = 0;
    std::string text;
    std::int32_t number = 0;
    bool operator==(const Answer& Other) const {
        return result == Other.result && text == Other.text && number == Other.number;
    }
};

std::ostream& operator<<(std::ostream& Out, const Answer& A) {
    return Out << "{" << A.result << ", \"" << A.text << "\", " << A.number << "}";
}

Answer Ask(const std::string& Path, int Field, int Unit = 0) {
    host::Buffer buffer(kValueMaxLen);
    const std::u16string name = host::Wide(Path);
    Answer answer;
    answer.result =
        host::Shared().get_value_w(name.c_str(), Field, Unit, buffer.Data(), kValueMaxLen, 0);
    answer.text = host::AnswerText(answer.result, buffer);
    if (answer.result == ft_numeric_32) answer.number = buffer.As<std::int32_t>();
    return answer;
}

// Every field of the file, Statistics in each of its eight units: 27 answers,
// named for messages. Also records the reads of the first answer.
struct Fields {
    std::vector<std::string> names;
    std::vector<Answer> answers;
    std::vector<ReadCall> first_reads;
};

Fields AskAll(const std::string& Path) {
#ifdef _WIN32
    static const bool recording = RecordPluginReads();
    EXPECT_TRUE(recording);
#endif
    Fields fields;
    for (int field = 0; field < 20; ++field) {
        for (int unit = 0; unit < (field == 19 ? 8 : 1); ++unit) {
            const bool first = fields.answers.empty();
            if (first) recorded_reads = &fields.first_reads;
            fields.answers.push_back(Ask(Path, field, unit));
            recorded_reads = nullptr;
            fields.names.push_back(std::to_string(field) + "." + std::to_string(unit));
        }
    }
    return fields;
}

// What a readable document without metadata answers.
bool AllEmpty(const Fields& Got) {
    for (std::size_t i = 0; i < Got.answers.size(); ++i) {
        const Answer& a = Got.answers[i];
        const bool empty = i < 17    ? a.result == ft_fieldempty
                           : i == 17 ? a.result == ft_time && a.text == "0:0:0"
                                     : a.result == ft_numeric_32 && a.number == 0;
        if (!empty) return false;
    }
    return true;
}

bool AllFileErrors(const Fields& Got) {
    for (const Answer& a : Got.answers)
        if (a.result != ft_fileerror) return false;
    return true;
}

class FlatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = fs::temp_directory_path() / ("tesvarn-flat-" + std::to_string(getpid()));
        fs::create_directories(scratch_);
    }
    static void TearDownTestSuite() { fs::remove_all(scratch_); }

    // Writes Bytes under a fresh name, so that the plugin's first request for
    // it is one that reads the file.
    static std::string Write(const std::string& Name, const std::string& Bytes) {
        const fs::path path = scratch_ / Name;
        Spit(path, Bytes);
        return path.string();
    }

    static fs::path scratch_;
};

fs::path FlatTest::scratch_;

TEST_F(FlatTest, FieldsOfFlatDocuments) {
    const std::string fodt = Slurp(kData / "office.fodt");
    const std::string odfpy = Slurp(kData / "odfpy.fodt");
    const std::string picture = Slurp(kData / "picture.fodt");
    const std::string meta = Element(fodt, "office:meta");
    const std::string odfpy_meta = Element(odfpy, "office:meta");
    ASSERT_FALSE(meta.empty());
    ASSERT_FALSE(odfpy_meta.empty());
    // The picture's base64 grown to about 1 MB, 76 characters a line.
    std::string base64;
    while (base64.size() < (1u << 20)) base64 += std::string(76, 'Q') + "\n";
    const std::string big_picture =
        Replaced(picture, "<office:binary-data>", "<office:binary-data>" + base64);
    ASSERT_GT(big_picture.size(), 1u << 20);

    enum class Expect { twin, empty, file_error };
    struct Case {
        std::string description;
        std::string name;   // written to a scratch folder under this name
        std::string bytes;  // its content
        Expect expect;
        std::string twin = "";  // for Expect::twin: the file in tests/data/flat to compare with
        std::vector<ReadCall> first_reads = {};  // when given, exactly the first request's reads
    };
    const Case cases[] = {
        {"text document", "office.fodt", fodt, Expect::twin, "office.odt", {{0, fodt.size()}}},
        {"spreadsheet", "office.fods", Slurp(kData / "office.fods"), Expect::twin, "office.ods"},
        // Above one step, with its metadata in the first.
        {"presentation",
         "office.fodp",
         Slurp(kData / "office.fodp"),
         Expect::twin,
         "office.odp",
         {{0, kStep}}},
        {"drawing", "office.fodg", Slurp(kData / "office.fodg"), Expect::twin, "office.odg"},
        {"odfpy's flat text document", "odfpy.fodt", odfpy, Expect::twin, "odfpy.odt"},
        {"1 MB picture: the first request reads the first step only",
         "picture.fodt",
         big_picture,
         Expect::twin,
         "picture.fodt",
         {{0, kStep}}},
        {"byte order mark, CR LF line ends, a comment and a processing instruction before the "
         "root, a comment before office:meta",
         "marked.fodt",
         "\xEF\xBB\xBF" +
             Replaced(ReplacedAll(Replaced(odfpy, "<office:meta>",
                                           "<!-- <office:meta> -->\n  <office:meta>"),
                                  "\n", "\r\n"),
                      "<office:document ",
                      "<!-- saved by hand -->\r\n<?editor x?>\r\n<office:document\r\n"),
         Expect::twin, "odfpy.odt"},
        {"metadata past the first step, after a long comment before the root", "late.fodt",
         Replaced(odfpy, "<office:document ",
                  "<!--" + std::string(100 * 1024, '-') + "-->\n<office:document "),
         Expect::twin, "odfpy.odt"},
        {"no office:meta", "bare.fodt", Replaced(fodt, meta, ""), Expect::empty},
        {"office:settings before office:meta", "settings-first.fodt",
         Replaced(Replaced(fodt, meta, ""), "</office:settings>", "</office:settings>" + meta),
         Expect::empty},
        {"office:body before office:meta", "body-first.fodt",
         Replaced(Replaced(odfpy, odfpy_meta, ""), "</office:body>", "</office:body>" + odfpy_meta),
         Expect::empty},
        {"cut short before </office:meta>",
         "cut.fodt",
         fodt.substr(0, fodt.find("</office:meta>") - 5),
         Expect::empty,
         "",
         {{0, fodt.find("</office:meta>") - 5}}},
        {"self-closing root", "empty-root.fodt",
         "<?xml version=\"1.0\"?>\n<office:document office:version=\"1.3\"/>\n", Expect::empty},
        {"a meta.xml on its own is not a flat document", "meta.fodt",
         "<?xml version=\"1.0\"?>\n<office:document-meta>" + meta + "</office:document-meta>",
         Expect::file_error},
        {"XML that is not a document", "page.fodt",
         "<?xml version=\"1.0\"?>\n<html><body><p>office:meta</p></body></html>\n",
         Expect::file_error},
        {"a DOCTYPE before the root", "doctype.fodt",
         Replaced(odfpy, "<office:document ", "<!DOCTYPE office:document>\n<office:document "),
         Expect::file_error},
        {"a ZIP archive named .fodt",
         "zip.fodt",
         Slurp(kData / "office.odt"),
         Expect::twin,
         "office.odt",
         {{0, Slurp(kData / "office.odt").size()}}},
        {"flat XML named .odt", "flat.odt", fodt, Expect::twin, "office.odt", {{0, fodt.size()}}},
        {"flat XML above one step named .odp", "flat.odp", Slurp(kData / "office.fodp"),
         Expect::twin, "office.odp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const Fields got = AskAll(Write(c.name, c.bytes));
        switch (c.expect) {
            case Expect::twin: {
                const Fields want = AskAll((kData / c.twin).string());
                ASSERT_EQ(got.answers.size(), want.answers.size());
                for (std::size_t i = 0; i < got.answers.size(); ++i)
                    EXPECT_EQ(got.answers[i], want.answers[i]) << "field " << got.names[i];
                EXPECT_EQ(got.answers[1].result, ft_stringw) << "a title to compare";
                break;
            }
            case Expect::empty:
                EXPECT_TRUE(AllEmpty(got)) << got.answers[1];
                break;
            case Expect::file_error:
                EXPECT_TRUE(AllFileErrors(got)) << got.answers[1];
                break;
        }
        if (!c.first_reads.empty()) {
            EXPECT_EQ(got.first_reads.size(), c.first_reads.size());
            for (std::size_t i = 0; i < std::min(c.first_reads.size(), got.first_reads.size());
                 ++i) {
                EXPECT_EQ(got.first_reads[i].offset, c.first_reads[i].offset) << "read " << i;
                EXPECT_EQ(got.first_reads[i].length, c.first_reads[i].length) << "read " << i;
            }
        }
    }
}

// Each mark the start is scanned for, cut by the end of the first step after
// each of its bytes: the second step finishes what the first began.
TEST_F(FlatTest, MarksCutByTheFirstStepsEnd) {
    const std::string odfpy = Slurp(kData / "odfpy.fodt");
    const Fields want = AskAll((kData / "odfpy.odt").string());
    const std::size_t root = odfpy.find("<office:document ");
    ASSERT_NE(root, std::string::npos);
    for (const std::string mark : {"-->", "<office:document ", "<office:meta>", "</office:meta>"}) {
        for (std::size_t cut = 1; cut < mark.size(); ++cut) {
            const std::string name =
                "cut-" + std::to_string(mark.size()) + "-" + std::to_string(cut) + ".fodt";
            SCOPED_TRACE(name);
            // A comment before the root, "<!--" x... "-->\n", moves the mark
            // (or is the mark) to where the first step ends.
            const std::size_t mark_at = kStep - cut;
            const std::size_t length =
                mark == "-->" ? mark_at + 4 - root : mark_at - odfpy.find(mark);
            std::string bytes = odfpy;
            bytes.insert(root, "<!--" + std::string(length - 8, 'x') + "-->\n");
            ASSERT_EQ(bytes.find(mark, mark == "-->" ? 0 : root + length), mark_at);
            const Fields got = AskAll(Write(name, bytes));
            EXPECT_EQ(got.answers, want.answers);
            EXPECT_EQ(got.first_reads.size(), 2u);
        }
    }
}

// office:meta that does not end within the cap of a meta.xml: no metadata,
// and nothing is read past the cap.
TEST_F(FlatTest, MetadataNotEndingWithinTheCap) {
    std::string bytes = Replaced(Slurp(kData / "odfpy.fodt"), "</office:meta>", "");
    const std::size_t meta = bytes.find("<office:meta>");
    bytes.insert(meta + 13, std::string(tesvarn::kMetaXmlCap, ' '));
    bytes += "</office:meta>";
    const Fields got = AskAll(Write("endless.fodt", bytes));
    EXPECT_TRUE(AllEmpty(got)) << got.answers[1];
    std::uint64_t end = 0;
    for (const ReadCall& read : got.first_reads) end = std::max(end, read.offset + read.length);
    EXPECT_EQ(end, tesvarn::kMetaXmlCap);
}

// The cache works for flat documents as for archives: a rewrite under the
// same name is read again.
TEST_F(FlatTest, RewrittenFileIsReadAgain) {
    const std::string odfpy = Slurp(kData / "odfpy.fodt");
    const std::string path = Write("rewritten.fodt", odfpy);
    EXPECT_EQ(Ask(path, 1).text, "Flat from odfpy");
    Spit(path, Replaced(odfpy, "Flat from odfpy", "Second title, longer"));
    EXPECT_EQ(Ask(path, 1).text, "Second title, longer");
}

// The part cap bounds a flat file's text, not its metadata: a file above
// it (its tail a hole, so nothing is written) still shows its fields.
TEST_F(FlatTest, FileAboveThePartCap) {
    const std::string path = Write("huge.fodt", Slurp(kData / "odfpy.fodt"));
    {
        // Grown by a write at the new end (zeros between), as resize_file
        // would: mingw's resize_file fails on this size ("File too large").
        std::fstream file(fs::u8path(path), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(tesvarn::kPartCap));
        file.put('\0');
        ASSERT_TRUE(file.good());
    }
    ASSERT_EQ(fs::file_size(fs::u8path(path)), tesvarn::kPartCap + 1);
    EXPECT_EQ(Ask(path, 1).text, "Flat from odfpy");
    EXPECT_FALSE(tesvarn::ReadDocumentText(path));
    std::string content;
    EXPECT_EQ(tesvarn::ReadDocumentPart(path, "content.xml", content).status,
              tesvarn::MemberStatus::kTooLarge);
    fs::remove(path);
}

// The body text of a flat document: the paragraphs and headings of
// office:body only (the page header and footer stand before it), without the
// base64 of an embedded picture.
TEST_F(FlatTest, DocumentTextOfBodyOnly) {
    const std::string picture = Slurp(kData / "picture.fodt");
    std::string base64;
    while (base64.size() < 3 * tesvarn::kStreamStep) base64 += std::string(76, 'Q') + "\n";
    const std::string last = "<text:p text:style-name=\"Standard\">Last paragraph.</text:p>";
    // The white space between the frame's elements is one space, before the
    // space element after it.
    const std::vector<std::string> entries = {"Findings", "Before the picture  after the picture.",
                                              "Last paragraph."};
    // A chart embedded in a flat file is a whole document, with a body of its own.
    const std::string chart =
        "<text:p>Chart<draw:frame><draw:object><office:document office:version=\"1.3\">"
        "<office:body><office:chart><chart:chart><chart:title><text:p>Sales</text:p>"
        "</chart:title></chart:chart></office:chart></office:body></office:document>"
        "</draw:object></draw:frame></text:p>";
    struct Case {
        std::string description;
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"small picture", picture, entries},
        {"picture across steps",
         Replaced(picture, "<office:binary-data>", "<office:binary-data>" + base64), entries},
        {"an empty picture element leaves out nothing after it",
         Replaced(picture, last, "<text:p>A<office:binary-data/>B</text:p>" + last),
         {entries[0], entries[1], "AB", entries[2]}},
        {"an embedded object's body does not end the document's",
         Replaced(picture, last, chart + last),
         {entries[0], entries[1], "ChartSales", entries[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(tesvarn::ReadDocumentText(Write("text.fodt", c.bytes)));
        const tesvarn::TDocProperties& properties = tesvarn::DocProperties();
        EXPECT_EQ(properties.texts[tesvarn::kTitle], "Report with a picture");
        EXPECT_EQ(properties.texts[tesvarn::kDescription],
                  "Header, footer and an embedded picture");
        EXPECT_EQ(properties.texts[tesvarn::kSubject], "Flat text");
        EXPECT_EQ(properties.texts[tesvarn::kCreator], "");
        EXPECT_EQ(std::vector<std::string>(tesvarn::ParagraphList().begin(),
                                           tesvarn::ParagraphList().end()),
                  c.entries);
    }
}

}  // namespace
