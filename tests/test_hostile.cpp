// Whatever a file holds and however the host calls, the plugin answers with a
// result code: no crash, no hang, no unbounded memory, no leak across load
// and unload. Every case runs in a forked child that loads the plugin on its
// own, so a crash fails only that case and the child's peak memory belongs to
// that case alone.
#include <gtest/gtest.h>
#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on
#else
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "document/text.h"
#include "file_calls.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "sanitizers.h"
#include "scan/internal.h"
#include "scan/scan.h"
#include "under_test.h"
#include "unprivileged.h"
#include "zip_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TESVARN_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TESVARN_LSAN 1
#endif
#endif

namespace {

#ifdef TESVARN_SANITIZED
// Sanitizer shadow memory and quarantine inflate the resident size: the
// bound holds for the plugin as shipped, the sanitizers check the rest.
constexpr bool kMeasureMemory = false;
#elif defined(_WIN32)
// Windows has no fork: the cases run in the test process itself (below),
// whose peak memory is that of all cases and their files together.
constexpr bool kMeasureMemory = false;
#else
constexpr bool kMeasureMemory = true;
#endif
// Built for another machine and run under its emulator (empty otherwise).
constexpr bool kEmulated = sizeof(TESVARN_EMULATOR) > 1;
constexpr long kPeakLimitKiB = 300 * 1024;
constexpr unsigned kChildAlarmSeconds = 300;  // a hung case fails instead of stalling ctest

using host::Wide;

// ---------------------------------------------------------------- children

struct ChildRun {
    bool finished = false;  // exited with status 0
    std::string detail;     // how it ended otherwise
    std::string output;     // what the child wrote back
    long peak_kib = 0;      // its peak resident size
};

#ifdef _WIN32
// A fork has no Windows counterpart, and a case's body (a closure over the
// test's state) cannot be handed to a new process: the body runs here. A
// crash then ends the whole test program, which ctest reports as a failure
// all the same, and a hang ends at ctest's timeout.
ChildRun RunInChild(const std::function<std::string()>& Body) {
    ChildRun run;
    try {
        run.output = Body();
        run.finished = true;
    } catch (const std::exception& error) {
        run.detail = std::string("exception: ") + error.what();
    }
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        run.peak_kib = static_cast<long>(counters.PeakWorkingSetSize / 1024);
    return run;
}
#else
void WriteAll(int Fd, const std::string& Bytes) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = write(Fd, Bytes.data() + done, Bytes.size() - done);
        if (n <= 0) _exit(4);
        done += static_cast<std::size_t>(n);
    }
}

// Runs Body in a child process and returns what it wrote, how it ended and
// its peak memory. The child leaves with _exit, after a leak check when the
// build has LeakSanitizer.
ChildRun RunInChild(const std::function<std::string()>& Body) {
    int fds[2];
    if (pipe(fds) != 0) return {false, "pipe failed", "", 0};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return {false, "fork failed", "", 0};
    if (pid == 0) {
        close(fds[0]);
        alarm(kChildAlarmSeconds);
        const std::string output = Body();
        WriteAll(fds[1], output);
        close(fds[1]);
#ifdef TESVARN_LSAN
        if (__lsan_do_recoverable_leak_check() != 0) _exit(3);
#endif
        _exit(0);
    }
    close(fds[1]);
    ChildRun run;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.peak_kib = usage.ru_maxrss;
    run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFSIGNALED(status))
        run.detail = std::string("killed by signal ") + strsignal(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
        run.detail = "LeakSanitizer found leaks";
    else if (!run.finished)
        run.detail = "exit status " + std::to_string(WEXITSTATUS(status));
    return run;
}

#endif

// Makes the files of a case in a child of its own, so that building a large
// archive never counts towards the memory of the request.
void MakeInChild(const std::function<void()>& Make) {
    const ChildRun run = RunInChild([&] {
        Make();
        return std::string();
    });
    ASSERT_TRUE(run.finished) << "making the case's files: " << run.detail;
}

// ------------------------------------------------------ requests to the plugin

struct Request {
    std::u16string name;
    int field = 1;  // the title
    int unit = 0;
    int maxlen = 1024;
    int flags = 0;
};

struct Reply {
    int result = 0;
    host::Buffer buffer;  // as the call left it
};

struct PluginRun {
    ChildRun child;
    std::vector<Reply> replies;
};

std::string SerializeReply(int Result, const std::string& Buffer) {
    std::string out(sizeof(int) + sizeof(std::uint32_t), '\0');
    const auto size = static_cast<std::uint32_t>(Buffer.size());
    std::memcpy(&out[0], &Result, sizeof Result);
    std::memcpy(&out[sizeof Result], &size, sizeof size);
    return out + Buffer;
}

