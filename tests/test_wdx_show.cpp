// wdx-show as its users run it: the program itself, with its output, error
// messages and exit codes, over real corpus documents and files made here.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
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

#include "sanitizers.h"
#include "under_test.h"
#include "unprivileged.h"
#include "zip_fixture.h"

#ifndef _WIN32
// POSIX has the program itself declare environ. Show hands it to posix_spawnp, so wdx-show runs
// with the environment the tests were started in, as it would from a shell.
extern char** environ;
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

const fs::path kCorpus = fs::path(TESVARN_TEST_DATA) / "corpus";
// The sound document that most tests read. The expected values spelled out further down (title
// "Quarterly report", 3 edition cycles, 1 page, 80 words) are those of this one file, so a change
// to it has to be followed there. It is kept as a string because the tests compare it, byte for
// byte, with the name wdx-show prints back.
const std::string kWriterDoc =
    std::string(TESVARN_TEST_DATA) + "/corpus/generated/writer/basic.odt";

// A name as text output and messages show it: a backslash doubled, like any
// in a value (Windows paths are full of them).
std::string Shown(const std::string& Path) {
    // Only the backslash is handled, so C:\a comes out as C:\\a and a POSIX path without one comes
    // out unchanged. Names with control characters, or with bytes that are not UTF-8, need more
    // than that: the tests that use them spell out the expected form themselves.
    std::string shown;
    for (char c : Path) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return shown;
}

// What one run left behind. The -1 stays when the process could not be started and matches none of
// the exit codes the tests expect (0, 1 and 2); out stays empty when the caller sent the output to
// a file of its own.
struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Sanitizer shadow memory inflates the resident size, and an emulator's own
// is counted with the program's: the peak is checked on a native plain build.
#ifdef TESVARN_SANITIZED
constexpr bool kMeasureMemory = false;
#else
// TESVARN_EMULATOR is a string literal, so sizeof counts its characters and the closing NUL: ""
// gives 1 and the memory is measured, "emu" gives 4 and it is not. This holds for an array only;
// for a pointer, sizeof would give the pointer's own size.
constexpr bool kMeasureMemory = sizeof(TESVARN_EMULATOR) <= 1;
#endif

