// wdx-show as its users run it: the program itself, with its output, error
// messages and exit codes, over real corpus documents and files made here.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

#include "zip_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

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

std::vector<json> JsonLines(const std::string& Text) {
    std::vector<json> objects;
    for (const std::string& line : Lines(Text)) objects.push_back(json::parse(line));
    return objects;
}

bool Contains(const std::string& Text, const std::string& Part) {
    return Text.find(Part) != std::string::npos;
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
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << Bytes;
        return path.string();
    }
    static std::string WriteMeta(const std::string& Name, const std::string& Inner) {
        return Write(Name, fixture::Document(Inner));
    }
    static std::string CopyOf(const std::string& Source, const std::string& Name) {
        return Write(Name, ReadAll(Source));
    }

    // Runs wdx-show with Args and the given standard input; stdout to Stdout
    // (a file of the test folder by default).
    static Outcome Show(const std::vector<std::string>& Args, const std::string& Stdin = "",
                        const std::string& Stdout = "") {
        fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
        std::ofstream(in, std::ios::binary) << Stdin;
        std::string out_path = Stdout.empty() ? out.string() : Stdout;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // A cross-built wdx-show starts through the emulator the tests run under.
        std::vector<std::string> words;
        std::istringstream emulator(TESVARN_EMULATOR);
        for (std::string word; emulator >> word;) words.push_back(word);
        words.push_back(WDX_SHOW_PATH);
        words.insert(words.end(), Args.begin(), Args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        Outcome run;
        pid_t pid = 0;
        int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        waitpid(pid, &status, 0);
        run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Stdout.empty()) run.Out = ReadAll(out);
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

TEST_F(WdxShow, JsonGivesOneObjectPerFileWithNullsAndFailedFiles) {
    std::string not_a_zip = Write("notes.odt", "just some text, not an archive\n");
    Outcome run = Show({"--json", kWriterDoc, not_a_zip});
    EXPECT_EQ(run.ExitCode, 1) << "one file could not be read";
    std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;

    OrderedJson read = OrderedJson::parse(lines[0]);
    EXPECT_EQ(read["file"], kWriterDoc);
    EXPECT_EQ(read["ok"], true);
    const OrderedJson& fields = read["fields"];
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

    EXPECT_EQ(json::parse(lines[1]),
              (json{{"file", not_a_zip}, {"ok", false}, {"error", "not a ZIP archive"}}))
        << "no fields, the reason";
    EXPECT_EQ(Lines(run.Err),
              (std::vector<std::string>{"wdx-show: " + not_a_zip + ": not a ZIP archive"}));
}

TEST_F(WdxShow, StdoutHoldsDataOnlyAndTheExitCodeCountsFailures) {
    std::string broken = Write("streams/broken.odt", "not a zip");
    struct Case {
        const char* description;
        std::vector<std::string> args;
        int exit_code;
        std::size_t out_lines;
        std::size_t err_lines;
    };
    const Case cases[] = {
        {"text, every file read", {kWriterDoc}, 0, 1 + kLabels.size(), 0},
        {"text, a failed file has no block on stdout",
         {broken, kWriterDoc},
         1,
         1 + kLabels.size(),
         1},
        {"json, one line per file", {"--json", broken, kWriterDoc, broken}, 1, 3, 2},
        {"csv, header and one row per file", {"--csv", broken, kWriterDoc}, 1, 3, 1},
        {"text mode, failed", {"--text", broken}, 1, 0, 1},
        {"text mode as json, failed", {"--text", "--json", broken}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.ExitCode, c.exit_code) << c.description << ": " << run.Err;
        EXPECT_EQ(Lines(run.Out).size(), c.out_lines) << c.description << ": " << run.Out;
        EXPECT_EQ(Lines(run.Err).size(), c.err_lines) << c.description << ": " << run.Err;
        EXPECT_FALSE(Contains(run.Out, "wdx-show:")) << c.description;
    }
}

TEST_F(WdxShow, EachFailureSaysWhy) {
    using fixture::ZipEntry;
    const std::string meta = fixture::MetaXml("<dc:title>T</dc:title>");
    auto archive = [&](const std::string& Name, void (*Spoil)(ZipEntry&)) {
        ZipEntry entry{"meta.xml", meta};
        Spoil(entry);
        return Write("reasons/" + Name, fixture::BuildZip({entry}));
    };
    std::string other_plugin = CopyOf(TESVARN_PLUGIN_PATH, "other-plugin.wdx");
    std::string fifo = (dir_ / "reasons/pipe.odt").string();
    std::string folder = (dir_ / "reasons/folder.odt").string();
    fs::create_directories(folder);
    std::string bare_folder = (dir_ / "reasons/folder").string();
    fs::create_directories(bare_folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string plain = Write("reasons/plain.odt", "plain text");
    std::string link = (dir_ / "reasons/dangling.odt").string();
    fs::create_symlink(dir_ / "reasons/nowhere", link);
    std::string not_utf8 = Write("reasons/bad\xFF name.odt", ReadAll(kWriterDoc));

    struct Case {
        const char* description;
        std::vector<std::string> args;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing",
         {},
         (dir_ / "reasons/missing.odt").string(),
         "cannot open the file: No such file or directory"},
        {"dangling link", {}, link, "cannot open the file: No such file or directory"},
        {"a path through a file", {}, plain + "/x.odt", "cannot open the file: Not a directory"},
        {"a FIFO", {}, fifo, "not a regular file (a FIFO)"},
        {"a folder", {}, folder, "a folder (-r/--recursive goes through folders)"},
        {"a folder without an extension",
         {},
         bare_folder,
         "a folder (-r/--recursive goes through folders)"},
        {"not an archive", {}, plain, "not a ZIP archive"},
        {"no meta.xml",
         {},
         Write("reasons/no-meta.odt", fixture::BuildZip({{"content.xml", "<x/>"}})),
         "no such member (meta.xml)"},
        {"member over its cap",
         {},
         archive("large.odt", [](ZipEntry& e) { e.uncompressed_size = 17u << 20; }),
         "member too large (meta.xml)"},
        {"corrupt member",
         {},
         archive("crc.odt", [](ZipEntry& e) { e.crc = 0x12345678; }),
         "CRC mismatch (meta.xml)"},
        {"encrypted member",
         {},
         archive("locked.odt", [](ZipEntry& e) { e.flags = 1; }),
         "encrypted member (meta.xml)"},
        {"unknown method",
         {},
         archive("method.odt", [](ZipEntry& e) { e.method = 99; }),
         "unsupported compression method (meta.xml)"},
        {"unclaimed extension",
         {},
         CopyOf(kWriterDoc, "reasons/report.txt"),
         "not asked: the plugin does not claim the extension .txt (--force asks anyway)"},
        {"no extension",
         {},
         CopyOf(kWriterDoc, "reasons/README"),
         "not asked: the plugin does not claim names without an extension (--force asks anyway)"},
        {"name not UTF-8",
         {},
         not_utf8,
         "the name is not valid UTF-8, and the plugin takes names as UTF-16: it cannot be asked "
         "about this file"},
        {"another plugin cannot say why",
         {"--plugin", other_plugin},
         plain,
         "the plugin reports a file error"},
        {"the built-in plugin named by path",
         {"--plugin", TESVARN_PLUGIN_PATH},
         plain,
         "not a ZIP archive"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        args.push_back(c.file);
        Outcome run = Show(args);
        EXPECT_EQ(run.ExitCode, 1) << c.description;
        ASSERT_EQ(Lines(run.Out).size(), 1u) << c.description << ": " << run.Out;
        json object = json::parse(run.Out);
        EXPECT_EQ(object["ok"], false) << c.description;
        EXPECT_EQ(object["error"], c.reason) << c.description;
        EXPECT_FALSE(object.contains("fields")) << c.description;
        EXPECT_TRUE(Contains(run.Err, ": " + c.reason + "\n")) << c.description << ": " << run.Err;
    }

    if (geteuid() != 0) {
        std::string locked = CopyOf(kWriterDoc, "reasons/locked-out.odt");
        fs::permissions(locked, fs::perms::none);
        EXPECT_EQ(json::parse(Show({"--json", locked}).Out)["error"],
                  "cannot open the file: Permission denied");
    }
    Outcome text = Show({"--text", "--json", plain});
    EXPECT_EQ(json::parse(text.Out)["error"], "not a ZIP archive") << "the text mode too";
    Outcome no_content = Show({"--text", "--json", archive("meta-only.odt", [](ZipEntry&) {})});
    EXPECT_EQ(json::parse(no_content.Out)["error"], "no such member (content.xml)");
}

TEST_F(WdxShow, ControlCharactersAndBackslashesShowVisiblyInText) {
    const std::string title =
        "red \x1B[31m bell \x07 tab\t cr\r crlf\r\n lf\n C:\\new del \x7F "
        "nel \xC2\x85 csi \xC2\x9B \xC2\xA0nbsp \xE2\x98\x83";
    std::string doc = WriteMeta("controls\nname\x1B.odt", "<dc:title>" + title + "</dc:title>");
    Outcome run = Show({"-f", "Title", doc});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::string shown_name = (dir_ / "controls\\nname\\e.odt").string();
    EXPECT_EQ(Lines(run.Out),
              (std::vector<std::string>{
                  "== " + shown_name,
                  "Title: red \\e[31m bell \\x07 tab\\t cr\\r crlf\\n lf\\n C:\\\\new del \\x7F "
                  "nel \\x85 csi \\x9B \xC2\xA0nbsp \xE2\x98\x83"}));

    Outcome as_json = Show({"--json", "-f", "Title", doc});
    json object = json::parse(as_json.Out);
    EXPECT_EQ(object["file"], doc) << "JSON keeps the name as it is";
    EXPECT_EQ(object["fields"]["Title"], title) << "and the value";

    std::string not_utf8 = Write("bytes\xFF\xC3.txt", "");
    Outcome failed = Show({not_utf8});
    EXPECT_TRUE(Contains(failed.Err, "bytes\\xFF\\xC3.txt: not asked")) << failed.Err;
    Outcome failed_json = Show({"--json", not_utf8});
    EXPECT_EQ(json::parse(failed_json.Out)["file"],
              (dir_ / "bytes\xEF\xBF\xBD\xEF\xBF\xBD.txt").string())
        << "bytes that are not UTF-8 become U+FFFD in JSON";
}

TEST_F(WdxShow, RecursiveWalksFoldersInSortedOrder) {
    const fs::path root = dir_ / "tree";
    std::string a = CopyOf(kWriterDoc, "tree/b.odt");
    std::string b = CopyOf(kWriterDoc, "tree/A.ODS");
    std::string nested = CopyOf(kWriterDoc, "tree/sub/c.ott");
    std::string broken = Write("tree/sub/broken.odt", "not a zip");
    std::string unclaimed = CopyOf(kWriterDoc, "tree/notes.txt");
    fs::create_symlink(root / "sub", root / "z-link");  // not followed

    Outcome run = Show({"--json", "-f", "Title", "-r", root.string()});
    EXPECT_EQ(run.ExitCode, 1) << "the broken file fails";
    std::vector<std::string> files;
    for (const json& object : JsonLines(run.Out)) files.push_back(object["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{b, a, broken, nested}))
        << "byte order, each folder in turn, unclaimed files left out";
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;

    Outcome forced = Show({"--json", "-f", "Title", "-r", "--force", root.string() + "/"});
    std::vector<std::string> all;
    for (const json& object : JsonLines(forced.Out)) all.push_back(object["file"]);
    EXPECT_EQ(all, (std::vector<std::string>{b, a, unclaimed, broken, nested})) << forced.Err;
    EXPECT_EQ(JsonLines(forced.Out)[2]["fields"]["Title"], "Quarterly report");

    Outcome named = Show({"-r", "--json", "-f", "Title", unclaimed});
    EXPECT_EQ(named.ExitCode, 1) << "a file named beside -r still needs its extension claimed";
}

TEST_F(WdxShow, FilesFromReadsNamesByLineOrNul) {
    std::string first = CopyOf(kWriterDoc, "list/first.odt");
    std::string odd = CopyOf(kWriterDoc, "list/line\nbreak.odt");
    std::string list = Write("list/names.txt", first + "\n\n" + first + "\n");
    struct Case {
        const char* description;
        std::vector<std::string> args;
        std::string stdin_bytes;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"a list file, empty lines skipped", {"--files-from", list}, "", {first, first}},
        {"stdin, NUL-separated, a newline inside a name",
         {"--files-from", "-", "-0"},
         first + '\0' + odd + '\0',
         {first, odd}},
        {"command-line names first", {"--files-from", "-", odd}, first + "\n", {odd, first}},
        {"an empty list answers nothing", {"--files-from", "-"}, "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--json", "-f", "Title"});
        Outcome run = Show(args, c.stdin_bytes);
        EXPECT_EQ(run.ExitCode, 0) << c.description << ": " << run.Err;
        std::vector<std::string> files;
        for (const json& object : JsonLines(run.Out)) files.push_back(object["file"]);
        EXPECT_EQ(files, c.files) << c.description;
    }
}

TEST_F(WdxShow, FieldSelectionAsksOnlyForTheNamedFields) {
    struct Case {
        const char* description;
        std::vector<std::string> fields;
        OrderedJson json_fields;
        std::string csv_header;
    };
    const Case cases[] = {
        {"one field", {"Title"}, {{"Title", "Quarterly report"}}, "file,Title,error"},
        {"command-line order, letter case ignored, each once",
         {"statistics.pages", "Title", "Statistics.Words", "TITLE"},
         {{"Statistics", {{"Pages", 1}, {"Words", 80}}}, {"Title", "Quarterly report"}},
         "file,Statistics.Pages,Title,Statistics.Words,error"},
        {"a field with units by its name",
         {"Statistics"},
         {{"Statistics",
           {{"Tables", 1},
            {"Images", 0},
            {"Objects", 0},
            {"Pages", 1},
            {"Paragraphs", 19},
            {"Words", 80},
            {"Characters", 402},
            {"Cells", 0}}}},
         "file,Statistics.Tables,Statistics.Images,Statistics.Objects,Statistics.Pages,"
         "Statistics.Paragraphs,Statistics.Words,Statistics.Characters,Statistics.Cells,error"},
        {"an empty field",
         {"Print date", "Edition time"},
         {{"Print date", nullptr}, {"Edition time", "1:02:03"}},
         "file,Print date,Edition time,error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& name : c.fields) args.insert(args.end(), {"-f", name});
        args.push_back(kWriterDoc);
        std::vector<std::string> json_args = args;
        json_args.insert(json_args.begin(), "--json");
        Outcome run = Show(json_args);
        EXPECT_EQ(run.ExitCode, 0) << c.description << ": " << run.Err;
        OrderedJson object = OrderedJson::parse(run.Out);
        EXPECT_EQ(object["fields"].dump(), OrderedJson(c.json_fields).dump()) << c.description;

        args.insert(args.begin(), "--csv");
        Outcome csv = Show(args);
        EXPECT_EQ(csv.Out.substr(0, csv.Out.find("\r\n")), c.csv_header) << c.description;
    }
}

TEST_F(WdxShow, OnlyTheSelectedFieldsAreAskedFor) {
    // The counting plugin answers "Answered" and "Again" with the number of
    // values it answered before.
    const std::string a = (dir_ / "a.odt").string(), b = (dir_ / "b.odt").string();
    const std::string bad = (dir_ / "bad.odt").string();
    Outcome one = Show({"--plugin", COUNTING_PLUGIN_PATH, "--json", "-f", "Again", a, b});
    EXPECT_EQ(one.ExitCode, 0) << one.Err;
    EXPECT_EQ(JsonLines(one.Out),
              (std::vector<json>{{{"file", a}, {"ok", true}, {"fields", {{"Again", 0}}}},
                                 {{"file", b}, {"ok", true}, {"fields", {{"Again", 1}}}}}));

    Outcome all = Show({"--plugin", COUNTING_PLUGIN_PATH, "--json", a, bad});
    EXPECT_EQ(all.ExitCode, 1);
    std::vector<json> lines = JsonLines(all.Out);
    ASSERT_EQ(lines.size(), 2u) << all.Out;
    EXPECT_EQ(lines[0]["fields"],
              (json{{"Answered", 0}, {"Broken", "a\uFFFDb\uFFFD"}, {"Again", 1}}))
        << "unpaired surrogates become U+FFFD";
    EXPECT_EQ(lines[1]["error"], "the plugin reports a file error");
}

TEST_F(WdxShow, CsvFollowsRfc4180) {
    std::string doc = WriteMeta("csv, \"odd\".odt",
                                "<dc:title>Say \"hi\", twice</dc:title>"
                                "<dc:description>one\ntwo</dc:description>"
                                "<dc:subject>plain</dc:subject>");
    std::string broken = Write("csv-broken.odt", "no");
    Outcome run = Show({"--csv", "-f", "Title", "-f", "Description", "-f", "Subject", "-f",
                        "Statistics.Pages", doc, broken});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out,
              "file,Title,Description,Subject,Statistics.Pages,error\r\n"
              "\"" +
                  (dir_ / "csv, \"\"odd\"\".odt").string() +
                  "\",\"Say \"\"hi\"\", twice\",\"one\ntwo\",plain,0,\r\n" + broken +
                  ",,,,,not a ZIP archive\r\n");
}

TEST_F(WdxShow, FieldsListsTheCatalogueInEachFormat) {
    Outcome text = Show({"--fields"});
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    std::vector<std::string> rows = Lines(text.Out);
    ASSERT_EQ(rows.size(), 20u) << text.Out;
    EXPECT_EQ(rows[0], "0\tGenerator\tft_stringw (11)\t");
    EXPECT_EQ(rows[17], "17\tEdition time\tft_time (5)\t");
    EXPECT_EQ(rows[19],
              "19\tStatistics\tft_numeric_32 (1)\t"
              "Tables|Images|Objects|Pages|Paragraphs|Words|Characters|Cells");

    std::vector<json> objects = JsonLines(Show({"--fields", "--json"}).Out);
    ASSERT_EQ(objects.size(), 20u);
    EXPECT_EQ(objects[17], (json{{"index", 17},
                                 {"name", "Edition time"},
                                 {"type", "ft_time"},
                                 {"type_code", 5},
                                 {"units", json::array()}}));
    EXPECT_EQ(objects[19]["units"].size(), 8u);

    std::vector<std::string> csv = Lines(Show({"--fields", "--csv"}).Out);
    ASSERT_EQ(csv.size(), 21u);
    EXPECT_EQ(csv[0], "index,name,type,type_code,units\r");
    EXPECT_EQ(csv[2], "1,Title,ft_stringw,11,\r");
}

TEST_F(WdxShow, DetectAndVersion) {
    Outcome run = Show({"--detect", "--plugin", TESVARN_PLUGIN_PATH});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    ASSERT_EQ(run.Out.size(), 313u + 1) << run.Out;
    EXPECT_EQ(run.Out.rfind("EXT=\"ODT\" | EXT=\"ODS\"", 0), 0u);
    EXPECT_EQ(run.Out.substr(303), "EXT=\"FODG\"\n");

    Outcome version = Show({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.rfind("wdx-show 1.", 0), 0u) << version.Out;
}

TEST_F(WdxShow, AWriteErrorIsReportedAndExitsOne) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", kWriterDoc},
                                                 {kWriterDoc},
                                                 {"--fields"},
                                                 {"--text", kWriterDoc}}) {
        Outcome run = Show(args, "", "/dev/full");
        EXPECT_EQ(run.ExitCode, 1) << args[0];
        EXPECT_EQ(run.Err, "wdx-show: cannot write the output: No space left on device\n")
            << args[0];
    }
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
        {"an unknown field lists the valid names",
         {"-f", "Title", "-f", "Pages", kWriterDoc},
         "unknown field \"Pages\"; the fields are Generator, Title,"},
        {"two output formats", {"--json", "--csv", kWriterDoc}, "--csv"},
        {"the catalogue with a file", {"--fields", kWriterDoc}, "--fields"},
        {"the catalogue with a field", {"--fields", "-f", "Title"}, "--fields"},
        {"the detect string as JSON", {"--detect", "--json"}, "--detect"},
        {"NUL separation without a list", {"-0", kWriterDoc}, "--files-from"},
        {"document text as CSV", {"--text", "--csv", kWriterDoc}, "--csv"},
        {"document text of a field", {"--text", "-f", "Title", kWriterDoc}, "--field"},
        {"document text through a plugin",
         {"--text", "--plugin", TESVARN_PLUGIN_PATH, kWriterDoc},
         "--plugin"},
        {"a list that cannot be read",
         {"--files-from", missing},
         "cannot read the file list " + missing + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.ExitCode, 2) << c.description;
        EXPECT_EQ(run.Out, "") << c.description;
        EXPECT_EQ(Lines(run.Err).size(), 1u) << c.description << ": " << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.named)) << c.description << ": " << run.Err;
    }
}