// Loads the plugin in a child, makes the requests in order and brings back
// every result with the buffer it left. AsNobody: the child makes them as
// the user nobody (unprivileged.h), once the plugin is loaded.
PluginRun AskPlugin(const std::vector<Request>& Requests, bool AsNobody = false) {
    PluginRun run;
    run.child = RunInChild([&] {
        host::Plugin plugin = host::Load();
        if (!plugin.error.empty()) _exit(5);
#ifdef _WIN32
        static_cast<void>(AsNobody);  // no users to change to
#else
        if (AsNobody && !unprivileged::BecomeNobody().empty()) _exit(6);
#endif
        std::string out;
        for (const Request& request : Requests) {
            host::Buffer buffer(request.maxlen);
            const int result = plugin.get_value_w(request.name.c_str(), request.field, request.unit,
                                                  buffer.Data(), request.maxlen, request.flags);
            out += SerializeReply(result, buffer.storage);
        }
        host::Unload(plugin);
        return out;
    });
    std::size_t at = 0;
    const std::string& out = run.child.output;
    for (const Request& request : Requests) {
        if (at + 8 > out.size()) break;
        Reply reply{0, host::Buffer(request.maxlen)};
        std::uint32_t size = 0;
        std::memcpy(&reply.result, &out[at], 4);
        std::memcpy(&size, &out[at + 4], 4);
        reply.buffer.storage = out.substr(at + 8, size);
        at += 8 + size;
        run.replies.push_back(reply);
    }
    return run;
}

void ExpectPeakBounded(const ChildRun& Run, const std::string& What) {
    std::printf("[ memory   ] %-60s peak %6ld KiB\n", What.c_str(), Run.peak_kib);
    if (kMeasureMemory) {
        EXPECT_LT(Run.peak_kib, kPeakLimitKiB) << What;
    }
}

// A file the plugin cannot read: every field answers ft_fileerror and the
// buffer stays as it was.
void ExpectFileError(const std::string& What, const std::u16string& Name, bool AsNobody = false) {
    std::vector<Request> requests;
    for (int field : {0, 1, 16, 17, 18, 19}) {
        Request request;
        request.name = Name;
        request.field = field;
        request.unit = field == 19 ? 3 : 0;
        requests.push_back(request);
    }
    const PluginRun run = AskPlugin(requests, AsNobody);
    ASSERT_TRUE(run.child.finished) << What << ": " << run.child.detail;
    ASSERT_EQ(run.replies.size(), requests.size()) << What;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(run.replies[i].result, ft_fileerror) << What << ", field " << requests[i].field;
        EXPECT_TRUE(run.replies[i].buffer.Untouched()) << What << ", field " << requests[i].field;
    }
    ExpectPeakBounded(run.child, What);
}

// One text field of a document the plugin can read.
struct TextAnswer {
    int result;
    std::u16string text;
};

TextAnswer AskText(const std::string& What, const std::u16string& Name, int Field,
                   int Maxlen = 1024) {
    Request request;
    request.name = Name;
    request.field = Field;
    request.maxlen = Maxlen;
    const PluginRun run = AskPlugin({request});
    EXPECT_TRUE(run.child.finished) << What << ": " << run.child.detail;
    if (run.replies.size() != 1) return {-100, u""};
    EXPECT_TRUE(run.replies[0].buffer.GuardsIntact()) << What;
    ExpectPeakBounded(run.child, What);
    return {run.replies[0].result, run.replies[0].buffer.Text()};
}

// ------------------------------------------------------------ hostile files

std::string Path(const std::string& Name) {
    return fixture::TempDir() + "/" + Name;
}

std::string Repeat(const std::string& Piece, std::size_t Times) {
    std::string out;
    out.reserve(Piece.size() * Times);
    for (std::size_t i = 0; i < Times; ++i) out += Piece;
    return out;
}

// ---------------------------------------------------------------- the cases

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture::TempDir(); }  // made once, before any fork
};

TEST_F(Hostile, ArchiveCutAtEveryOffsetIsAFileError) {
    const std::string doc = fixture::Document("<dc:title>Cut</dc:title>");
    std::vector<Request> requests;
    for (std::size_t cut = 0; cut < doc.size(); ++cut) {
        Request request;
        request.name = Wide(Path("cut_" + std::to_string(cut) + ".odt"));
        requests.push_back(request);
    }
    MakeInChild([&] {
        for (std::size_t cut = 0; cut < doc.size(); ++cut)
            fixture::WriteTemp("cut_" + std::to_string(cut) + ".odt", doc.substr(0, cut));
    });
    const PluginRun run = AskPlugin(requests);
    ASSERT_TRUE(run.child.finished) << run.child.detail;
    ASSERT_EQ(run.replies.size(), requests.size());
    // minizip reads a field cut short by the end of the file as zeros, so an
    // archive that lost only zero bytes at its very end still reads whole:
    // then it must give the true title, never anything else.
    int refused = 0;
    for (std::size_t cut = 0; cut < doc.size(); ++cut) {
        const Reply& reply = run.replies[cut];
        if (reply.result == ft_fileerror) {
            ++refused;
            EXPECT_TRUE(reply.buffer.Untouched()) << "cut after " << cut << " bytes";
        } else {
            EXPECT_EQ(reply.result, ft_stringw) << "cut after " << cut << " bytes";
            EXPECT_EQ(reply.buffer.Text(), u"Cut") << "cut after " << cut << " bytes";
            EXPECT_GE(cut, doc.size() - 3) << "only the end record's last zero bytes may go";
        }
    }
    std::printf("[  cuts    ] %d of %zu cuts refused\n", refused, doc.size());
    // The whole archive is the control.
    fixture::WriteTemp("cut_whole.odt", doc);
    EXPECT_EQ(AskText("whole", Wide(Path("cut_whole.odt")), 1).text, u"Cut");
}