// Binary mode keeps CR LF as it stands on Windows, which the CSV and escaping tests compare
// exactly. A file that cannot be opened gives an empty string, so here a missing file looks the
// same as an empty one.
std::string ReadAll(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at LF alone. A line ending at the very end adds no empty element ("a\nb\n" gives two
// lines, as "a\nb" does), and empty text gives none, which is how the tests count silent runs. A
// CR stays on its line, so rows of CSV output end in \r here.
std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// json::parse throws on a line that is not exactly one JSON value, an empty line included. A stray
// line in the output therefore fails the calling test, even where nothing else looks at it. Empty
// output gives an empty list.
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
    // GoogleTest calls this once for each suite, and a fixture derived from this class inherits
    // it. WdxShowFlat therefore gets the folder made afresh under the same name, even after the
    // teardown of this suite has removed it.
    static void SetUpTestSuite() {
        dir_ = fs::u8path(fixture::TempDir()) / "wdx-show";
        fs::create_directories(dir_);
    }
    // Takes away whatever the tests left, symbolic links included: remove_all deletes a link
    // itself and does not go into the folder it points to.
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // Names are UTF-8, as wdx-show takes them.
    static std::string Write(const std::string& Name, const std::string& Bytes) {
        // Name is relative to dir_ and may contain folders, which the next line creates:
        // "tree/sub/c.ott" makes tree and tree/sub first. An absolute name would replace dir_ in
        // the join and land outside the scratch folder.
        fs::path path = dir_ / fs::u8path(Name);
        fs::create_directories(path.parent_path());
        // The stream is a temporary that is destroyed at the end of this statement, so the bytes
        // are flushed and the file is closed before the name reaches a caller that starts wdx-show
        // on it. A file already there under the name is overwritten.
        std::ofstream(path, std::ios::binary) << Bytes;
        return path.u8string();
    }
    static std::string WriteMeta(const std::string& Name, const std::string& Inner) {
        return Write(Name, fixture::Document(Inner));
    }
    // Puts the same bytes under another name, so that a test varies only the name or the
    // extension. Source is read whole through ReadAll; if it cannot be read, the copy is an empty
    // file, and that shows up later as an unexpected answer from wdx-show.
    static std::string CopyOf(const std::string& Source, const std::string& Name) {
        return Write(Name, ReadAll(Source));
    }

    // Runs wdx-show with Args and the given standard input; stdout to Stdout
    // (a file of the test folder by default). AsNobody: as the user nobody
    // (unprivileged.h), where there are users.
    static Outcome Show(const std::vector<std::string>& Args, const std::string& Stdin = "",
                        const std::string& Stdout = "", bool AsNobody = false) {
        fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
        std::ofstream(in, std::ios::binary) << Stdin;
        std::string out_path = Stdout.empty() ? out.string() : Stdout;
#ifdef _WIN32
        static_cast<void>(AsNobody);  // no users to change to
        Outcome run;
        run.exit_code = Run(Args, in, fs::u8path(out_path), err);
        if (Stdout.empty()) run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
#else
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
        words.push_back(under_test::WdxShowPath());
        words.insert(words.end(), Args.begin(), Args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        Outcome run;
        pid_t pid = 0;
        int spawned = AsNobody
                          ? unprivileged::SpawnAsNobody(pid, argv.data(), in.c_str(),
                                                        out_path.c_str(), err.c_str())
                          : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        int status = 0;
        waitpid(pid, &status, 0);
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Stdout.empty()) run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
#endif
    }

#ifndef _WIN32
    // wdx-show run with Args, its output to Stdout, in a child forked for it:
    // the child's own pages start it (posix_spawn would lend it the test's,
    // and their peak). Its exit code and peak resident size in KiB.
    static std::pair<int, long> ShowPeak(const std::vector<std::string>& Args,
                                         const std::string& Stdout) {
        std::vector<std::string> words{under_test::WdxShowPath()};
        words.insert(words.end(), Args.begin(), Args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) return {-1, 0};
        if (pid == 0) {
            const int out = open(Stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = open("/dev/null", O_RDWR);
            if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
    }
#endif

#ifdef _WIN32
    // One argument as CommandLineToArgvW reads it back: quoted when it holds
    // blanks or quotes, the backslashes before a quote doubled.
    static std::wstring Quote(const std::wstring& Argument) {
        if (!Argument.empty() && Argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
            return Argument;
        std::wstring quoted = L"\"";
        for (std::size_t i = 0;; ++i) {
            std::size_t backslashes = 0;
            for (; i < Argument.size() && Argument[i] == L'\\'; ++i) ++backslashes;
            if (i == Argument.size()) {
                quoted.append(backslashes * 2, L'\\');
                break;
            }
            quoted.append(Argument[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            quoted += Argument[i];
        }
        return quoted + L"\"";
    }

    // The TRUE in the security attributes makes the handle inheritable, without which
    // CreateProcessW could not pass it on to the child. CREATE_ALWAYS empties a file left by an
    // earlier run, while the input must exist already, as Show has just written it.
    static HANDLE Inheritable(const fs::path& Path, bool Output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        return CreateFileW(Path.c_str(), Output ? GENERIC_WRITE : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           Output ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    }

    // wdx-show started with CreateProcessW, its standard streams on the
    // files given; its exit code, or -1 when it could not be started.
    static int Run(const std::vector<std::string>& Args, const fs::path& In, const fs::path& Out,
                   const fs::path& Err) {
        const fs::path program = fs::u8path(under_test::WdxShowPath());
        // The program's path goes into the command line as well as into its own parameter, because
        // the child expects its own name as the first argument. Paths and arguments are UTF-8 in
        // the tests and go through u8path to become the UTF-16 that Windows takes.
        std::wstring command = Quote(program.wstring());
        for (const std::string& argument : Args)
            command += L" " + Quote(fs::u8path(argument).wstring());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = Inheritable(In, false);
        startup.hStdOutput = Inheritable(Out, true);
        startup.hStdError = Inheritable(Err, true);
        PROCESS_INFORMATION process{};
        // CreateProcessW may write into its command line, which is why it gets the string's own
        // buffer and not a constant. The fifth argument, TRUE, lets the child inherit the three
        // stream handles; naming the program separately keeps a blank in its path from being taken
        // for the end of the name.
        const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                            0, nullptr, nullptr, &startup, &process);
        // The child has its own copies by now, and if it did not start nobody needs these. They
        // are closed before the early return, so neither path leaks them.
        for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
            CloseHandle(stream);
        if (!started) return -1;
        // The exit code means something only once the process has ended; asked earlier, Windows
        // answers STILL_ACTIVE (259). Both handles from CreateProcessW belong to the caller and
        // are closed after the code has been read.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return static_cast<int>(code);
    }
#endif

    // Set by SetUpTestSuite and read by the static helpers, so none of them may run before it, for
    // instance in the initializer of a global. A derived fixture shares this one variable.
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

// Without -f the text mode prints the whole catalogue: a "== name" line and then one line for each
// label in kLabels, 1 + 27 = 28 in all. The count is asserted, not just expected, because the loop
// below indexes lines up to it.
TEST_F(WdxShow, TextShowsHeaderThenOneLinePerFieldAndUnit) {
    Outcome run = Show({kWriterDoc});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1 + kLabels.size()) << run.out;
    EXPECT_EQ(lines[0], "== " + kWriterDoc);
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with the label. The colon is compared without a blank after it, since the line of an
        // empty field ends right there.
        EXPECT_EQ(lines[i + 1].rfind(kLabels[i] + ":", 0), 0u) << lines[i + 1];
    }
    struct Case {
        const char* description;
        std::string line;
    };
    // These are compared as whole lines, so "Print date:" matches only if nothing follows the
    // colon, not even a blank. The labels' order has been checked above; here it does not matter
    // where a line stands.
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
    EXPECT_EQ(run.exit_code, 1) << "one file could not be read";
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;

    // The ordered type keeps keys as they were written. Plain json sorts them, so the comparison
    // with the catalogue's order below would say nothing about the program's output.
    OrderedJson read = OrderedJson::parse(lines[0]);
    EXPECT_EQ(read["file"], kWriterDoc);
    EXPECT_EQ(read["ok"], true);
    const OrderedJson& fields = read["fields"];
    std::vector<std::string> keys;
    for (const auto& item : fields.items()) keys.push_back(item.key());
    // The first 19 labels are the fields without units. In JSON the eight "Statistics.…" labels
    // are one key that holds an object with a member per unit, so the expected list has 20 names
    // where the text output has 27 lines.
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

    // Comparing the whole object also shows that a failed file has no "fields" key. Plain json is
    // used here on purpose: the order of the three keys is left open.
    EXPECT_EQ(json::parse(lines[1]),
              (json{{"file", not_a_zip}, {"ok", false}, {"error", "not a ZIP archive"}}))
        << "no fields, the reason";
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{"wdx-show: " + Shown(not_a_zip) + ": not a ZIP archive"}));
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
    // The counts follow from the formats. Text gives 28 lines for a file that was read and none
    // for a failed one; JSON gives one record per name, also for a name given twice; CSV gives a
    // header and a row per file, failed ones included. The exit code is 1 whether one file fails
    // or two, while stderr gets a line for each failure.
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
        EXPECT_EQ(run.exit_code, c.exit_code) << c.description << ": " << run.err;
        EXPECT_EQ(Lines(run.out).size(), c.out_lines) << c.description << ": " << run.out;
        EXPECT_EQ(Lines(run.err).size(), c.err_lines) << c.description << ": " << run.err;
        EXPECT_FALSE(Contains(run.out, "wdx-show:")) << c.description;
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
    std::string other_plugin = CopyOf(under_test::PluginPath(), "other-plugin.wdx");
    std::string folder = (dir_ / "reasons/folder.odt").string();
    fs::create_directories(folder);
    std::string bare_folder = (dir_ / "reasons/folder").string();
    fs::create_directories(bare_folder);
    std::string plain = Write("reasons/plain.odt", "plain text");
    std::string link = (dir_ / "reasons/dangling.odt").string();
    std::error_code no_links;
    fs::create_symlink(dir_ / "reasons/nowhere", link, no_links);
#ifdef _WIN32
    // Windows keeps FIFOs out of the file system: a named pipe is its kind.
    // Its names are UTF-16, so every name is UTF-8 here; wine makes no links.
    std::string fifo =
        "\\\\.\\pipe\\wdx-show-test-" + std::to_string(GetCurrentProcessId()) + ".odt";
    // An instance for each open: the plugin's, and the reader's that tells why.
    HANDLE pipes[4];
    for (HANDLE& pipe : pipes) {
        pipe = CreateNamedPipeA(fifo.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    const std::string through_file = "No such file or directory";
#else
    std::string fifo = (dir_ / "reasons/pipe.odt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_FALSE(no_links) << no_links.message();
    std::string not_utf8 = Write("reasons/bad\xFF name.odt", ReadAll(kWriterDoc));
    const std::string through_file = "Not a directory";
#endif

    struct Case {
        const char* description;
        std::vector<std::string> args;
        std::string file;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"missing",
         {},
         (dir_ / "reasons/missing.odt").string(),
         "cannot open the file: No such file or directory"},
        {"a path through a file", {}, plain + "/x.odt", "cannot open the file: " + through_file},
        {"a FIFO", {}, fifo, "not a regular file (a FIFO)"},
        {"a folder", {}, folder, "a folder (-r/--recursive goes through folders)"},
        {"a folder without an extension",
         {},
         bare_folder,
         "a folder (-r/--recursive goes through folders)"},
        {"not an archive", {}, plain, "not a ZIP archive"},
        {"member over its cap",
         {},
         archive("large.odt", [](ZipEntry& Entry) { Entry.uncompressed_size = 17u << 20; }),
         "member too large (meta.xml)"},
        {"corrupt member",
         {},
         archive("crc.odt", [](ZipEntry& Entry) { Entry.crc = 0x12345678; }),
         "CRC mismatch (meta.xml)"},
        {"encrypted member",
         {},
         archive("locked.odt", [](ZipEntry& Entry) { Entry.flags = 1; }),
         "encrypted member (meta.xml)"},
        {"unknown method",
         {},
         archive("method.odt", [](ZipEntry& Entry) { Entry.method = 99; }),
         "unsupported compression method (meta.xml)"},
        {"unclaimed extension",
         {},
         CopyOf(kWriterDoc, "reasons/report.txt"),
         "not asked: the plugin does not claim the extension .txt (--force asks anyway)"},
        {"missing, no extension: not there rather than not claimed",
         {},
         (dir_ / "reasons/missing").string(),
         "cannot open the file: No such file or directory"},
        {"missing, an unclaimed extension",
         {},
         (dir_ / "reasons/missing.txt").string(),
         "cannot open the file: No such file or directory"},
        {"no extension",
         {},
         CopyOf(kWriterDoc, "reasons/README"),
         "not asked: the plugin does not claim names without an extension (--force asks anyway)"},
        {"another plugin cannot say why",
         {"--plugin", other_plugin},
         plain,
         "the plugin reports a file error"},
        {"the built-in plugin named by path",
         {"--plugin", under_test::PluginPath()},
         plain,
         "not a ZIP archive"},
    };
    if (!no_links)
        cases.push_back(
            {"dangling link", {}, link, "cannot open the file: No such file or directory"});
#ifndef _WIN32
    cases.push_back({"name not UTF-8",
                     {},
                     not_utf8,
                     "the name is not valid UTF-8, and the plugin takes names as UTF-16: it cannot "
                     "be asked about this file"});
#endif
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        args.push_back(c.file);
        Outcome run = Show(args);
        EXPECT_EQ(run.exit_code, 1) << c.description;
        ASSERT_EQ(Lines(run.out).size(), 1u) << c.description << ": " << run.out;
        json object = json::parse(run.out);
        EXPECT_EQ(object["ok"], false) << c.description;
        EXPECT_EQ(object["error"], c.reason) << c.description;
        EXPECT_FALSE(object.contains("fields")) << c.description;
        EXPECT_TRUE(Contains(run.err, ": " + c.reason + "\n")) << c.description << ": " << run.err;
    }
#ifdef _WIN32
    for (HANDLE pipe : pipes) CloseHandle(pipe);
#endif

    Outcome text = Show({"--text", "--json", plain});
    EXPECT_EQ(json::parse(text.out)["error"], "not a ZIP archive") << "the text mode too";
    Outcome no_content = Show({"--text", "--json", archive("meta-only.odt", [](ZipEntry&) {})});
    EXPECT_EQ(json::parse(no_content.out)["error"], "no such member (content.xml)");
}

TEST_F(WdxShow, AnUnreadableFileSaysWhy) {
    std::string locked = CopyOf(kWriterDoc, "reasons/locked-out.odt");
#ifdef _WIN32
    // Held by another program that shares it with none.
    const HANDLE holder = CreateFileW(fs::u8path(locked).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(json::parse(Show({"--json", locked}).out)["error"],
              "cannot open the file: Permission denied");
    CloseHandle(holder);
#else
    // Run as nobody, whom permission bits stop where they do not stop root; a
    // readable copy beside the file shows that its folder lets that user in.
    const std::string why = unprivileged::WhyNotNobody();
    if (!why.empty()) GTEST_SKIP() << "cannot run as an unprivileged user: " << why;
    const std::string open = CopyOf(kWriterDoc, "reasons/open.odt");
    fs::permissions(locked, fs::perms::none);
    EXPECT_EQ(json::parse(Show({"--json", open}, "", "", true).out)["ok"], true);
    EXPECT_EQ(json::parse(Show({"--json", locked}, "", "", true).out)["error"],
              "cannot open the file: Permission denied");
#endif
}

// U+2028, U+2029, the embeddings and overrides U+202A-U+202E, the isolates
// U+2066-U+2069.
const char* const kLineBreakers =
    "\xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xAA \xE2\x80\xAE \xE2\x81\xA6 \xE2\x81\xA9";

TEST_F(WdxShow, ControlCharactersAndBackslashesShowVisiblyInText) {
    const std::string title =
        "red \x1B[31m bell \x07 tab\t cr\r crlf\r\n lf\n C:\\new del \x7F "
        "nel \xC2\x85 csi \xC2\x9B \xC2\xA0nbsp \xE2\x98\x83 " +
        std::string(kLineBreakers) + " \xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA";
#ifdef _WIN32
    // Windows names hold no control characters.
    std::string doc =
        WriteMeta("controls name\xE2\x80\xAE.odt", "<dc:title>" + title + "</dc:title>");
    std::string shown_name = Shown(dir_.string() + "\\controls name") + "\\u{202E}.odt";
#else
    std::string doc =
        WriteMeta("controls\nname\x1B\xE2\x80\xAE.odt", "<dc:title>" + title + "</dc:title>");
    std::string shown_name = (dir_ / "controls\\nname\\e\\u{202E}.odt").string();
#endif
    Outcome run = Show({"-f", "Title", doc});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "== " + shown_name,
                  "Title: red \\e[31m bell \\x07 tab\\t cr\\n crlf\\n lf\\n C:\\\\new del \\x7F "
                  "nel \\u{0085} csi \\x9B \xC2\xA0nbsp \xE2\x98\x83 \\u{2028} \\u{2029} \\u{202A} "
                  "\\u{202E} \\u{2066} \\u{2069} "
                  "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"}))
        << "the neighbours of the escaped ranges stay as they are";

    Outcome as_json = Show({"--json", "-f", "Title", doc});
    json object = json::parse(as_json.out);
    EXPECT_EQ(object["file"], doc) << "JSON keeps the name as it is";
    // Read as XML reads line ends: CR LF and a lone CR as LF.
    std::string read_title = title;
    read_title.replace(read_title.find(" cr\r"), 4, " cr\n");
    read_title.replace(read_title.find("\r\n"), 2, "\n");
    EXPECT_EQ(object["fields"]["Title"], read_title) << "and the value";

#ifndef _WIN32
    std::string not_utf8 = Write("bytes\xFF\xC3.txt", "");
    Outcome failed = Show({not_utf8});
    EXPECT_TRUE(Contains(failed.err, "bytes\\xFF\\xC3.txt: not asked")) << failed.err;
    Outcome failed_json = Show({"--json", not_utf8});
    EXPECT_EQ(json::parse(failed_json.out)["file"],
              (dir_ / "bytes\xEF\xBF\xBD\xEF\xBF\xBD.txt").string())
        << "bytes that are not UTF-8 become U+FFFD in JSON";
#endif
}

// A consumer that splits lines as Python's str.splitlines() does must still
// get one record per line.
TEST_F(WdxShow, JsonWritesLineSeparatorsAndC1ControlsEscaped) {
    // Holds the first and last of the C1 controls, U+0085 between them, both Unicode separators,
    // and U+00A0. The last one is the first character past the C1 range and must come out as raw
    // UTF-8, so it guards the upper end of the range.
    const std::string value = "a\xC2\x80 b\xC2\x85 c\xC2\x9F d\xE2\x80\xA8 e\xE2\x80\xA9 f\xC2\xA0";
    std::string doc = Write(
        "separators\xE2\x80\xA8name.odt",
        fixture::BuildZip({{"meta.xml", fixture::MetaXml("<dc:title>" + value + "</dc:title>")},
                           {"content.xml", "<text:p>" + value + "</text:p>"}}));
    // The name is written as two literals because a hex escape takes as many hex digits as follow
    // it: in one literal, \x85 would swallow the b of "broken".
    std::string broken = Write(
        "separators\xC2\x85"
        "broken.odt",
        "no");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "-f", "Title", doc, broken},
          {"--text", "--json", doc, broken}}) {
        Outcome run = Show(args);
        const std::string& out = run.out;
        EXPECT_EQ(out.find("\xE2\x80\xA8"), std::string::npos) << out;
        EXPECT_EQ(out.find("\xE2\x80\xA9"), std::string::npos) << out;
        // In UTF-8 the controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F, so
        // the loop looks for all 32 of these pairs in the raw output.
        for (unsigned char c1 = 0x80; c1 <= 0x9F; ++c1) {
            EXPECT_EQ(out.find(std::string("\xC2") + char(c1)), std::string::npos) << int(c1);
        }
        EXPECT_NE(out.find("\\u2028name.odt"), std::string::npos) << out;
        EXPECT_NE(out.find("\\u0085broken.odt"), std::string::npos) << out;
        EXPECT_NE(out.find("a\\u0080 b\\u0085 c\\u009f d\\u2028 e\\u2029 f\xC2\xA0"),
                  std::string::npos)
            << out;
        std::vector<json> records = JsonLines(out);
        ASSERT_EQ(records.size(), 2u) << out;
        EXPECT_EQ(records[0]["file"], doc);
        EXPECT_EQ(records[1]["file"], broken);
        // The field mode puts the title under "fields", the text mode at the top level of the
        // record. Either way it must parse back to the original value, which shows that the
        // escapes change the spelling only.
        EXPECT_EQ(
            records[0].contains("fields") ? records[0]["fields"]["Title"] : records[0]["title"],
            value);
    }
}

