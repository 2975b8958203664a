// wdx-show as its users run it: the program itself, with its output, error
// messages and exit codes, over real corpus documents and files made here.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kCorpus = fs::path(TESVARN_TEST_DATA) / "corpus";
const std::string kWriterDoc = (kCorpus / "generated/writer/basic.odt").string();

struct Outcome {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

std::string ReadAll(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WdxShow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "wdx-show-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string Write(const std::string& Name, const std::string& Bytes) {
        fs::path path = dir_ / Name;
        std::ofstream(path, std::ios::binary) << Bytes;
        return path.string();
    }
    // A document archive holding the given members, stored by minizip.
    static std::string WriteDocument(
        const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Members) {
        std::string path = (dir_ / Name).string();
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        for (const auto& [member, bytes] : Members) {
            zipOpenNewFileInZip(zip, member.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
            zipCloseFileInZip(zip);
        }
        zipClose(zip, nullptr);
        return path;
    }
    static std::string CopyOf(const std::string& Source, const std::string& Name) {
        return Write(Name, ReadAll(Source));
    }

    // Runs wdx-show with Args, stdout and stderr to files, stdin empty.
    static Outcome Show(const std::vector<std::string>& Args) {
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words = {WDX_SHOW_PATH};
        words.insert(words.end(), Args.begin(), Args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        Outcome run;
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, WDX_SHOW_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        waitpid(pid, &status, 0);
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.Out = ReadAll(out);
        run.Err = ReadAll(err);
        return run;
    }

    static inline fs::path dir_;
};

// The text output's labels, in catalogue order, the statistics one per unit.
const std::vector<std::string> kLabels = {"Generator",
                                          "Title",
                                          "Description",
                                          "Subject",
                                          "Initial creator",
                                          "Creator",
                                          "Creation date",
                                          "Modification date",
                                          "Keywords",
                                          "Language",
                                          "User info 1",
                                          "User info 2",
                                          "User info 3",
                                          "User info 4",
                                          "URL",
                                          "Print date",
                                          "Printed by",
                                          "Edition time",
                                          "Edition cycles",
                                          "Statistics.Tables",
                                          "Statistics.Images",
                                          "Statistics.Objects",
                                          "Statistics.Pages",
                                          "Statistics.Paragraphs",
                                          "Statistics.Words",
                                          "Statistics.Characters",
                                          "Statistics.Cells"};

TEST_F(WdxShow, TextShowsHeaderThenOneLinePerFieldAndUnit) {
    Outcome run = Show({kWriterDoc});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1 + kLabels.size()) << run.Out;
    EXPECT_EQ(lines[0], "== " + kWriterDoc);
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        EXPECT_EQ(lines[i + 1].rfind(kLabels[i] + ":", 0), 0u) << lines[i + 1];
    }
    struct Case {
        const char* description;
        std::string line;
    };
    const Case cases[] = {
        {"a text field", "Title: Quarterly report"},
        {"the first T of a date becomes a space", "Creation date: 2021-07-01 09:00:00"},
        {"an empty field shows nothing after the colon", "Print date:"},
        {"edition time as H:MM:SS", "Edition time: 1:02:03"},
        {"a number", "Edition cycles: 3"},
        {"one statistic per unit", "Statistics.Pages: 1"},
        {"another unit", "Statistics.Tables: 1"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.description;
    }
}

TEST_F(WdxShow, JsonGivesOneObjectPerFileWithNullsAndUnreadableFiles) {
    std::string not_a_zip = Write("notes.odt", "just some text, not an archive\n");
    Outcome run = Show({"--json", kWriterDoc, not_a_zip});
    EXPECT_EQ(run.ExitCode, 1) << "one file could not be read";
    std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;

    nlohmann::ordered_json read = nlohmann::ordered_json::parse(lines[0]);
    EXPECT_EQ(read["file"], kWriterDoc);
    EXPECT_EQ(read["ok"], true);
    const nlohmann::ordered_json& fields = read["fields"];
    std::vector<std::string> keys;
    for (const auto& item : fields.items()) keys.push_back(item.key());
    std::vector<std::string> catalogue(kLabels.begin(), kLabels.begin() + 19);
    catalogue.push_back("Statistics");
    EXPECT_EQ(keys, catalogue) << "catalogue names, in catalogue order";
    EXPECT_EQ(fields["Title"], "Quarterly report");
    EXPECT_TRUE(fields["Print date"].is_null());
    EXPECT_EQ(fields["Keywords"], "report, finance");
    EXPECT_EQ(fields["Edition time"], "1:02:03");
    EXPECT_EQ(fields["Edition cycles"], 3);
    std::vector<std::string> units;
    for (const auto& item : fields["Statistics"].items()) units.push_back(item.key());
    EXPECT_EQ(units, (std::vector<std::string>{"Tables", "Images", "Objects", "Pages", "Paragraphs",
                                               "Words", "Characters", "Cells"}));
    EXPECT_EQ(fields["Statistics"]["Pages"], 1);

    json unreadable = json::parse(lines[1]);
    EXPECT_EQ(unreadable, (json{{"file", not_a_zip}, {"ok", false}})) << "no fields";
}

TEST_F(WdxShow, UnreadableFileSaysSoAfterItsHeaderAndExitsOne) {
    std::string not_a_zip = Write("plain.ods", "plain text");
    Outcome run = Show({not_a_zip, kWriterDoc});
    EXPECT_EQ(run.ExitCode, 1);
    std::vector<std::string> lines = Lines(run.Out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "== " + not_a_zip);
    EXPECT_EQ(lines[1], "error: cannot read " + not_a_zip);
    EXPECT_EQ(lines[2], "== " + kWriterDoc) << "the next file is still shown";
}

TEST_F(WdxShow, NonAsciiFileNameReachesThePluginAndTheOutput) {
    std::string copy = CopyOf(kWriterDoc, "Bericht für Größe ☃.odt");
    Outcome run = Show({"--json", copy});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    json object = json::parse(run.Out);
    EXPECT_EQ(object["file"], copy);
    EXPECT_EQ(object["fields"]["Title"], "Quarterly report");
}

TEST_F(WdxShow, FieldsListsTheCatalogue) {
    Outcome run = Show({"--fields"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<std::string> rows = Lines(run.Out);
    ASSERT_EQ(rows.size(), 20u) << run.Out;
    EXPECT_EQ(rows[0].rfind("0\tGenerator\t", 0), 0u) << rows[0];
    EXPECT_NE(rows[17].find("Edition time\tft_time"), std::string::npos) << rows[17];
    EXPECT_NE(rows[19].find("Statistics"), std::string::npos);
    EXPECT_NE(rows[19].find("Tables|Images|Objects|Pages|Paragraphs|Words|Characters|Cells"),
              std::string::npos)
        << rows[19];
}

TEST_F(WdxShow, DetectPrintsTheDetectString) {
    Outcome run = Show({"--detect", "--plugin", TESVARN_PLUGIN_PATH});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(run.Out.size(), 261u + 1) << run.Out;
    EXPECT_EQ(run.Out.rfind("EXT=\"ODT\" | EXT=\"ODS\"", 0), 0u);
    EXPECT_EQ(run.Out.substr(252), "EXT=\"STI\"\n");
}

std::string SharedLibraryWithoutExports() {
    Dl_info info{};
    // zlib's own function: sanitizers intercept libc's, which then resolve
    // to the test program itself.
    dladdr(reinterpret_cast<void*>(&zlibVersion), &info);
    return info.dli_fname ? info.dli_fname : "";
}

TEST_F(WdxShow, UsageErrorsExitTwoWithOneLineOnStderr) {
    std::string missing = (dir_ / "missing.wdx").string();
    std::string not_plugin = SharedLibraryWithoutExports();
    ASSERT_FALSE(not_plugin.empty());
    struct Case {
        const char* description;
        std::vector<std::string> args;
        std::string named;  // what the message must name
    };
    const Case cases[] = {
        {"unknown option", {"--bogus", kWriterDoc}, "--bogus"},
        {"no file given", {}, "no file"},
        {"no file given, other options only", {"--json", "--force"}, "no file"},
        {"a plugin that does not exist", {"--plugin", missing, kWriterDoc}, missing},
        {"a library without the exports", {"--plugin", not_plugin, kWriterDoc}, "Content"},
        {"an option without its value", {kWriterDoc, "--plugin"}, "--plugin"},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.ExitCode, 2) << c.description;
        EXPECT_EQ(run.Out, "") << c.description;
        EXPECT_EQ(Lines(run.Err).size(), 1u) << c.description << ": " << run.Err;
        EXPECT_NE(run.Err.find(c.named), std::string::npos) << c.description << ": " << run.Err;
    }
}

TEST_F(WdxShow, HelpExitsZero) {
    Outcome run = Show({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("--json"), std::string::npos);
}

TEST_F(WdxShow, FilesTheDetectStringRefusesAreSkippedUnlessForced) {
    std::string txt = CopyOf(kWriterDoc, "report.txt");
    struct Case {
        const char* description;
        std::vector<std::string> args;
        bool shown;
    };
    const Case cases[] = {
        {"text output", {txt}, false},
        {"json output", {"--json", txt}, false},
        {"forced", {"--force", txt}, true},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.ExitCode, 0) << c.description << ": skipping is not an error";
        if (c.shown) {
            EXPECT_NE(run.Out.find("Title: Quarterly report"), std::string::npos) << c.description;
            EXPECT_EQ(run.Err, "") << c.description;
        } else {
            EXPECT_EQ(run.Out, "") << c.description;
            ASSERT_EQ(Lines(run.Err).size(), 1u) << c.description;
            EXPECT_NE(run.Err.find(txt), std::string::npos) << c.description;
        }
    }
    Outcome upper = Show({CopyOf(kWriterDoc, "REPORT.OdT")});
    EXPECT_EQ(upper.Err, "") << "letter case of the extension is ignored";
    EXPECT_NE(upper.Out.find("Title: Quarterly report"), std::string::npos);
}

TEST_F(WdxShow, TextJsonGivesTitleAndParagraphs) {
    Outcome run = Show({"--text", "--json", kWriterDoc});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "") << "no progress bar when stderr is not a terminal";
    json object = json::parse(run.Out);
    EXPECT_EQ(object["file"], kWriterDoc);
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["title"], "Quarterly report");
    EXPECT_EQ(object["description"], "Numbers for the third quarter.");
    EXPECT_EQ(object["subject"], "Finance");
    const json& paragraphs = object["paragraphs"];
    ASSERT_TRUE(paragraphs.is_array());
    EXPECT_NE(std::find(paragraphs.begin(), paragraphs.end(), "Last paragraph."), paragraphs.end());
}