TEST_F(Hostile, DeflateBombsStopAtTheCap) {
    struct Case {
        const char* description;
        const char* member;
        std::uint64_t inflated_mib;
        std::uint32_t announced;
    };
    const std::vector<Case> cases = {
        {"meta.xml of 4 GiB of zeros, announced", "meta.xml", 4095, 4095u << 20},
        {"meta.xml of 2 GiB of zeros announcing 1000 bytes", "meta.xml", 2048, 1000},
        {"meta.xml of 20 MiB of zeros, announced (just past the cap)", "meta.xml", 20, 20u << 20},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "bomb_" + std::to_string(i) + ".odt";
        const std::string file = Path(name);
        MakeInChild([&] {
            fixture::WriteTemp(
                name, fixture::BuildZip({fixture::ZeroBomb(cases[i].member, cases[i].inflated_mib,
                                                           cases[i].announced)}));
        });
        ExpectFileError(cases[i].description, Wide(file));
    }
}

TEST_F(Hostile, ContentBombsThroughReadDocumentText) {
    struct Case {
        const char* description;
        std::uint64_t inflated_mib;
        std::uint32_t announced;
    };
    const std::vector<Case> cases = {
        {"content.xml of 1 GiB of zeros, announced", 1024, 1024u << 20},
        {"content.xml of 2 GiB of zeros announcing 64 MiB", 2048, 64u << 20},
        {"content.xml of 2 GiB of zeros announcing 1000 bytes", 2048, 1000},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "content_bomb_" + std::to_string(i) + ".odt";
        const std::string file = Path(name);
        MakeInChild([&] {
            fixture::WriteTemp(
                name,
                fixture::BuildZip(
                    {{"meta.xml", fixture::MetaXml("<dc:title>Bomb</dc:title>"), 0},
                     fixture::ZeroBomb("content.xml", cases[i].inflated_mib, cases[i].announced)}));
        });
        const ChildRun run =
            RunInChild([&] { return std::string(tesvarn::ReadDocumentText(file) ? "1" : "0"); });
        ASSERT_TRUE(run.finished) << cases[i].description << ": " << run.detail;
        EXPECT_EQ(run.output, "0") << cases[i].description;
        ExpectPeakBounded(run, std::string("ReadDocumentText: ") + cases[i].description);
    }
}

TEST_F(Hostile, HugeAndDegenerateMetadata) {
    constexpr std::size_t kMiB = 1 << 20;
    struct Case {
        const char* description;
        std::function<std::string()> inner;  // what goes inside office:meta
        int field;
        int expected;
    };
    const std::vector<Case> cases = {
        {"50 MB of one unterminated tag (past the cap)",
         [] { return "<dc:title" + std::string(50 * 1000 * 1000, 'x'); }, 1, ft_fileerror},
        {"15 MiB of one unterminated tag", [] { return "<dc:title" + std::string(15 * kMiB, 'x'); },
         1, ft_fieldempty},
        {"15 MiB title", [] { return "<dc:title>" + std::string(15 * kMiB, 'a'); }, 1, ft_stringw},
        {"15 MiB unterminated user-defined element",
         [] { return "<meta:user-defined meta:name=\"" + std::string(15 * kMiB, 'n'); }, 10,
         ft_fieldempty},
        {"15 MiB unterminated statistics element",
         [] { return "<meta:document-statistic " + Repeat("meta:page-count=\"", 900000); }, 19,
         ft_numeric_32},
        {"15 MiB of '<'", [] { return std::string(15 * kMiB, '<'); }, 1, ft_fieldempty},
        {"15 MiB of '&amp;' in a title",
         [] { return "<dc:title>" + Repeat("&amp;", 3 * kMiB) + "</dc:title>"; }, 1, ft_stringw},
        {"500,000 keyword elements",
         [] { return Repeat("<meta:keyword>k</meta:keyword>", 500000); }, 8, ft_stringw},
        {"250,000 user-defined elements",
         [] { return Repeat("<meta:user-defined meta:name=\"n\">v</meta:user-defined>", 250000); },
         13, ft_stringw},
        {"\"<text:p\" repeated 2,000,000 times without closing",
         [] { return Repeat("<text:p", 2000000); }, 1, ft_fieldempty},
        {"titles nested 100,000 deep", [] { return Repeat("<dc:title>", 100000) + "deep"; }, 1,
         ft_fieldempty},
        {"durations of 15 MiB of digits",
         [] { return "<meta:editing-duration>PT" + std::string(15 * kMiB, '9') + "H"; }, 17,
         ft_time},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "huge_" + std::to_string(i) + ".odt";
        MakeInChild([&] { fixture::WriteTemp(name, fixture::Document(cases[i].inner())); });
        Request request;
        request.name = Wide(Path(name));
        request.field = cases[i].field;
        request.unit = 3;
        const PluginRun run = AskPlugin({request});
        ASSERT_TRUE(run.child.finished) << cases[i].description << ": " << run.child.detail;
        ASSERT_EQ(run.replies.size(), 1u);
        EXPECT_EQ(run.replies[0].result, cases[i].expected) << cases[i].description;
        EXPECT_TRUE(run.replies[0].buffer.GuardsIntact()) << cases[i].description;
        ExpectPeakBounded(run.child, cases[i].description);
    }
}