// A diagnostic quotes parts of a name (the extension a plugin does not
// claim): none may reach the terminal raw, whatever the output mode.
TEST_F(WdxShow, MessagesEscapeEveryPartOfAName) {
    std::string hostile = Write("x.\x1B]0;pwned\x07\x1B[31mred\xE2\x80\xAE", "");
    const std::string shown = "x.\\e]0;pwned\\x07\\e[31mred\\u{202E}";
#ifdef _WIN32
    // Windows names hold no control characters: the file cannot be made, and
    // the reason is that there is none; its name is still escaped.
    const std::string reason = "cannot open the file: No such file or directory";
    const std::string shown_reason = reason;
#else
    const std::string reason =
        "not asked: the plugin does not claim the extension .\x1B]0;pwned\x07\x1B[31mred"
        "\xE2\x80\xAE (--force asks anyway)";
    const std::string shown_reason = "not asked: the plugin does not claim the extension ." +
                                     shown.substr(2) + " (--force asks anyway)";
#endif
    for (const std::vector<std::string>& args : {std::vector<std::string>{hostile},
                                                 {"--json", hostile},
                                                 {"--csv", hostile},
                                                 {"--text", hostile},
                                                 {"--text", "--json", hostile}}) {
        Outcome run = Show(args);
        EXPECT_EQ(run.exit_code, 1) << args[0];
        EXPECT_EQ(run.err,
                  "wdx-show: " + Shown((dir_ / "").string()) + shown + ": " + shown_reason + "\n")
            << args[0];
    }
    Outcome json_run = Show({"--json", hostile});
    EXPECT_EQ(json::parse(json_run.out)["error"], reason)
        << "the record keeps the reason as it is, escaped the JSON way";
}