TEST_F(WdxShow, HelpExitsZero) {
    Outcome run = Show({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(Contains(run.Out, "--json"));
    EXPECT_TRUE(Contains(run.Out, "--files-from"));
}

TEST_F(WdxShow, ExtensionsTheDetectStringRefusesAreNotAskedUnlessForced) {
    std::string txt = CopyOf(kWriterDoc, "report.txt");
    Outcome refused = Show({txt});
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(Contains(refused.Err, "--force")) << refused.Err;

    Outcome forced = Show({"--force", txt});
    EXPECT_EQ(forced.ExitCode, 0) << forced.Err;
    EXPECT_TRUE(Contains(forced.Out, "Title: Quarterly report"));

    Outcome upper = Show({CopyOf(kWriterDoc, "REPORT.OdT")});
    EXPECT_EQ(upper.Err, "") << "letter case of the extension is ignored";
    EXPECT_TRUE(Contains(upper.Out, "Title: Quarterly report"));
}

TEST_F(WdxShow, NonAsciiFileNameReachesThePluginAndTheOutput) {
    std::string copy = CopyOf(kWriterDoc, "Bericht für Größe ☃ 😀.odt");
    Outcome run = Show({"--json", copy});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    json object = json::parse(run.Out);
    EXPECT_EQ(object["file"], copy);
    EXPECT_EQ(object["fields"]["Title"], "Quarterly report");
}

TEST_F(WdxShow, TextModeGivesTitleAndParagraphs) {
    Outcome run = Show({"--text", "--json", kWriterDoc});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "") << "no progress when stderr is not a terminal";
    json object = json::parse(run.Out);
    EXPECT_EQ(object["file"], kWriterDoc);
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["title"], "Quarterly report");
    EXPECT_EQ(object["description"], "Numbers for the third quarter.");
    EXPECT_EQ(object["subject"], "Finance");
    const json& paragraphs = object["paragraphs"];
    ASSERT_TRUE(paragraphs.is_array());
    EXPECT_NE(std::find(paragraphs.begin(), paragraphs.end(), "Last paragraph."), paragraphs.end());

    Outcome text = Show({"--text", kWriterDoc});
    std::vector<std::string> lines = Lines(text.Out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "== " + kWriterDoc);
    EXPECT_EQ(lines[1], "Title: Quarterly report");
}