TEST_F(Hostile, ParagraphScanEndsOnHostileContent) {
    struct Case {
        const char* description;
        std::function<std::string()> content;
        int expected_entries;  // -1: any number
    };
    const std::vector<Case> cases = {
        {"paragraphs nested 100,000 deep",
         [] { return Repeat("<text:p>", 100000) + "x" + Repeat("</text:p>", 100000); }, 1},
        {"\"<text:p\" repeated 2,000,000 times", [] { return Repeat("<text:p", 2000000); }, -1},
        {"\"<text:p>\" repeated 1,000,000 times, never closed",
         [] { return Repeat("<text:p>", 1000000); }, 1},
        {"1,000,000 headings closed as paragraphs",
         [] { return Repeat("<text:h>a</text:p>", 1000000); }, 1},
        {"1,000,000 empty paragraphs", [] { return Repeat("<text:p/>", 1000000); }, 1000000},
        {"a start tag without '>'", [] { return "<text:p" + std::string(10 << 20, ' '); }, -1},
        {"15 MiB of '<' inside one paragraph",
         [] { return "<text:p>" + std::string(15 << 20, '<') + "</text:p>"; }, 1},
    };
    for (const Case& c : cases) {
        const ChildRun run = RunInChild([&] {
            tesvarn::LoadXml(c.content());
            tesvarn::EntryList entries;
            tesvarn::ExtractParagraphs(&entries);
            const std::string text = tesvarn::ExtractText();
            std::size_t joined = 0;
            for (const std::string_view entry : entries) joined += entry.size() + 2;
            return std::to_string(entries.size()) + (joined == text.size() ? "" : " mismatch");
        });
        ASSERT_TRUE(run.finished) << c.description << ": " << run.detail;
        if (c.expected_entries >= 0) {
            EXPECT_EQ(run.output, std::to_string(c.expected_entries)) << c.description;
        }
        EXPECT_EQ(run.output.find("mismatch"), std::string::npos) << c.description;
        ExpectPeakBounded(run, std::string("ExtractParagraphs: ") + c.description);
    }
    // The same nesting as a whole document, read by ReadDocumentText.
    const std::string file = Path("nested_paragraphs.odt");
    MakeInChild([&] {
        fixture::WriteTemp("nested_paragraphs.odt",
                           fixture::BuildZip({{"meta.xml", fixture::MetaXml("")},
                                              {"content.xml", Repeat("<text:p>", 100000) + "x" +
                                                                  Repeat("</text:p>", 100000)}}));
    });
    const ChildRun run = RunInChild([&] {
        const bool ok = tesvarn::ReadDocumentText(file);
        return std::string(ok ? "ok " : "failed ") +
               std::to_string(tesvarn::ParagraphList().size());
    });
    ASSERT_TRUE(run.finished) << run.detail;
    EXPECT_EQ(run.output, "ok 1");
    ExpectPeakBounded(run, "ReadDocumentText: paragraphs nested 100,000 deep");
}

// Body text made by hand the way an attacker would: each content.xml is a
// head, a piece repeated to a given size and a tail, built to make a
// paragraph scan hold much or work long. The peak memory of
// ReadDocumentText, read in a forked child, stays within the entries' bytes,
// 8 bytes per entry and a fixed 32 MiB, and the scan looks at each byte about
// once: its work, counted by the scan itself, against the member's size.
struct HostileBody {
    const char* description;
    std::string head;   // once, at the start
    std::string piece;  // repeated to the member's size
    std::string tail;   // once, at the end
    std::size_t largest = 16 << 20;
};

const std::vector<HostileBody>& HostileBodies() {
    static const std::vector<HostileBody> bodies = {
        // Well-formed: a span's attribute value and a space element's content.
        {"a span's attribute of the whole member", "<text:p><text:span a=\"", "x",
         "\">y</text:span></text:p>"},
        {"a space element's content", "<text:p><text:s>", "x", "</text:s></text:p>"},
        // An element name or a start tag that never ends.
        {"a paragraph's name of the whole member", "<text:p><text:p", "x", ">y</text:p>"},
        {"\"<text:p\" repeated", "<text:p>", "<text:p", ""},
        {"\"<\" and text, one \">\" at the end", "<text:p><", "text ", "></text:p>"},
        {"a nested start tag never closed, of references", "<text:p><text:p ", "&amp;", ""},
        {"a span of space elements", "<text:p><a ", "xx<text:s/>", ""},
        {"a \"<\" never closed, of references", "<text:p><", "&amp;", ""},
        {"a space element's content of references", "<text:p><text:s>", "&amp;", ""},
        {"\"<\" before references and space elements", "<text:p><", "&amp;<text:s/>", ""},
        // Far above the fixed 32 MiB, as all of a paragraph's undecided
        // text: only its entry may grow with it.
        {"space elements never closed", "<text:p>", "<text:s>", "", 64 << 20},
        {"space start tags without '>'", "<text:p>", "<text:s ", "", 64 << 20},
        {"tab start tags without '>'", "<text:p>", "<text:tab ", "", 64 << 20},
        {"space elements of 1024 spaces", "<text:p>", "<text:s text:c=\"1024\"/>", ""},
        {"space elements of 1024 spaces in their own paragraphs", "",
         "<text:p><text:s text:c=\"1024\"/></text:p>", ""},
        {"empty paragraphs", "", "<text:p/>", ""},
        {"one-letter paragraphs", "", "<text:p>a</text:p>", ""},
        {"paragraphs never closed", "", "<text:p>", ""},
        {"one paragraph never closed", "<text:p>", "text ", "", 64 << 20},
        {"paragraph start tags without '>'", "", "<text:p ", "", 64 << 20},
        {"line breaks in one paragraph", "<text:p>", "<text:line-break/>", ""},
        {"'<' in one paragraph", "<text:p>", "<", "", 64 << 20},
        {"references in one paragraph", "<text:p>", "&amp;", "", 64 << 20},
        {"a character reference's leading zeros", "<text:p>&#", "0", "65;</text:p>"},
        // White space.
        {"spaces", "<text:p>", " ", "</text:p>"},
        {"CRs", "<text:p>", "\r", "</text:p>"},
        {"white space between spans", "<text:p>", " <x> \r\n\t", "</text:p>"},
    };
    return bodies;
}