// Archives that give no fields without being broken: a database document
// writes no meta.xml, and a password-protected one declares its encrypted
// members in the manifest.
TEST_F(WdxShow, DocumentsWithoutReadableFieldsAreNoFailures) {
    const std::string mimetype = "application/vnd.oasis.opendocument.";
    auto manifest = [](bool Encrypted) {
        std::string entries;
        for (const char* member : {"content.xml", "meta.xml"}) {
            entries +=
                std::string("<manifest:file-entry manifest:full-path=\"") + member +
                "\" manifest:media-type=\"text/xml\"" +
                (Encrypted ? "><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/>"
                             "</manifest:file-entry>"
                           : "/>");
        }
        return "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
               "manifest:1.0\">" +
               entries + "</manifest:manifest>";
    };
    // Encrypted bytes, stored: no markup to find in them.
    const std::string scrambled = "\x8F\x12\xC4\x00\x7B\xE9<\x03\xA1\x55\xD0\xFE\x21\x9C";
    using fixture::ZipEntry;
    const std::string database = Write(
        "notes/database.odb", fixture::BuildZip({{"mimetype", mimetype + "base", 0},
                                                 {"content.xml", "<office:document-content/>"},
                                                 {"META-INF/manifest.xml", manifest(false)}}));
    const std::string locked =
        Write("notes/locked.odt", fixture::BuildZip({{"mimetype", mimetype + "text", 0},
                                                     {"content.xml", scrambled, 0},
                                                     {"meta.xml", scrambled, 0},
                                                     {"META-INF/manifest.xml", manifest(true)}}));
    const std::string wholly_locked = Write(
        "notes/wholly-locked.odt", fixture::BuildZip({{"mimetype", mimetype + "text", 0},
                                                      {"encrypted-package", scrambled, 0},
                                                      {"META-INF/manifest.xml", manifest(true)}}));
    const std::string kNoMeta = "no meta.xml, so no fields (database documents have none)";
    const std::string kLocked =
        "password-protected: the fields cannot be read without the password";

    struct Case {
        const char* description;
        std::string file;
        std::string note;  // empty: the fields as the document gives them
    };
    const Case cases[] = {
        {"an archive without meta.xml", database, kNoMeta},
        {"encrypted members", locked, kLocked},
        {"an encrypted package, no meta.xml", wholly_locked, kLocked},
        {"fields beside an encrypted manifest are shown",
         Write("notes/partly.odt",
               fixture::BuildZip({{"meta.xml", fixture::MetaXml("<dc:title>Open</dc:title>")},
                                  {"META-INF/manifest.xml", manifest(true)}})),
         ""},
        {"an empty meta.xml, nothing encrypted: empty fields",
         Write("notes/empty.odt", fixture::BuildZip({{"meta.xml", fixture::MetaXml("")},
                                                     {"META-INF/manifest.xml", manifest(false)}})),
         ""},
    };
    for (const Case& c : cases) {
        Outcome as_json = Show({"--json", c.file});
        EXPECT_EQ(as_json.exit_code, 0) << c.description << ": " << as_json.err;
        json record = json::parse(as_json.out);
        EXPECT_EQ(record["ok"], true) << c.description;
        if (c.note.empty()) {
            EXPECT_TRUE(record.contains("fields")) << c.description;
            EXPECT_FALSE(record.contains("note")) << c.description;
            EXPECT_EQ(as_json.err, "") << c.description;
            continue;
        }
        EXPECT_EQ(record, (json{{"file", c.file}, {"ok", true}, {"note", c.note}}))
            << c.description;
        const std::string message = "wdx-show: " + Shown(c.file) + ": " + c.note + "\n";
        EXPECT_EQ(as_json.err, message) << c.description;

        Outcome text = Show({c.file});
        EXPECT_EQ(text.exit_code, 0) << c.description;
        EXPECT_EQ(text.out, "") << c.description << ": no fields, no block";
        EXPECT_EQ(text.err, message) << c.description;

        Outcome csv = Show({"--csv", "-f", "Title", "-f", "Edition cycles", c.file});
        EXPECT_EQ(csv.exit_code, 0) << c.description;
        EXPECT_EQ(csv.out, "file,Title,Edition cycles,error\r\n" + c.file + ",,,\r\n")
            << c.description << ": empty values, no error";
        EXPECT_EQ(csv.err, message) << c.description;

        // Without meta.xml the body text is still there; a password hides it.
        Outcome document_text = Show({"--text", "--json", c.file});
        EXPECT_EQ(document_text.exit_code, 0) << c.description;
        json text_record{{"file", c.file}, {"ok", true}, {"note", c.note}};
        if (c.note == kNoMeta) {
            text_record.update({{"title", ""},
                                {"description", ""},
                                {"subject", ""},
                                {"paragraphs", json::array()}});
        }
        EXPECT_EQ(json::parse(document_text.out), text_record) << c.description;
    }

    Outcome other_plugin =
        Show({"--plugin", CopyOf(under_test::PluginPath(), "notes/other.wdx"), "--json", database});
    EXPECT_EQ(other_plugin.exit_code, 1) << "another plugin's file error cannot be told apart";
    EXPECT_EQ(json::parse(other_plugin.out)["error"], "the plugin reports a file error");

    Outcome walked = Show({"--json", "-f", "Title", "-r", (dir_ / "notes").string()});
    EXPECT_EQ(walked.exit_code, 0) << "set -e scripts go on over such folders: " << walked.err;
    EXPECT_EQ(JsonLines(walked.out).size(), 5u);
}