TEST_F(WdxShow, BytesThatAreNotUtf8StillGiveValidJson) {
    std::string document = WriteDocument(
        "bad-bytes.odt",
        {{"meta.xml",
          "<office:document-meta><office:meta><dc:title>Bad \xFF byte</dc:title>"
          "</office:meta></office:document-meta>"},
         {"content.xml",
          "<office:body><text:p>cut \xC3</text:p><text:p>fine</text:p></office:body>"}});
    Outcome text = Show({"--text", "--json", document});
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    json object = json::parse(text.Out);  // throws on invalid UTF-8
    EXPECT_EQ(object["title"], "Bad \uFFFD byte");
    EXPECT_EQ(object["paragraphs"], (json{"cut \uFFFD", "fine"}));

    Outcome fields = Show({"--json", document});
    EXPECT_EQ(fields.ExitCode, 0) << fields.Err;
    EXPECT_EQ(json::parse(fields.Out)["fields"]["Title"], "Bad ? byte")
        << "the plugin delivers an ill-formed sequence as a question mark";
}

TEST_F(WdxShow, TextOfAnUnreadableDocumentIsNotOk) {
    std::string not_a_zip = Write("broken.odt", "not a zip");
    Outcome run = Show({"--text", "--json", not_a_zip});
    EXPECT_EQ(run.ExitCode, 1);
    json object = json::parse(run.Out);
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["title"], "");
    EXPECT_EQ(object["paragraphs"], json::array());

    Outcome text = Show({"--text", not_a_zip});
    EXPECT_EQ(text.ExitCode, 1);
    EXPECT_EQ(Lines(text.Out),
              (std::vector<std::string>{"== " + not_a_zip, "error: cannot read " + not_a_zip}));
}

}  // namespace