std::string HostileMember(const HostileBody& C, std::size_t Size) {
    std::string text = C.head;
    text.reserve(Size + C.piece.size() + C.tail.size());
    while (text.size() + C.tail.size() < Size) text += C.piece;
    return text + C.tail;
}

TEST_F(Hostile, BodyTextStaysWithinItsBound) {
    constexpr std::size_t kMiB = 1 << 20;
    // An emulator and the sanitizers take minutes for the largest members:
    // they check the results and memory at a size they run in seconds.
    const long baseline_kib = RunInChild([] { return std::string(); }).peak_kib;
    for (const HostileBody& c : HostileBodies()) {
        SCOPED_TRACE(c.description);
        const std::size_t sizes[] = {
            kMiB, kEmulated || !kMeasureMemory ? std::min(c.largest, 4 * kMiB) : c.largest};
        for (const std::size_t size : sizes) {
            const std::string name = "body.odt";
            MakeInChild([&] {
                fixture::WriteTemp(name,
                                   fixture::BuildZip({{"meta.xml", fixture::MetaXml("")},
                                                      {"content.xml", HostileMember(c, size)}}));
            });
            const ChildRun run = RunInChild([&] {
                if (!tesvarn::ReadDocumentText(Path(name))) return std::string("failed");
                const tesvarn::EntryList& list = tesvarn::ParagraphList();
                return std::to_string(list.text.size) + " " + std::to_string(list.size());
            });
            ASSERT_TRUE(run.finished) << run.detail;
            std::istringstream fields(run.output);
            std::uint64_t bytes = 0, entries = 0;
            ASSERT_TRUE(fields >> bytes >> entries) << run.output;
            EXPECT_LE(bytes, 2 * size + 64);
            const long bound_kib =
                baseline_kib + static_cast<long>((bytes + 8 * entries) / 1024) + 32 * 1024;
            std::printf("[ memory   ] %-55s %2zu MiB: peak %6ld KiB, bound %6ld KiB\n",
                        c.description, size / kMiB, run.peak_kib, bound_kib);
            if (kMeasureMemory) {
                EXPECT_LE(run.peak_kib, bound_kib) << size / kMiB << " MiB";
            }
        }
    }
}

// The scan's own count of the bytes it looks at: each once, but for the few
// of a tag cut by a step's end, which it holds and looks at again.
TEST_F(Hostile, BodyTextScanLooksAtEachByteOnce) {
    constexpr std::size_t kSize = 4 << 20, kStep = 64 * 1024;
    for (const HostileBody& c : HostileBodies()) {
        SCOPED_TRACE(c.description);
        const std::string member = HostileMember(c, kSize);
        tesvarn::EntryList list;
        const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(list, member.size());
        for (std::size_t at = 0; at < member.size(); at += kStep)
            tesvarn::ScanTextStep(*scan, std::string_view(member).substr(at, kStep));
        tesvarn::EndTextScan(*scan);
        const std::uint64_t steps = member.size() / kStep + 1;
        EXPECT_LE(tesvarn::detail::ScanWork(*scan), member.size() + 1024 * steps);
    }
}