TEST_F(WdxShow, RecursiveWalksFoldersInSortedOrder) {
    const fs::path root = dir_ / "tree";
    // The variables and the file names run crosswise: a is tree/b.odt and b is tree/A.ODS. In byte
    // order the capital A (65) comes before the small b (98), so the expected lists begin with b
    // and then a.
    std::string a = CopyOf(kWriterDoc, "tree/b.odt");
    std::string b = CopyOf(kWriterDoc, "tree/A.ODS");
    std::string nested = CopyOf(kWriterDoc, "tree/sub/c.ott");
    std::string broken = Write("tree/sub/broken.odt", "not a zip");
    std::string unclaimed = CopyOf(kWriterDoc, "tree/notes.txt");
    std::error_code no_links;                                     // wine makes none
    // The link leads to a folder that is walked anyway. If links were followed, c.ott and
    // broken.odt would turn up a second time, under z-link, at the end of the list.
    fs::create_symlink(root / "sub", root / "z-link", no_links);  // not followed

    Outcome run = Show({"--json", "-f", "Title", "-r", root.string()});
    EXPECT_EQ(run.exit_code, 1) << "the broken file fails";
    std::vector<std::string> files;
    for (const json& object : JsonLines(run.out)) files.push_back(object["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{b, a, broken, nested}))
        << "byte order, each folder in turn, unclaimed files left out";
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;

    // The root is given with a slash at its end this time, and the names are still compared with
    // the same strings, so the walk must not double the separator. With --force, notes.txt joins
    // the list between b.odt and the folder sub, as its name sorts there; that is the index 2 read
    // below.
    Outcome forced = Show({"--json", "-f", "Title", "-r", "--force", root.string() + "/"});
    std::vector<std::string> all;
    for (const json& object : JsonLines(forced.out)) all.push_back(object["file"]);
    EXPECT_EQ(all, (std::vector<std::string>{b, a, unclaimed, broken, nested})) << forced.err;
    EXPECT_EQ(JsonLines(forced.out)[2]["fields"]["Title"], "Quarterly report");

    Outcome named = Show({"-r", "--json", "-f", "Title", unclaimed});
    EXPECT_EQ(named.exit_code, 1) << "a file named beside -r still needs its extension claimed";

    // Created only now, after the walks above, so that its notes.txt does not appear in their
    // lists. A folder in which no file is claimed gets a message but does not fail the run.
    const std::string none = (dir_ / "tree/sub/empty").string();
    fs::create_directories(none);
    CopyOf(kWriterDoc, "tree/sub/empty/notes.txt");
    Outcome nothing = Show({"-r", "--json", none});
    EXPECT_EQ(nothing.exit_code, 0);
    EXPECT_EQ(nothing.out, "");
    EXPECT_EQ(nothing.err, "wdx-show: " + Shown(none) +
                               ": no document found (-r takes the files with an extension the "
                               "plugin claims, --force every file)\n");
    // The first name does not exist and gives the single line on stderr. The second is the folder
    // from before: under --force its notes.txt is taken, so the message about finding no document
    // must not come again.
    Outcome forced_nothing = Show({"-r", "--force", "--json", (dir_ / "tree/sub/empty/x").string(),
                                   (dir_ / "tree/sub/empty").string()});
    EXPECT_EQ(Lines(forced_nothing.err).size(), 1u) << forced_nothing.err;
}

TEST_F(WdxShow, FilesFromReadsNamesByLineOrNul) {
    std::string first = CopyOf(kWriterDoc, "list/first.odt");
#ifdef _WIN32
    std::string odd = CopyOf(kWriterDoc, "list/no line break in a Windows name.odt");
#else
    std::string odd = CopyOf(kWriterDoc, "list/line\nbreak.odt");
#endif
    std::string list = Write("list/names.txt", first + "\n\n" + first + "\n");
    std::string spaced = CopyOf(kWriterDoc, "list/with space.odt");
    std::string windows_list = Write("list/windows.txt", first + "\r\n" + spaced + "\r\n\r\n");
    struct Case {
        const char* description;
        std::vector<std::string> args;
        std::string stdin_bytes;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"a list file, empty lines skipped", {"--files-from", list}, "", {first, first}},
        {"CR LF line ends, the CR no part of a name",
         {"--files-from", windows_list},
         "",
         {first, spaced}},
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
        EXPECT_EQ(run.exit_code, 0) << c.description << ": " << run.err;
        std::vector<std::string> files;
        for (const json& object : JsonLines(run.out)) files.push_back(object["file"]);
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
    // The second case shows the two orders. CSV keeps a column per unit where it was asked for:
    // Pages, Title, Words. JSON gathers the units in one Statistics object at the place of the
    // first of them, so it comes before Title. TITLE is the same field as Title and is dropped as
    // a repeat.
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
        EXPECT_EQ(run.exit_code, 0) << c.description << ": " << run.err;
        OrderedJson object = OrderedJson::parse(run.out);
        // Comparing the written forms makes the order of the keys count, at both levels, and a
        // failure prints the two objects as text.
        EXPECT_EQ(object["fields"].dump(), OrderedJson(c.json_fields).dump()) << c.description;

        args.insert(args.begin(), "--csv");
        Outcome csv = Show(args);
        EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")), c.csv_header) << c.description;
    }
}

TEST_F(WdxShow, OnlyTheSelectedFieldsAreAskedFor) {
    // The counting plugin answers "Answered" and "Again" with the number of
    // values it answered before.
    const std::string a = (dir_ / "a.odt").string(), b = (dir_ / "b.odt").string();
    // None of these files is created here. The answers come from the counting plugin, which is
    // asked by name only, and for this name it is expected to report a file error.
    const std::string bad = (dir_ / "bad.odt").string();
    Outcome one = Show({"--plugin", COUNTING_PLUGIN_PATH, "--json", "-f", "Again", a, b});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    // The counts give away how many values were asked for. Again is 0 for the first file and 1 for
    // the second: one question per file, put to one plugin that stayed loaded. Had the program
    // fetched the unselected fields too and thrown them away, the numbers would be higher.
    EXPECT_EQ(JsonLines(one.out),
              (std::vector<json>{{{"file", a}, {"ok", true}, {"fields", {{"Again", 0}}}},
                                 {{"file", b}, {"ok", true}, {"fields", {{"Again", 1}}}}}));

    Outcome all = Show({"--plugin", COUNTING_PLUGIN_PATH, "--json", a, bad});
    EXPECT_EQ(all.exit_code, 1);
    std::vector<json> lines = JsonLines(all.out);
    ASSERT_EQ(lines.size(), 2u) << all.out;
    // This is a new process, so the plugin starts counting from 0 again.
    EXPECT_EQ(lines[0]["fields"],
              (json{{"Answered", 0}, {"Broken", "a\uFFFDb\uFFFD"}, {"Again", 1}}))
        << "unpaired surrogates become U+FFFD";
    EXPECT_EQ(lines[1]["error"], "the plugin reports a file error");
}

// A full-text field holds a document's whole text for a search: the counting
// plugin has two between its other fields, which this host neither lists,
// asks for, nor takes with -f.
TEST_F(WdxShow, FullTextFieldsAreNotShown) {
    const std::string a = (dir_ / "a.odt").string();
    Outcome catalogue = Show({"--plugin", COUNTING_PLUGIN_PATH, "--fields"});
    EXPECT_EQ(catalogue.out,
              "0\tAnswered\tft_numeric_32 (1)\t\n"
              "1\tBroken\tft_stringw (11)\t\n"
              "4\tAgain\tft_numeric_32 (1)\t\n");
    Outcome csv = Show({"--plugin", COUNTING_PLUGIN_PATH, "--csv", a});
    EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n")), "file,Answered,Broken,Again,error");
    for (const char* name : {"Body", "narrow BODY"}) {
        Outcome refused = Show({"--plugin", COUNTING_PLUGIN_PATH, "-f", name, a});
        EXPECT_EQ(refused.exit_code, 2) << name;
        EXPECT_EQ(refused.out, "") << name;
        EXPECT_TRUE(Contains(refused.err, "field \"" + std::string(name) +
                                              "\" is the document's whole text, which -f does "
                                              "not show"))
            << refused.err;
        EXPECT_TRUE(Contains(refused.err, "the fields are Answered, Broken, Again\n"))
            << refused.err;
    }
}

void SetEnvironment(const char* Name, const std::string& Value) {
#ifdef _WIN32
    _putenv_s(Name, Value.c_str());
#else
    setenv(Name, Value.c_str(), 1);
#endif
}

// The counting plugin's full-text field gives a file's bytes as text and
// notes each request for it: what a search asked, one "UnitIndex maxlen
// result" line each.
class SearchLog {
public:
    explicit SearchLog(const fs::path& Path) : path_(Path) {
        fs::remove(path_);
        Set(path_.u8string());
    }
    ~SearchLog() {
        Set("");
        fs::remove(path_);
    }
    // The lines so far; the log starts again empty.
    std::vector<std::string> Take() {
        std::vector<std::string> lines = Lines(ReadAll(path_));
        fs::remove(path_);
        return lines;
    }

private:
    static void Set(const std::string& Value) { SetEnvironment("COUNTING_PLUGIN_LOG", Value); }
    fs::path path_;
};

// The counting plugin's text field in UTF-8, of type ft_fulltext, while it
// lives; else in UTF-16, of type ft_fulltextw.
class Utf8Text {
public:
    explicit Utf8Text(bool On) { SetEnvironment("COUNTING_PLUGIN_UTF8", On ? "1" : ""); }
    ~Utf8Text() { SetEnvironment("COUNTING_PLUGIN_UTF8", ""); }
};

// A search goes through the text field as a file manager's does: blocks of
// kSearchMaxLen (16384) bytes, each asked at the offset where the last one
// ended, a match across two blocks found, -1 after a match and only then;
// the blocks read as UTF-16 or UTF-8, as the field's type says.
TEST_F(WdxShow, ContainsAsksTheTextFieldBlockByBlock) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units, four bytes
    std::string pairs;
    for (int i = 0; i < 5000; ++i) pairs += emoji;
    const std::string absent = Write("search/absent.odt", std::string(20000, 'a'));
    // A block never ends inside a character: it holds 8190 units of 8191,
    // or 16380 bytes of 16383.
    const std::string paired = Write("search/paired.odt", pairs + "needle");
    const std::string bad = (dir_ / "search/bad.odt").string();
    SearchLog log(dir_ / "search.log");
    struct Case {
        const char* description;
        std::string file;
        bool found;
        std::vector<std::string> requests;
    };
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "UTF-16");
        const Utf8Text form(utf8);
        // 8191 units, or 16383 bytes, fit a block: the needle's first three
        // are in the first.
        const std::string edge =
            Write(utf8 ? "search/edge8.odt" : "search/edge.odt",
                  std::string(utf8 ? 16380 : 8188, 'a') + "needle" + std::string(20000, 'b'));
        const std::vector<Case> cases = utf8 ? std::vector<Case>{
            {"a match across the first block's edge",
             edge,
             true,
             {"0 16384 9", "16383 16384 9", "-1 16384 -3"}},
            {"no match: to the end, no -1",
             absent,
             false,
             {"0 16384 9", "16383 16384 9", "20000 16384 -3"}},
            {"the next offset is the end of the block got",
             paired,
             true,
             {"0 16384 9", "16380 16384 9", "-1 16384 -3"}},
        } : std::vector<Case>{
            {"a match across the first block's edge",
             edge,
             true,
             {"0 16384 12", "16382 16384 12", "-1 16384 -3"}},
            {"no match: to the end, no -1",
             absent,
             false,
             {"0 16384 12", "16382 16384 12", "32764 16384 12", "40000 16384 -3"}},
            {"the next offset is the end of the block got",
             paired,
             true,
             {"0 16384 12", "16380 16384 12", "-1 16384 -3"}},
        };
        for (const Case& c : cases) {
            Outcome run = Show({"--plugin", COUNTING_PLUGIN_PATH, "--contains", "needle", c.file});
            EXPECT_EQ(run.exit_code, c.found ? 0 : 1) << c.description << ": " << run.err;
            EXPECT_EQ(run.out, c.found ? Shown(c.file) + "\n" : "") << c.description;
            EXPECT_EQ(log.Take(), c.requests) << c.description;
        }
    }
    const std::string edge = (dir_ / "search/edge.odt").string();

    // Every output mode: text lists the documents that match, JSON and CSV
    // answer every file; a file that fails matches nothing.
    const std::vector<std::string> files = {edge, absent, bad};
    std::vector<std::string> args = {"--plugin", COUNTING_PLUGIN_PATH, "--contains", "needle"};
    args.insert(args.end(), files.begin(), files.end());
    Outcome text = Show(args);
    EXPECT_EQ(text.exit_code, 0) << "something matched";
    EXPECT_EQ(text.out, Shown(edge) + "\n");
    EXPECT_EQ(text.err, "wdx-show: " + Shown(bad) + ": the plugin reports a file error\n");
    args.push_back("--json");
    EXPECT_EQ(JsonLines(Show(args).out),
              (std::vector<json>{
                  {{"file", edge}, {"ok", true}, {"contains", true}},
                  {{"file", absent}, {"ok", true}, {"contains", false}},
                  {{"file", bad}, {"ok", false}, {"error", "the plugin reports a file error"}}}));
    args.back() = "--csv";
    EXPECT_EQ(Show(args).out, "file,contains,error\r\n" + edge + ",true,\r\n" + absent +
                                  ",false,\r\n" + bad + ",,the plugin reports a file error\r\n");
    Outcome none = Show({"--plugin", COUNTING_PLUGIN_PATH, "--contains", "needle", absent, bad});
    EXPECT_EQ(none.exit_code, 1) << "nothing matched";
    EXPECT_EQ(none.out, "");
}