TEST_F(WdxShow, BytesThatAreNotUtf8StillGiveValidJson) {
    std::string document =
        Write("bad-bytes.odt",
              fixture::BuildZip(
                  {{"meta.xml",
                    "<office:document-meta><office:meta><dc:title>Bad \xFF byte</dc:title>"
                    "</office:meta></office:document-meta>"},
                   {"content.xml",
                    "<office:body><text:p>cut \xC3</text:p><text:p>fine</text:p></office:body>"}}));
    Outcome text = Show({"--text", "--json", document});
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    json object = json::parse(text.Out);  // throws on invalid UTF-8
    EXPECT_EQ(object["title"], "Bad \uFFFD byte");
    EXPECT_EQ(object["paragraphs"], (json{"cut \uFFFD", "fine"}));

    Outcome fields = Show({"--json", document});
    EXPECT_EQ(fields.ExitCode, 0) << fields.Err;
    EXPECT_EQ(json::parse(fields.Out)["fields"]["Title"], "Bad ? byte")
        << "the plugin delivers an ill-formed sequence as a question mark";

    Outcome shown = Show({"--text", document});
    EXPECT_TRUE(Contains(shown.Out, "Title: Bad \\xFF byte")) << shown.Out;
}

}  // namespace

// Flat documents: claimed under -r by their extensions, read in the field
// modes through the plugin and in the text mode by the reader.
TEST(WdxShowFlat, FlatDocumentsInEveryMode) {
    const fs::path dir = fs::temp_directory_path() / ("wdx-show-flat-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string flat = (dir / "odfpy.fodt").string();
    fs::copy_file(fs::path(TESVARN_TEST_DATA) / "flat/odfpy.fodt", flat);
    std::ofstream(dir / "notes.txt") << "not claimed";
    auto show = [&dir](const std::string& Args) {
        const std::string out = (dir / "out").string();
        const std::string command = std::string(TESVARN_EMULATOR) + " " + WDX_SHOW_PATH + " " +
                                    Args + " > " + out + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadAll(out);
    };
    const json record = json::parse(show("--json -f Title -r " + dir.string()));
    EXPECT_EQ(record["file"], flat);
    EXPECT_EQ(record["fields"]["Title"], "Flat from odfpy");
    EXPECT_TRUE(Contains(show("-f Title --csv " + flat), flat + ",Flat from odfpy,"));
    EXPECT_TRUE(Contains(show("-f Title " + flat), "Flat from odfpy"));
    const json text = json::parse(show("--text --json " + flat));
    EXPECT_EQ(text["title"], "Flat from odfpy");
    EXPECT_EQ(text["paragraphs"], (json{"Heading", "Body paragraph."}));
    fs::remove_all(dir);
}