// The same bodies searched through the Document text field, as a host reads
// it: every byte of the text once, in memory for the one open element and
// not the whole text, with one read of the file, however the text is made.
TEST_F(Hostile, BodyTextThroughTheDocumentTextField) {
    constexpr std::size_t kMiB = 1 << 20;
    constexpr int kMaxlen = 2049;
    // The form the loaded plugin declares for the text: UTF-8 or UTF-16.
    const bool utf16 = [] {
        char name[64], units[64];
        return host::Shared().get_supported_field(tesvarn::kDocumentText, name, units, 64) ==
               ft_fulltextw;
    }();
    // The reference in a child of its own: the text's bytes in that form,
    // its largest entry in bytes, and the reads of ReadDocumentText.
    const auto reference = [utf16](const std::string& File) {
        return RunInChild([&] {
            const std::uint64_t reads = file_calls::Reads();
            if (!tesvarn::ReadDocumentText(File)) return std::string("failed");
            std::uint64_t units = 0, largest = 0;
            for (const std::string_view entry : tesvarn::ParagraphList()) {
                std::uint64_t entry_units = 0;
                for (const char16_t unit : tesvarn::Utf8ToUtf16(entry))
                    entry_units += utf16 || unit < 0x80                                 ? 1
                                   : unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF) ? 2
                                                                                        : 3;
                units += (utf16 ? 2 : 1) * (entry_units + 2);
                largest = std::max<std::uint64_t>(largest, entry.size());
            }
            return std::to_string(units) + " " + std::to_string(largest) + " " +
                   std::to_string(file_calls::Reads() - reads);
        });
    };
    const auto search = [utf16](const std::string& File) {
        return RunInChild([&] {
            host::Plugin plugin = host::Load();
            if (!plugin.error.empty()) return std::string("no plugin");
            const std::u16string name = Wide(File);
            const std::uint64_t reads = file_calls::Reads();
            std::vector<char16_t> block(kMaxlen / 2 + 1);
            std::uint64_t units = 0;
            int result = 0;
            for (long long offset = 0;;) {
                result = plugin.get_value_w(name.c_str(), tesvarn::kDocumentText,
                                            static_cast<int>(offset), block.data(), kMaxlen, 0);
                if (result != (utf16 ? ft_fulltextw : ft_fulltext)) break;
                const std::size_t length =
                    utf16 ? 2 * std::char_traits<char16_t>::length(block.data())
                          : std::strlen(reinterpret_cast<const char*>(block.data()));
                units += length;
                offset += static_cast<long long>(length);
            }
            const std::uint64_t file_reads = file_calls::Reads() - reads;
            host::Unload(plugin);
            return std::to_string(result) + " " + std::to_string(units) + " " +
                   std::to_string(file_reads);
        });
    };
    const long baseline_kib = RunInChild([] { return std::string(); }).peak_kib;
    for (const HostileBody& c : HostileBodies()) {
        SCOPED_TRACE(c.description);
        const std::size_t sizes[2] = {kMiB, kEmulated ? std::min(c.largest, 4 * kMiB) : c.largest};
        for (const std::size_t size : sizes) {
            MakeInChild([&] {
                fixture::WriteTemp("field.odt",
                                   fixture::BuildZip({{"meta.xml", fixture::MetaXml("")},
                                                      {"content.xml", HostileMember(c, size)}}));
            });
            const ChildRun expected = reference(Path("field.odt"));
            ASSERT_TRUE(expected.finished) << expected.detail;
            std::uint64_t units = 0, largest = 0, reads = 0;
            ASSERT_TRUE(std::istringstream(expected.output) >> units >> largest >> reads)
                << expected.output;
            const ChildRun run = search(Path("field.odt"));
            ASSERT_TRUE(run.finished) << run.detail;
            int result = 0;
            std::uint64_t got_units = 0, got_reads = 0;
            ASSERT_TRUE(std::istringstream(run.output) >> result >> got_units >> got_reads)
                << run.output;
            EXPECT_EQ(result, ft_fieldempty) << size / kMiB << " MiB";
            EXPECT_EQ(got_units, units) << size / kMiB << " MiB";
#ifndef _WIN32
            // The reader's own file calls are counted in this executable,
            // not in the loaded plugin's, on Windows.
            EXPECT_LE(got_reads, reads) << size / kMiB << " MiB";
#endif
            const long bound_kib = baseline_kib + static_cast<long>(largest / 1024) + 32 * 1024;
            std::printf("[ memory   ] %-60s %2zu MiB: peak %6ld KiB, bound %6ld KiB, %llu reads\n",
                        c.description, size / kMiB, run.peak_kib, bound_kib,
                        static_cast<unsigned long long>(got_reads));
            if (kMeasureMemory) {
                EXPECT_LE(run.peak_kib, bound_kib) << size / kMiB << " MiB";
            }
        }
    }
}

TEST_F(Hostile, ArchiveOf100000Members) {
    MakeInChild([] {
        std::vector<fixture::ZipEntry> entries;
        entries.reserve(100001);
        for (int i = 0; i < 100000; ++i) {
            fixture::ZipEntry entry;
            entry.name = "Pictures/" + std::to_string(i) + ".png";
            entry.data = "x";
            entry.method = 0;
            entries.push_back(entry);
        }
        // Above 65,535 entries the writer adds the ZIP64 end records.
        fixture::WriteTemp("many_without_meta.odt", fixture::BuildZip(entries));
        entries.push_back({"meta.xml", fixture::MetaXml("<dc:title>Last of many</dc:title>")});
        fixture::WriteTemp("many.odt", fixture::BuildZip(entries));
    });
    const TextAnswer answer = AskText("100,000 members, meta.xml last", Wide(Path("many.odt")), 1);
    EXPECT_EQ(answer.result, ft_stringw);
    EXPECT_EQ(answer.text, u"Last of many");
    ExpectFileError("100,000 members, no meta.xml", Wide(Path("many_without_meta.odt")));
}