// -i lowers both sides by Unicode's simple mapping: one character to one,
// so no ß to ss, and a capital sigma is always σ.
TEST_F(WdxShow, ContainsIgnoresCaseByUnicodesSimpleLowercase) {
    struct Case {
        const char* description;
        std::string text;
        std::string pattern;
        bool found_exact;
        bool found_folded;
    };
    const Case cases[] = {
        {"Latin with accents",
         "\xC3\x89"
         "COLE normale",
         "\xC3\xA9"
         "cole",
         false, true},
        {"ASCII both ways", "Quarterly Report", "quarterly REPORT", false, true},
        {"dotted capital I is i", "\xC4\xB0stanbul", "istanbul", false, true},
        {"the Kelvin sign is k", "5 \xE2\x84\xAA", "5 k", false, true},
        {"Greek capital sigma is never final", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x83", false, true},
        {"beyond U+FFFF: Deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false, true},
        {"sharp s is no ss", "STRASSE",
         "stra\xC3\x9F"
         "e",
         false, false},
        {"the same text matches exactly", "abc", "abc", true, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string file = Write("fold/" + std::to_string(i) + ".odt", c.text);
        for (const bool utf8 : {false, true}) {
            const Utf8Text form(utf8);
            for (const bool fold : {false, true}) {
                std::vector<std::string> args = {"--plugin", COUNTING_PLUGIN_PATH, "--contains",
                                                 c.pattern, file};
                if (fold) args.push_back("-i");
                const bool expected = fold ? c.found_folded : c.found_exact;
                EXPECT_EQ(Show(args).exit_code, expected ? 0 : 1)
                    << c.description << (fold ? ", -i" : "") << (utf8 ? ", UTF-8" : ", UTF-16");
            }
        }
    }
}

TEST_F(WdxShow, CsvFollowsRfc4180) {
#ifdef _WIN32
    const std::string name = "csv, odd.odt";  // no quote in a Windows name
    const std::string quoted_name = (dir_ / name).string();
#else
    const std::string name = "csv, \"odd\".odt";
    const std::string quoted_name = (dir_ / "csv, \"\"odd\"\".odt").string();
#endif
    // The title has a comma and quotes, the description a line feed, the subject nothing special.
    // The first two must be enclosed in quotes, with inner quotes doubled, and the last must stay
    // bare. The line feed stays as it is inside its quotes, while rows end in CR LF.
    std::string doc = WriteMeta(name,
                                "<dc:title>Say \"hi\", twice</dc:title>"
                                "<dc:description>one\ntwo</dc:description>"
                                "<dc:subject>plain</dc:subject>");
    std::string broken = Write("csv-broken.odt", "no");
    Outcome run = Show({"--csv", "-f", "Title", "-f", "Description", "-f", "Subject", "-f",
                        "Statistics.Pages", doc, broken});
    EXPECT_EQ(run.exit_code, 1);
    // The row of the broken file has its name, four empty values and the reason, hence five commas
    // in a row. The good row ends with a comma because its error column is empty.
    EXPECT_EQ(run.out,
              "file,Title,Description,Subject,Statistics.Pages,error\r\n"
              "\"" +
                  quoted_name + "\",\"Say \"\"hi\"\", twice\",\"one\ntwo\",plain,0,\r\n" + broken +
                  ",,,,,not a ZIP archive\r\n");
}

TEST_F(WdxShow, FieldsListsTheCatalogueInEachFormat) {
    Outcome text = Show({"--fields"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    std::vector<std::string> rows = Lines(text.out);
    // Nineteen plain fields and Statistics, which takes one row here with its units in the last
    // column, separated by bars. Indexes start at 0, so the last row is 19. A field without units
    // still has the tab in front of the empty column.
    ASSERT_EQ(rows.size(), 20u) << text.out;
    EXPECT_EQ(rows[0], "0\tGenerator\tft_stringw (11)\t");
    EXPECT_EQ(rows[17], "17\tEdition time\tft_time (5)\t");
    EXPECT_EQ(rows[19],
              "19\tStatistics\tft_numeric_32 (1)\t"
              "Tables|Images|Objects|Pages|Paragraphs|Words|Characters|Cells");

    std::vector<json> objects = JsonLines(Show({"--fields", "--json"}).out);
    ASSERT_EQ(objects.size(), 20u);
    EXPECT_EQ(objects[17], (json{{"index", 17},
                                 {"name", "Edition time"},
                                 {"type", "ft_time"},
                                 {"type_code", 5},
                                 {"units", json::array()}}));
    EXPECT_EQ(objects[19]["units"].size(), 8u);

    std::vector<std::string> csv = Lines(Show({"--fields", "--csv"}).out);
    // A header and the 20 rows. Lines cuts at LF only, so the CR of each CR LF stays at the end
    // and belongs to the expected strings.
    ASSERT_EQ(csv.size(), 21u);
    EXPECT_EQ(csv[0], "index,name,type,type_code,units\r");
    EXPECT_EQ(csv[2], "1,Title,ft_stringw,11,\r");
}

TEST_F(WdxShow, DetectAndVersion) {
    Outcome run = Show({"--detect", "--plugin", under_test::PluginPath()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The detect string has 313 characters, and the program adds a line ending. Its last term,
    // EXT="FODG", is 10 characters long, which is why the comparison below starts at 303. A new
    // extension moves both numbers.
    ASSERT_EQ(run.out.size(), 313u + 1) << run.out;
    EXPECT_EQ(run.out.rfind("EXT=\"ODT\" | EXT=\"ODS\"", 0), 0u);
    EXPECT_EQ(run.out.substr(303), "EXT=\"FODG\"\n");

    Outcome version = Show({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("wdx-show 1.", 0), 0u) << version.out;
}

TEST_F(WdxShow, AWriteErrorIsReportedAndExitsOne) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full, like /dev/full";
#endif
    // Writing to /dev/full fails with ENOSPC, but small output may sit in a buffer until the
    // program ends. The test passes only if the final flush is checked as well, in the field,
    // catalogue and text modes alike.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", kWriterDoc},
                                                 {kWriterDoc},
                                                 {"--fields"},
                                                 {"--text", kWriterDoc}}) {
        Outcome run = Show(args, "", "/dev/full");
        EXPECT_EQ(run.exit_code, 1) << args[0];
        EXPECT_EQ(run.err, "wdx-show: cannot write the output: No space left on device\n")
            << args[0];
    }
}

#ifdef _WIN32
std::string SharedLibraryWithoutExports() {
    // kernel32.dll is loaded in each Windows process, so its path can be asked for without knowing
    // where the system lies. It is a library that loads properly and has no plugin functions,
    // which is just what the test needs.
    wchar_t name[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(L"kernel32.dll"), name, MAX_PATH);
    return fs::path(name).u8string();
}
#else
std::string SharedLibraryWithoutExports() {
    // dladdr names the file that holds a given address, here the shared library the function came
    // from. If it finds nothing, the result is an empty string, which the caller rejects with an
    // assertion before using it as a path.
    Dl_info info{};
    // zlib's own function: sanitizers intercept libc's, which then resolve
    // to the test program itself.
    dladdr(reinterpret_cast<void*>(&zlibVersion), &info);
    return info.dli_fname ? info.dli_fname : "";
}
#endif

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
        {"a plugin that does not exist", {"--plugin", missing, kWriterDoc}, Shown(missing)},
        {"a library without the exports", {"--plugin", not_plugin, kWriterDoc}, "Content"},
        {"an option without its value", {kWriterDoc, "--plugin"}, "--plugin"},
        {"an unknown field lists the valid names",
         {"-f", "Title", "-f", "Pages", kWriterDoc},
         "unknown field \"Pages\"; the fields are Generator, Title,"},
        {"a second field after one -f is taken as a file: the message shows the fix",
         {"-f", "Title", "Creator", "edition TIME", kWriterDoc},
         "\"Creator\" is neither a file nor a field given with -f, which takes one name each: "
         "to show it, write -f Title -f Creator -f \"edition TIME\""},
        {"two output formats", {"--json", "--csv", kWriterDoc}, "--csv"},
        {"-i without --contains", {"-i", kWriterDoc}, "--ignore-case needs --contains"},
        {"nothing to look for", {"--contains", "", kWriterDoc}, "--contains needs a text"},
        {"a search of the document text mode",
         {"--contains", "x", "--text", kWriterDoc},
         "--contains and --text"},
        {"a search with a field",
         {"--contains", "x", "-f", "Title", kWriterDoc},
         "--contains and --field"},
        {"the catalogue with a file", {"--fields", kWriterDoc}, "--fields"},
        {"the catalogue with a field", {"--fields", "-f", "Title"}, "--fields"},
        {"the detect string as JSON", {"--detect", "--json"}, "--detect"},
        {"NUL separation without a list", {"-0", kWriterDoc}, "--files-from"},
        {"document text as CSV", {"--text", "--csv", kWriterDoc}, "--csv"},
        {"document text of a field", {"--text", "-f", "Title", kWriterDoc}, "--field"},
        {"document text through a plugin",
         {"--text", "--plugin", under_test::PluginPath(), kWriterDoc},
         "--plugin"},
        {"a list that cannot be read",
         {"--files-from", missing},
         "cannot read the file list " + Shown(missing) + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.exit_code, 2) << c.description;
        EXPECT_EQ(run.out, "") << c.description;
        EXPECT_EQ(Lines(run.err).size(), 1u) << c.description << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.named)) << c.description << ": " << run.err;
    }
    for (const char* option : {"--bogus", "-q"}) {
        EXPECT_EQ(Show({option, kWriterDoc}).err,
                  "wdx-show: The following argument was not expected: " + std::string(option) +
                      " (see --help)\n");
    }
}

TEST_F(WdxShow, HelpListsEachOptionOnceWithTheManualsValueNames) {
    Outcome run = Show({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    // The names column of each option's line.
    std::vector<std::string> names;
    for (const std::string& line : Lines(run.out.substr(0, run.out.find("\nOutput")))) {
        if (line.rfind("  -", 0) == 0) names.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    const std::vector<std::string> expected = {
        "-h,--help",           "--plugin PATH",    "--json",   "--csv",
        "-f,--field NAME ...", "-r,--recursive",   "--force",  "--files-from LIST",
        "-0,--null",           "--text",           "--fields", "--detect",
        "--contains TEXT",     "-i,--ignore-case", "--version"};
    EXPECT_EQ(names, expected) << run.out;
    EXPECT_FALSE(Contains(run.out, "Excludes")) << run.out;
    EXPECT_FALSE(Contains(run.out, "Needs")) << run.out;
}

TEST_F(WdxShow, ExtensionsTheDetectStringRefusesAreNotAskedUnlessForced) {
    std::string txt = CopyOf(kWriterDoc, "report.txt");
    Outcome refused = Show({txt});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Contains(refused.err, "--force")) << refused.err;

    Outcome forced = Show({"--force", txt});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.out, "Title: Quarterly report"));

    // The extension mixes its letter cases, unlike the all-capital A.ODS in the walk, and must
    // still match the ODT of the detect string without --force.
    Outcome upper = Show({CopyOf(kWriterDoc, "REPORT.OdT")});
    EXPECT_EQ(upper.err, "") << "letter case of the extension is ignored";
    EXPECT_TRUE(Contains(upper.out, "Title: Quarterly report"));
}

TEST_F(WdxShow, NonAsciiFileNameReachesThePluginAndTheOutput) {
    // The characters cover different widths: umlauts take two bytes in UTF-8, the snowman three,
    // the emoji four and, in the UTF-16 that the plugin gets, a surrogate pair. This source file
    // must be saved and compiled as UTF-8 for the name to come out right.
    std::string copy = CopyOf(kWriterDoc, "Bericht für Größe ☃ 😀.odt");
    Outcome run = Show({"--json", copy});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    json object = json::parse(run.out);
    EXPECT_EQ(object["file"], copy);
    EXPECT_EQ(object["fields"]["Title"], "Quarterly report");
}

TEST_F(WdxShow, TextModeGivesTitleAndParagraphs) {
    Outcome run = Show({"--text", "--json", kWriterDoc});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress when stderr is not a terminal";
    json object = json::parse(run.out);
    EXPECT_EQ(object["file"], kWriterDoc);
    EXPECT_EQ(object["ok"], true);
    EXPECT_EQ(object["title"], "Quarterly report");
    EXPECT_EQ(object["description"], "Numbers for the third quarter.");
    EXPECT_EQ(object["subject"], "Finance");
    const json& paragraphs = object["paragraphs"];
    ASSERT_TRUE(paragraphs.is_array());
    EXPECT_NE(std::find(paragraphs.begin(), paragraphs.end(), "Last paragraph."), paragraphs.end());

    Outcome text = Show({"--text", kWriterDoc});
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "== " + kWriterDoc);
    EXPECT_EQ(lines[1], "Title: Quarterly report");
}

// A document without meta.xml has no fields, but its body text needs
// content.xml alone: shown, with the note on standard error and in the record.
TEST_F(WdxShow, TextModeShowsTheBodyOfADocumentWithoutMetaXml) {
    const std::string note = "no meta.xml, so no fields (database documents have none)";
    const std::string mimetype = "application/vnd.oasis.opendocument.text";
    const std::string bare = Write(
        "no-meta/body.odt",
        fixture::BuildZip({{"mimetype", mimetype, 0},
                           {"content.xml",
                            "<office:body><text:p>Only the body</text:p><text:h>Heading</text:h>"
                            "</office:body>"}}));
    Outcome text = Show({"--text", bare});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out,
              "== " + Shown(bare) + "\nTitle:\nDescription:\nSubject:\nOnly the body\nHeading\n");
    EXPECT_EQ(text.err, "wdx-show: " + Shown(bare) + ": " + note + "\n");

    Outcome as_json = Show({"--text", "--json", bare});
    EXPECT_EQ(as_json.exit_code, 0) << as_json.err;
    EXPECT_EQ(as_json.out, "{\"file\":" + json(bare).dump() + ",\"ok\":true,\"note\":\"" + note +
                               "\",\"title\":\"\",\"description\":\"\",\"subject\":\"\","
                               "\"paragraphs\":[\"Only the body\",\"Heading\"]}\n");

    const std::string neither =
        Write("no-meta/neither.odt", fixture::BuildZip({{"mimetype", mimetype, 0}}));
    Outcome none = Show({"--text", "--json", neither});
    EXPECT_EQ(none.exit_code, 0) << "no content.xml either: the note alone";
    EXPECT_EQ(json::parse(none.out), (json{{"file", neither}, {"ok", true}, {"note", note}}));
}

TEST_F(WdxShow, BytesThatAreNotUtf8StillGiveValidJson) {
    // 0xFF can never be part of UTF-8; 0xC3 announces a second byte, but the next one is the "<"
    // of the closing tag. Only the stray byte may be replaced: swallowing the "<" with it would
    // ruin the markup and lose the paragraph boundary.
    std::string document =
        Write("bad-bytes.odt",
              fixture::BuildZip(
                  {{"meta.xml",
                    "<office:document-meta><office:meta><dc:title>Bad \xFF byte</dc:title>"
                    "</office:meta></office:document-meta>"},
                   {"content.xml",
                    "<office:body><text:p>cut \xC3</text:p><text:p>fine</text:p></office:body>"}}));
    Outcome text = Show({"--text", "--json", document});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    json object = json::parse(text.out);  // throws on invalid UTF-8
    EXPECT_EQ(object["title"], "Bad \uFFFD byte");
    EXPECT_EQ(object["paragraphs"], (json{"cut \uFFFD", "fine"}));

    Outcome fields = Show({"--json", document});
    EXPECT_EQ(fields.exit_code, 0) << fields.err;
    EXPECT_EQ(json::parse(fields.out)["fields"]["Title"], "Bad ? byte")
        << "the plugin delivers an ill-formed sequence as a question mark";

    // The same byte has now come out in three ways: U+FFFD in the JSON of the text mode, a
    // question mark from the plugin, and \xFF in plain text, where the original byte can still be
    // read.
    Outcome shown = Show({"--text", document});
    EXPECT_TRUE(Contains(shown.out, "Title: Bad \\xFF byte")) << shown.out;
}

// A document whose content.xml holds Paragraphs, each one text:p.
std::string BodyDocument(const std::string& Meta, const std::vector<std::string>& Paragraphs) {
    // The paragraphs go in as markup and are not escaped. That lets a caller pass elements such as
    // text:s, and it means that a literal "<" or "&" has to be escaped by the caller.
    std::string content = "<office:document-content><office:body><office:text>";
    for (const std::string& paragraph : Paragraphs) content += "<text:p>" + paragraph + "</text:p>";
    content += "</office:text></office:body></office:document-content>";
    return fixture::BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text", 0},
                              {"meta.xml", fixture::MetaXml(Meta)},
                              {"content.xml", content}});
}

// A value far longer than the pieces it is escaped in comes out as the
// escape of its parts: a unit with every sequence whose cut would change it
// (CR LF, characters of 2 to 4 bytes, separators, a sequence broken off, runs
// of stray continuation bytes), repeated behind 0 to its length of "x", so
// that the first cut falls at every offset within it.
TEST_F(WdxShow, LongValuesEscapeAsTheirParts) {
    // Megabytes of output: a mismatch is told by where it starts.
    const auto differ_at = [](const std::string& A, const std::string& B) {
        if (A.size() > B.size())
            return std::mismatch(B.begin(), B.end(), A.begin()).first - B.begin();
        return std::mismatch(A.begin(), A.end(), B.begin()).first - A.begin();
    };
    const std::string unit =
        "a\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x89\xE2\x80\xA8\xC2\x85\xE2\x80\xAE\x1B\"\\\x7F"
        "\xE2\x80"
        "b\x80\x80\x80\x80\x80"
        "c\xF0\x9F\x8E\x89\x80\x80\x80\x80";
    std::string repeated;
    while (repeated.size() < 40000) repeated += unit;
    std::vector<std::string> paragraphs{unit};
    for (std::size_t shift = 0; shift <= unit.size(); ++shift)
        paragraphs.push_back(std::string(shift, 'x') + repeated);
    const std::string one =
        Write("unit.odt", BodyDocument("<dc:title>" + unit + "</dc:title>", {unit}));
    const std::string many =
        Write("long.odt", BodyDocument("<dc:title>" + repeated + "</dc:title>", paragraphs));

    Outcome text_unit = Show({"--text", one}), text = Show({"--text", many});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    const std::vector<std::string> unit_lines = Lines(text_unit.out);
    ASSERT_EQ(unit_lines.size(), 5u) << text_unit.out;
    // The title reads the unit's CR LF as LF, a paragraph as white space.
    const std::string shown = unit_lines[4], shown_title = unit_lines[1].substr(7);
    std::string shown_repeated, shown_title_repeated;
    for (std::size_t i = 0; i < repeated.size() / unit.size(); ++i) {
        shown_repeated += shown;
        shown_title_repeated += shown_title;
    }
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 4 + paragraphs.size());
    const std::string title = "Title: " + shown_title_repeated;
    EXPECT_TRUE(lines[1] == title) << "title differs at " << differ_at(lines[1], title);
    for (std::size_t shift = 0; shift <= unit.size(); ++shift) {
        const std::string line = std::string(shift, 'x') + shown_repeated;
        EXPECT_TRUE(lines[5 + shift] == line)
            << "shift " << shift << ": differs at " << differ_at(lines[5 + shift], line);
    }

    // The JSON line, byte for byte, from the unit's own string.
    Outcome json_unit = Show({"--text", "--json", one}),
            json_run = Show({"--text", "--json", many});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    const std::size_t open = json_unit.out.find("\"paragraphs\":[\"");
    ASSERT_NE(open, std::string::npos) << json_unit.out;
    const std::size_t start = open + 15;
    const std::string quoted = json_unit.out.substr(start, json_unit.out.rfind("\"]}") - start);
    const std::size_t title_start = json_unit.out.find("\"title\":\"") + 9;
    const std::string quoted_title =
        json_unit.out.substr(title_start, json_unit.out.find("\",\"description\"") - title_start);
    std::string quoted_repeated, quoted_title_repeated;
    for (std::size_t i = 0; i < repeated.size() / unit.size(); ++i) {
        quoted_repeated += quoted;
        quoted_title_repeated += quoted_title;
    }
    std::string expected = json_unit.out.substr(0, json_unit.out.find("\"title\":\"") + 9);
    const std::string one_quoted = json(one).dump(), many_quoted = json(many).dump();
    ASSERT_NE(expected.find(one_quoted), std::string::npos) << expected;
    expected.replace(expected.find(one_quoted), one_quoted.size(), many_quoted);
    expected += quoted_title_repeated +
                "\",\"description\":\"\",\"subject\":\"\",\"paragraphs\":[\"" + quoted + "\"";
    for (std::size_t shift = 0; shift <= unit.size(); ++shift)
        expected += ",\"" + std::string(shift, 'x') + quoted_repeated + "\"";
    expected += "]}\n";
    EXPECT_TRUE(json_run.out == expected) << "differs at " << differ_at(json_run.out, expected);
}