TEST_F(Hostile, InvalidUtf8AndZeroBytesInValues) {
    // A cut two-byte form, a cut three-byte form, a lone continuation byte,
    // 0xFF cut short, a five-byte form, an encoded surrogate, a noncharacter.
    const std::string invalid =
        "\xC3"
        "A"
        "\xE5\xA0"
        "A"
        "\x80"
        "\xFF"
        "\xF8\x88\x80\x80\x80"
        "\xED\xA0\x80"
        "\xEF\xBF\xBF";
    const std::u16string expected = u"?A?A?????";
    struct Case {
        const char* description;
        std::string inner;
        int field;
        int result;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8 in the title", "<dc:title>" + invalid + "</dc:title>", 1, ft_stringw,
         expected},
        {"invalid UTF-8 in the generator", "<meta:generator>" + invalid + "<", 0, ft_stringw,
         expected},
        {"invalid UTF-8 in a keyword", "<meta:keyword>" + invalid + "</meta:keyword>", 8,
         ft_stringw, expected},
        {"invalid UTF-8 in a user-defined value",
         "<meta:user-defined meta:name=\"" + invalid + "\">" + invalid + "</meta:user-defined>", 10,
         ft_stringw, expected},
        {"invalid UTF-8 in the URL", "<meta:auto-reload xlink:href=\"" + invalid + "\"/>", 14,
         ft_stringw, expected},
        {"a zero byte inside the title", std::string("<dc:title>ab\0cd</dc:title>", 26), 1,
         ft_stringw, u"ab"},
        {"a title that starts with a zero byte", std::string("<dc:title>\0x</dc:title>", 23), 1,
         ft_fieldempty, u""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "utf8_" + std::to_string(i) + ".odt";
        fixture::WriteTemp(name, fixture::Document(cases[i].inner));
        const TextAnswer answer = AskText(cases[i].description, Wide(Path(name)), cases[i].field);
        EXPECT_EQ(answer.result, cases[i].result) << cases[i].description;
        EXPECT_EQ(answer.text, cases[i].text) << cases[i].description;
    }
    // Invalid UTF-8 in the member and statistics text around them costs nothing.
    std::string noise;
    for (int b = 0; b < 256; ++b) noise += static_cast<char>(b);
    fixture::WriteTemp("utf8_noise.odt", fixture::Document(Repeat(noise, 4096)));
    EXPECT_EQ(AskText("every byte value, 4096 times", Wide(Path("utf8_noise.odt")), 1).result,
              ft_fieldempty);
}

TEST_F(Hostile, HostileFileNames) {
    fixture::WriteTemp("plain.odt", fixture::Document("<dc:title>Plain</dc:title>"));
    const std::u16string dir = Wide(fixture::TempDir() + "/");

    // An unpaired surrogate in the host's name stands for a "?".
    std::u16string lone_high = dir + u"named";
    lone_high += char16_t(0xD800);
    lone_high += u"x.odt";
    std::u16string lone_low = dir + u"named";
    lone_low += char16_t(0xDC00);
    lone_low += u"x.odt";
#ifdef _WIN32
    // No Windows name holds a "?": a file whose name has an unpaired
    // surrogate (NTFS allows one) cannot be reached through the plugin.
    ExpectFileError("lone high surrogate", lone_high);
    ExpectFileError("lone low surrogate", lone_low);
#else
    fixture::WriteTemp("named?x.odt", fixture::Document("<dc:title>Question</dc:title>"));
    EXPECT_EQ(AskText("lone high surrogate", lone_high, 1).text, u"Question");
    EXPECT_EQ(AskText("lone low surrogate", lone_low, 1).text, u"Question");
#endif
    // The name ends at the first zero unit.
    std::u16string with_zero = Wide(Path("plain.odt"));
    with_zero += u'\0';
    with_zero += u"/junk";
    EXPECT_EQ(AskText("zero unit inside the name", with_zero, 1).text, u"Plain");

    ExpectFileError("name of 5000 characters", Wide(Path(std::string(5000, 'n') + ".odt")));
    ExpectFileError("component longer than NAME_MAX", Wide(Path(std::string(300, 'n') + ".odt")));
    std::u16string surrogate_tail = Wide(Path("plain.odt"));
    surrogate_tail += char16_t(0xDBFF);
    EXPECT_EQ(AskText("high surrogate as the last unit is dropped", surrogate_tail, 1).text,
              u"Plain");
}

// FIFOs, folders, missing files and links to them are the reader's own
// cases; these are the other ways a name fails to lead to a regular file.
#ifdef _WIN32
// Wine makes no symbolic links and has no /dev/zero; Windows' own ways for a
// name to lead nowhere readable: a file held by another program that shares
// nothing, a device name, a file used as a folder.
TEST_F(Hostile, FilesThatAreNotRegularOrCannotBeOpened) {
    const std::string regular =
        fixture::WriteTemp("regular.odt", fixture::Document("<dc:title>Regular</dc:title>"));
    const std::string held =
        fixture::WriteTemp("held.odt", fixture::Document("<dc:title>Held</dc:title>"));
    const HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ExpectFileError("held open by another program, shared with none", Wide(held));
    CloseHandle(holder);
    EXPECT_EQ(AskText("the same file once let go", Wide(held), 1).text, u"Held");

    ExpectFileError("the console device", u"CON");
    ExpectFileError("a device name with an extension", u"NUL.odt");
    ExpectFileError("a regular file used as a folder", Wide(Path("regular.odt/meta.odt")));
}
#else
TEST_F(Hostile, FilesThatAreNotRegularOrCannotBeOpened) {
    fixture::WriteTemp("regular.odt", fixture::Document("<dc:title>Regular</dc:title>"));
    ASSERT_EQ(symlink(Path("loop_b.odt").c_str(), Path("loop_a.odt").c_str()), 0);
    ASSERT_EQ(symlink(Path("loop_a.odt").c_str(), Path("loop_b.odt").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("zero.odt").c_str()), 0);

    ExpectFileError("link loop", Wide(Path("loop_a.odt")));
    ExpectFileError("link to /dev/zero", Wide(Path("zero.odt")));
    ExpectFileError("a regular file used as a folder", Wide(Path("regular.odt/meta.odt")));
}