// --contains through the built-in plugin's "Document text" field: the body
// text of either form of document, content.xml alone, never the fields.
TEST_F(WdxShow, ContainsSearchesTheBodyTextThroughTheDocumentTextField) {
    const std::string flat =
        CopyOf(std::string(TESVARN_TEST_DATA) + "/flat/odfpy.fodt", "contains/odfpy.fodt");
    const std::string no_meta =
        Write("contains/no-meta.odt",
              fixture::BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text", 0},
                                 {"content.xml",
                                  "<office:body><text:p>Only the body</text:p>"
                                  "</office:body>"}}));
    // The field's blocks hold 16383 bytes of UTF-8 (on Windows 8191 units of
    // UTF-16): the needle's first three end the first.
#ifdef _WIN32
    constexpr std::size_t kFirstBlock = 8191;
#else
    constexpr std::size_t kFirstBlock = 16383;
#endif
    const std::string edge = Write(
        "contains/edge.odt", BodyDocument("", {std::string(kFirstBlock - 3, 'a') + "needle"}));
    const std::string titled =
        Write("contains/titled.odt", BodyDocument("<dc:title>Secret title</dc:title>", {"body"}));
    const std::string broken = Write("contains/broken.odt", "not a zip");
    struct Case {
        const char* description;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    const Case cases[] = {
        {"a paragraph, letter case ignored",
         {"--contains", "last PARAGRAPH", "-i", kWriterDoc},
         0,
         Shown(kWriterDoc) + "\n"},
        {"letter case counts without -i", {"--contains", "last PARAGRAPH", kWriterDoc}, 1, ""},
        {"a flat document's body", {"--contains", "Body paragraph", flat}, 0, Shown(flat) + "\n"},
        {"a document without meta.xml",
         {"--contains", "the body", no_meta},
         0,
         Shown(no_meta) + "\n"},
        {"across the field's first block edge",
         {"--contains", "aaneedle", edge},
         0,
         Shown(edge) + "\n"},
        {"the fields are not searched", {"--contains", "Secret", titled}, 1, ""},
        {"Cyrillic, letter case ignored",
         {"--contains", "\xD0\xBF\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "-i", kWriterDoc},
         0,
         Shown(kWriterDoc) + "\n"},
        {"only the matches are listed",
         {"--contains", "body", kWriterDoc, flat, no_meta, titled},
         0,
         Shown(kWriterDoc) + "\n" + Shown(no_meta) + "\n" + Shown(titled) + "\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Show(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.description << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.description;
        EXPECT_EQ(run.err, "") << c.description;
    }
    Outcome failed = Show({"--json", "--contains", "Body", broken, flat});
    EXPECT_EQ(failed.exit_code, 0);
    EXPECT_EQ(JsonLines(failed.out),
              (std::vector<json>{{{"file", broken}, {"ok", false}, {"error", "not a ZIP archive"}},
                                 {{"file", flat}, {"ok", true}, {"contains", true}}}))
        << "the reader says why a file fails";
}

#ifndef _WIN32  // the run is measured in a child forked for it
// A single huge value costs its output nothing beyond the reader's own
// bound (the entries' bytes, 8 per entry, and 32 MiB): it is escaped into the
// output buffer in pieces, never copied whole. The first case is a paragraph
// of 24 MiB of space elements (about as many bytes of spaces), the second
// a title of 8 MiB of tabs, each of which both modes write as two bytes.
TEST_F(WdxShow, AHugeValueIsWrittenWithinTheReadersBound) {
    if (!kMeasureMemory) GTEST_SKIP() << "peak memory is measured on a native plain build only";
    constexpr std::size_t kMiB = 1 << 20;
    const struct {
        const char* description;
        std::string (*document)();
    } cases[] = {
        {"one paragraph of 24 MiB of text:s",
         [] {
             const std::string space = "<text:s text:c=\"1024\"/>";
             std::string spaces;
             while (spaces.size() < 24 * kMiB) spaces += space;
             return BodyDocument("", {spaces});
         }},
        {"a title of 8 MiB of tabs",
         [] {
             return BodyDocument("<dc:title>" + std::string(8 * kMiB, '\t') + "</dc:title>", {"x"});
         }},
    };
    const std::string small = Write("small.odt", BodyDocument("<dc:title>t</dc:title>", {"x"}));
    const std::string out = (dir_ / "huge.out").string();
    const std::string file = (dir_ / "huge.odt").string();
    for (const auto& c : cases) {
        // Made in a child of its own, so that this process, whose pages a
        // forked child starts with, stays small.
        const pid_t maker = fork();
        if (maker == 0) _exit(Write("huge.odt", c.document()) == file ? 0 : 1);
        int made = -1;
        ASSERT_TRUE(maker > 0 && waitpid(maker, &made, 0) == maker && made == 0) << c.description;
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--text"}, std::vector<std::string>{"--text", "--json"}}) {
            std::vector<std::string> args = mode;
            args.push_back(small);
            const long baseline_kib = ShowPeak(args, out).second;
            args.back() = file;
            const auto [exit_code, peak_kib] = ShowPeak(args, out);
            ASSERT_EQ(exit_code, 0) << c.description;
            // Every entry's byte is in the output at least once, and the one
            // entry's 8 bytes are lost in the rounding.
            const long entries_kib = static_cast<long>(fs::file_size(out) / 1024);
            const long bound_kib = baseline_kib + entries_kib + 32 * 1024;
            EXPECT_LE(peak_kib, bound_kib) << c.description << ", " << mode.back();
            std::printf("[ memory   ] %-36s %-6s peak %6ld KiB, bound %6ld KiB\n", c.description,
                        mode.back().c_str(), peak_kib, bound_kib);
        }
    }
    fs::remove(out);
}
#endif

}  // namespace

// Flat documents: claimed under -r by their extensions, read in the field
// modes through the plugin and in the text mode by the reader.
// The fixture starts wdx-show the way each system does.
class WdxShowFlat : public WdxShow {};

TEST_F(WdxShowFlat, FlatDocumentsInEveryMode) {
    const fs::path dir = dir_ / "flat";
    fs::create_directories(dir);
    const std::string flat = dir.string() + "/odfpy.fodt";  // as the walk names it
    // copy_file without options refuses to overwrite, so the target must not exist yet. The folder
    // is the test's own and is removed at its end.
    fs::copy_file(fs::path(TESVARN_TEST_DATA) / "flat/odfpy.fodt", flat);
    // A file the walk has to pass over. If it were taken, the output under -r would hold two
    // records and json::parse below would throw.
    std::ofstream(dir / "notes.txt") << "not claimed";
    // Each call in this test must succeed, so the exit code is checked here with stderr as the
    // explanation, and only the output is handed back. Show is static, which is why the lambda
    // needs no capture.
    auto show = [](const std::vector<std::string>& Args) {
        const Outcome run = Show(Args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    };
    const json record = json::parse(show({"--json", "-f", "Title", "-r", dir.string()}));
    EXPECT_EQ(record["file"], flat);
    EXPECT_EQ(record["fields"]["Title"], "Flat from odfpy");
    // The comma after the title belongs to the error column, which is empty, so the row shows both
    // the value and that the file was read without an error.
    EXPECT_TRUE(Contains(show({"-f", "Title", "--csv", flat}), flat + ",Flat from odfpy,"));
    EXPECT_TRUE(Contains(show({"-f", "Title", flat}), "Flat from odfpy"));
    const json text = json::parse(show({"--text", "--json", flat}));
    EXPECT_EQ(text["title"], "Flat from odfpy");
    EXPECT_EQ(text["paragraphs"], (json{"Heading", "Body paragraph."}));
    fs::remove_all(dir);
}