// Asked as nobody, whom permission bits stop where they do not stop root; a
// readable copy beside the file shows that its folder lets that user in.
TEST_F(Hostile, FileWithoutReadPermission) {
    const std::string why = unprivileged::WhyNotNobody();
    if (!why.empty()) GTEST_SKIP() << "cannot ask as an unprivileged user: " << why;
    const std::string secret = fixture::Document("<dc:title>Secret</dc:title>");
    fixture::WriteTemp("readable.odt", secret);
    fixture::WriteTemp("unreadable.odt", secret);
    ASSERT_EQ(chmod(Path("unreadable.odt").c_str(), 0), 0);
    Request readable;
    readable.name = Wide(Path("readable.odt"));
    const PluginRun control = AskPlugin({readable}, true);
    ASSERT_TRUE(control.child.finished) << control.child.detail;
    ASSERT_EQ(control.replies.size(), 1u);
    EXPECT_EQ(control.replies[0].buffer.Text(), u"Secret") << "the readable copy";
    ExpectFileError("file without read permission", Wide(Path("unreadable.odt")), true);
}
#endif

// What the process holds: its resident size, the heap bytes in use (small
// blocks and mmap'ed ones) and its count of mappings.
struct Footprint {
    long resident_kib = 0;
    long heap_kib = 0;
    long mappings = 0;
};

#ifdef _WIN32
// Resident: the working set; heap: the private bytes committed; mappings:
// the regions of the address space in use.
Footprint Measure() {
    Footprint now;
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    now.resident_kib = static_cast<long>(counters.WorkingSetSize / 1024);
    now.heap_kib = static_cast<long>(counters.PagefileUsage / 1024);
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State != MEM_FREE) ++now.mappings;
    }
    return now;
}

bool PluginMapped() {
    const std::string path = under_test::PluginPath();
    return GetModuleHandleA(path.substr(path.find_last_of("/\\") + 1).c_str()) != nullptr;
}
#else
Footprint Measure() {
    Footprint now;
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    now.resident_kib = resident * (sysconf(_SC_PAGESIZE) / 1024);
    const struct mallinfo2 heap = mallinfo2();
    now.heap_kib = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) ++now.mappings;
    return now;
}

bool PluginMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("tesvarn.wdx") != std::string::npos) return true;
    return false;
}

#endif

std::string Fields(const Footprint& Now) {
    return std::to_string(Now.resident_kib) + ' ' + std::to_string(Now.heap_kib) + ' ' +
           std::to_string(Now.mappings);
}

TEST_F(Hostile, ThousandLoadRequestUnloadCycles) {
    fixture::WriteTemp("cycles.odt", fixture::Document("<dc:title>Cycle</dc:title>"));
    const std::u16string name = Wide(Path("cycles.odt"));
    constexpr int kCycles = 1000;
    const ChildRun run = RunInChild([&] {
        Footprint warm;
        int good = 0;
        bool stays_mapped = false;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            host::Plugin plugin = host::Load();
            if (!plugin.error.empty()) _exit(5);
            host::Buffer title(64);
            if (plugin.get_value_w(name.c_str(), 1, 0, title.Data(), title.maxlen, 0) ==
                    ft_stringw &&
                title.Text() == u"Cycle" && title.GuardsIntact())
                ++good;
            host::Unload(plugin);
            stays_mapped = stays_mapped || PluginMapped();
            if (cycle == 99) warm = Measure();
        }
        return std::to_string(good) + ' ' + Fields(warm) + ' ' + Fields(Measure()) + ' ' +
               (stays_mapped ? "mapped" : "unmapped");
    });
    ASSERT_TRUE(run.finished) << run.detail;
    std::istringstream fields(run.output);
    int good = 0;
    Footprint warm, end;
    std::string mapping;
    fields >> good >> warm.resident_kib >> warm.heap_kib >> warm.mappings >> end.resident_kib >>
        end.heap_kib >> end.mappings >> mapping;
    EXPECT_EQ(good, kCycles);
    EXPECT_EQ(mapping, "unmapped") << "dlclose must really unload the plugin";
    std::printf(
        "[ memory   ] after 100 and %d cycles: resident %ld and %ld KiB, heap in use %ld "
        "and %ld KiB, %ld and %ld mappings\n",
        kCycles, warm.resident_kib, end.resident_kib, warm.heap_kib, end.heap_kib, warm.mappings,
        end.mappings);
    if (!kMeasureMemory) return;
    // Under an emulator the resident size is mostly its translation cache,
    // which grows with every load of the plugin's code; the heap and the
    // mappings it reports are the program's own.
    if (!kEmulated) {
        EXPECT_LT(end.resident_kib - warm.resident_kib, 2048) << "resident size grows with cycles";
    }
    EXPECT_LT(end.heap_kib - warm.heap_kib, 2048) << "heap in use grows with cycles";
    EXPECT_LE(end.mappings, warm.mappings) << "mappings pile up with cycles";
}

}  // namespace
