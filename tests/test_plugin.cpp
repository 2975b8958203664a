// The plugin as a host sees it: loaded with dlopen, called through dlsym.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "plugin/plugin.h"
#include "plugin_host.h"
#include "under_test.h"
#include "zip_fixture.h"

namespace {

using host::Buffer;
using host::Wide;

// Each test reaches the library through one shared host::Plugin. The ASSERT in SetUp makes
// googletest skip the test body when loading left an error text, so no test calls through an entry
// point of a plugin that failed to load.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(plugin.error, "") << under_test::PluginPath(); }
    const host::Plugin& plugin = host::Shared();
};

// Returns the path that WriteTemp gives back, which the tests hand to the plugin. The files land
// in one shared temp directory, so a new test should pick a file name that no other test uses.
std::string WriteDocument(const std::string& Name, std::string_view Inner) {
    return fixture::WriteTemp(Name, fixture::Document(Inner));
}

// Text goes in unescaped: a caller that wants an ampersand writes "&amp;amp;" itself, and
// malformed UTF-8 bytes reach the reader unchanged.
std::string Title(std::string_view Text) {
    return "<dc:title>" + std::string(Text) + "</dc:title>";
}

// ---------------------------------------------------------------------------
// Exports and catalogue

#ifdef _WIN32
// The names of the DLL's export table, read from the loaded image. The .def
// file alone decides them: without it the linker exports every function of
// the library, or none.
TEST(PluginExports, ExactlyTheFourEntryPointsAreVisible) {
    // A plain TEST gets no SetUp from PluginTest, so the load has to be checked here before the
    // handle is used.
    const host::Plugin& plugin = host::Shared();
    ASSERT_EQ(plugin.error, "");
    // On Windows a module handle is the address at which the image is mapped. The header fields
    // below are offsets from that address, so each one is added to base before it is read.
    const auto* base = static_cast<const unsigned char*>(plugin.handle);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Zero means the image has no export directory. Without this stop, base + 0 would be read as
    // if the DOS header were one.
    ASSERT_NE(table.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + table.VirtualAddress);
    // Two steps of indirection: AddressOfNames is the offset of an array, and each DWORD in it is
    // the offset of a zero-terminated name.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> symbols;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        symbols.insert(reinterpret_cast<const char*>(base + names[i]));
    EXPECT_EQ(exports->NumberOfFunctions, 4u);  // nothing exported by ordinal alone
    EXPECT_EQ(symbols, (std::set<std::string>{"ContentGetDetectString", "ContentGetSupportedField",
                                              "ContentGetValue", "ContentGetValueW"}));
}
#else
TEST(PluginExports, ExactlyTheFourEntryPointsAreVisible) {
    // The -D option reads the dynamic symbol table, which is what dlsym searches, and
    // --defined-only leaves out the symbols the library imports. The quotes keep a path with
    // spaces together as one shell argument.
    FILE* pipe = popen(("nm -D --defined-only '" + under_test::PluginPath() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // fgets keeps the newline, so the end is trimmed first; otherwise it would become part of
        // the symbol name.
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // A line ends in "T ContentGetValue": the last space separates the name from the
        // one-letter kind just before it. Taking the fields from the right makes the address
        // column irrelevant.
        const std::size_t space = text.rfind(' ');
        if (space == std::string::npos) continue;
        const std::string name = text.substr(space + 1);
        const char kind = text[space - 1];
        if (kind == 'A') continue;  // version node (e.g. the version script's), not a symbol
        symbols.insert(name);
    }
    // A non-zero status means the command itself failed, for instance because nm is not installed.
    // Checking it first keeps that apart from a real difference in the exports.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(symbols, (std::set<std::string>{"ContentGetDetectString", "ContentGetSupportedField",
                                              "ContentGetValue", "ContentGetValueW"}));
}
#endif

// Builds the list from the bare extensions in the order the plugin must report them; the order
// counts, because the test compares whole strings.
std::string ExpectedDetectString() {
    const char* extensions[] = {"ODT", "ODS", "ODP", "ODG", "ODF",  "ODB",  "ODM",  "OTT", "OTH",
                                "OTS", "OTG", "OTP", "SXW", "SXC",  "SXG",  "SXI",  "SXD", "SXM",
                                "STW", "STC", "STD", "STI", "FODT", "FODS", "FODP", "FODG"};
    std::string expression;
    for (const char* extension : extensions) {
        // The separator goes before each term but the first, so the expression has none at either
        // end.
        if (!expression.empty()) expression += " | ";
        expression += std::string("EXT=\"") + extension + "\"";
    }
    return expression;
}

TEST_F(PluginTest, DetectStringIsCutToMaxlen) {
    const std::string full = ExpectedDetectString();
    const int size = static_cast<int>(full.size());
    struct Case {
        const char* description;
        int maxlen;
        std::string expected;  // written bytes before the zero; null: nothing written
        bool written;
    };
    const Case cases[] = {
        {"exact room", size + 1, full, true},
        {"plenty of room", 2048, full, true},
        {"room for the first term", 10, "EXT=\"ODT\"", true},
        {"one byte short", size, full.substr(0, full.size() - 1), true},
        {"room for the zero only", 1, "", true},
        {"maxlen 0", 0, "", false},
        {"negative maxlen", -1, "", false},
    };
    for (const Case& c : cases) {
        Buffer buffer(c.maxlen);
        plugin.get_detect_string(buffer.Data(), c.maxlen);
        if (!c.written) {
            EXPECT_TRUE(buffer.Untouched()) << c.description;
            continue;
        }
        const int length = static_cast<int>(c.expected.size());
        EXPECT_EQ(buffer.Chars(), c.expected) << c.description;
        EXPECT_EQ(buffer.Data()[length], 0) << c.description;
        EXPECT_TRUE(buffer.UntouchedFrom(length + 1)) << c.description;
    }
    plugin.get_detect_string(nullptr, 262);  // must not crash
}

TEST_F(PluginTest, SupportedFieldsListTheCatalogue) {
    struct Row {
        const char* name;
        const char* units;
        int type;
    };
    const Row rows[] = {
        {"Generator", "", 11},
        {"Title", "", 11},
        {"Description", "", 11},
        {"Subject", "", 11},
        {"Initial creator", "", 11},
        {"Creator", "", 11},
        {"Creation date", "", 11},
        {"Modification date", "", 11},
        {"Keywords", "", 11},
        {"Language", "", 11},
        {"User info 1", "", 11},
        {"User info 2", "", 11},
        {"User info 3", "", 11},
        {"User info 4", "", 11},
        {"URL", "", 11},
        {"Print date", "", 11},
        {"Printed by", "", 11},
        {"Edition time", "", 5},
        {"Edition cycles", "", 1},
        {"Statistics", "Tables|Images|Objects|Pages|Paragraphs|Words|Characters|Cells", 1},
    // UTF-8 text where the host matches only that type; UTF-16 on Windows.
#ifdef _WIN32
        {"Document text", "", 12},
#else
        {"Document text", "", 9},
#endif
    };
    for (int index = 0; index < 21; ++index) {
        Buffer name(262), units(262);
        EXPECT_EQ(plugin.get_supported_field(index, name.Data(), units.Data(), name.maxlen),
                  rows[index].type)
            << index;
        EXPECT_EQ(name.Chars(), rows[index].name) << index;
        EXPECT_EQ(units.Chars(), rows[index].units) << index;
        EXPECT_TRUE(name.GuardsIntact()) << index;
        EXPECT_TRUE(units.GuardsIntact()) << index;
    }
}

TEST_F(PluginTest, SupportedFieldBoundsAndShortBuffers) {
    struct Case {
        const char* description;
        int index;
        int maxlen;
        int result;
        const char* name;   // null: buffer untouched
        const char* units;  // null: buffer untouched
    };
    const Case cases[] = {
        {"index 21 ends the list", 21, 262, 0, nullptr, nullptr},
        {"negative index", -1, 262, 0, nullptr, nullptr},
        {"large index", 1000, 262, 0, nullptr, nullptr},
        {"name cut to four letters", 0, 5, 11, "Gene", ""},
        {"units cut too", 19, 10, 1, "Statistic", "Tables|Im"},
        {"empty units are one zero byte", 17, 262, 5, "Edition time", ""},
        {"maxlen 0 writes nothing", 1, 0, 11, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Buffer name(c.maxlen), units(c.maxlen);
        EXPECT_EQ(plugin.get_supported_field(c.index, name.Data(), units.Data(), c.maxlen),
                  c.result)
            << c.description;
        for (const auto& [expected, buffer] : {std::pair{c.name, &name}, {c.units, &units}}) {
            if (expected == nullptr) {
                EXPECT_TRUE(buffer->Untouched()) << c.description;
            } else {
                const int length = static_cast<int>(std::strlen(expected));
                EXPECT_EQ(buffer->Chars(), expected) << c.description;
                EXPECT_EQ(buffer->Data()[length], 0) << c.description;
                EXPECT_TRUE(buffer->UntouchedFrom(length + 1)) << c.description;
            }
        }
    }
    EXPECT_EQ(plugin.get_supported_field(19, nullptr, nullptr, 262), 1);
}

// ---------------------------------------------------------------------------
// Value requests

// A local read is fast: a request that would rather not wait gets the same
// answer as one without the flag, the first for a file as much as a cached
// one, and whatever the flags' other bits.
TEST_F(PluginTest, FlaggedRequestsForLocalFilesAreAnsweredAtOnce) {
    const std::string document = WriteDocument("flagged.odt", Title("Flagged"));
    const std::string other = WriteDocument("flagged-other.odt", Title("Other"));
    const std::string missing = fixture::TempDir() + "/no-such-file.odt";
    for (const std::string& path : {document, missing, other, document}) {
        for (int field : {-5, 1, 17, 18, 19, 20}) {
            for (int flags : {1, 3, -1}) {
                Buffer unflagged(2049), flagged(2049);
                // The flagged request first, so that it may be the file's first.
                const int first =
                    plugin.get_value_w(Wide(path).c_str(), field, 0, flagged.Data(), 2049, flags);
                const int plain =
                    plugin.get_value_w(Wide(path).c_str(), field, 0, unflagged.Data(), 2049, 0);
                EXPECT_EQ(first, plain) << path << " field " << field << " flags " << flags;
                EXPECT_EQ(flagged.storage, unflagged.storage) << path << " field " << field;
            }
        }
    }
}

TEST_F(PluginTest, FieldIndexOutsideTheCatalogueIsNoSuchField) {
    const std::string document = WriteDocument("index.odt", Title("Index"));
    const std::string missing = fixture::TempDir() + "/no-such-file.odt";
    for (const std::string& path : {document, missing}) {
        for (int field : {21, 22, -1, -5}) {
            Buffer buffer(2049);
            EXPECT_EQ(plugin.get_value_w(Wide(path).c_str(), field, 0, buffer.Data(), 2049, 0),
                      ft_nosuchfield)
                << path << " field " << field;
            EXPECT_TRUE(buffer.Untouched());
        }
    }
}

// Why a document cannot be read is the reader's business; here every failed
// read, whatever field it was asked for, is one answer that writes nothing.
TEST_F(PluginTest, EveryFailedReadIsAFileErrorForEveryField) {
    struct Case {
        const char* description;
        const char16_t* name;
    };
    const std::u16string not_an_archive = Wide(fixture::WriteTemp("plain.odt", "just some text\n"));
    const Case cases[] = {
        {"plain text named .odt", not_an_archive.c_str()},
        {"empty name", u""},
        {"null name", nullptr},
    };
    for (const Case& c : cases) {
        for (int field = 0; field < 21; ++field) {
            Buffer buffer(2049);
            EXPECT_EQ(plugin.get_value_w(c.name, field, 3, buffer.Data(), 2049, 0), ft_fileerror)
                << c.description << ", field " << field;
            EXPECT_TRUE(buffer.Untouched()) << c.description << ", field " << field;
        }
    }
}

TEST_F(PluginTest, TextFieldsAreDeliveredAsUtf16) {
    struct Case {
        const char* description;
        std::string inner;
        int field;
        int maxlen;
        int result;
        std::u16string expected;
    };
    const std::string long_title(300, 'L');
    // maxlen is in bytes and a UTF-16 unit takes two: 200 bytes hold 100 units, 99 letters and the
    // zero. With 2 bytes just the zero fits, and the result is -3 as for an empty title. A UTF-8
    // sequence broken off by "A" becomes a single question mark, whether one or two bytes were
    // read, and the "A" survives. Those literals are split because "A" would otherwise count as a
    // digit of the hex escape.
    const Case cases[] = {
        {"entity decoded", Title("Report &amp; Notes"), 1, 2049, 11, u"Report & Notes"},
        {"missing title is empty", "<dc:subject>S</dc:subject>", 1, 2049, -3, u""},
        {"empty title element", Title(""), 1, 2049, -3, u""},
        {"non-ASCII title", Title("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"), 1, 2049, 11,
         u"\u00e9t\u00e9 \U0001F600"},
        {"0xC3 then A",
         Title("\xC3"
               "A"),
         1, 2049, 11, u"?A"},
        {"0xE5 0xA0 then A",
         Title("\xE5\xA0"
               "A"),
         1, 2049, 11, u"?A"},
        {"300 characters into 200 bytes", Title(long_title), 1, 200, 11, std::u16string(99, u'L')},
        {"maxlen 2 leaves room for the zero only", Title("T"), 1, 2, -3, u""},
        {"modification date with a space", "<dc:date>2021-03-04T05:06:07</dc:date>", 7, 2049, 11,
         u"2021-03-04 05:06:07"},
        {"printed by, the last text field", "<meta:printed-by>Pat</meta:printed-by>", 16, 2049, 11,
         u"Pat"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // The serial number gives each case its own file, so no case can be answered with a
        // document read for an earlier one.
        const std::string path = WriteDocument("text" + std::to_string(serial++) + ".odt", c.inner);
        Buffer buffer(c.maxlen);
        EXPECT_EQ(plugin.get_value_w(Wide(path).c_str(), c.field, 0, buffer.Data(), c.maxlen, 0),
                  c.result)
            << c.description;
        EXPECT_EQ(buffer.Text(), c.expected) << c.description;
        // Two bytes per unit plus two for the zero. For an empty result that is 2, so the
        // terminator is written even then. The emoji counts as two units, in size() as in the
        // buffer.
        EXPECT_TRUE(buffer.UntouchedFrom(2 * static_cast<int>(c.expected.size()) + 2))
            << c.description;
    }
}

TEST_F(PluginTest, TimeAndNumbersAreWrittenAsHostRecords) {
    // The eight counts all differ, so a value taken from the wrong attribute shows up in the
    // comparison.
    const std::string path =
        WriteDocument("numbers.odt",
                      "<meta:editing-duration>PT1H2M3S</meta:editing-duration>"
                      "<meta:editing-cycles>12</meta:editing-cycles>"
                      "<meta:document-statistic meta:table-count=\"1\" meta:image-count=\"2\" "
                      "meta:object-count=\"3\" meta:page-count=\"4\" meta:paragraph-count=\"5\" "
                      "meta:word-count=\"250\" meta:character-count=\"7\" meta:cell-count=\"8\"/>");
    const std::u16string name = Wide(path);

    Buffer time(2049);
    EXPECT_EQ(plugin.get_value_w(name.c_str(), 17, 0, time.Data(), 2049, 0), ft_time);
    // PT1H2M3S becomes three 16-bit words, hours, minutes and seconds, which is 6 bytes; the check
    // below allows no write beyond them.
    const auto words = time.As<std::array<std::uint16_t, 3>>();
    EXPECT_EQ(words, (std::array<std::uint16_t, 3>{1, 2, 3}));
    EXPECT_TRUE(time.UntouchedFrom(6));

    Buffer cycles(2049);
    EXPECT_EQ(plugin.get_value_w(name.c_str(), 18, 0, cycles.Data(), 2049, 0), ft_numeric_32);
    EXPECT_EQ(cycles.As<std::int32_t>(), 12);
    EXPECT_TRUE(cycles.UntouchedFrom(4));

    // Indexed by unit number in the order of the catalogue's units text: unit 5 is Words, hence
    // 250.
    const std::int32_t statistics[] = {1, 2, 3, 4, 5, 250, 7, 8};
    for (int unit = 0; unit < 8; ++unit) {
        Buffer buffer(2049);
        EXPECT_EQ(plugin.get_value_w(name.c_str(), 19, unit, buffer.Data(), 2049, 0),
                  ft_numeric_32);
        EXPECT_EQ(buffer.As<std::int32_t>(), statistics[unit]) << "unit " << unit;
        EXPECT_TRUE(buffer.UntouchedFrom(4));
    }
    // A unit outside 0 to 7 still returns the numeric type, but no number is stored, so the return
    // value alone does not tell a host that the buffer was filled.
    for (int unit : {8, -1, 100}) {
        Buffer buffer(2049);
        EXPECT_EQ(plugin.get_value_w(name.c_str(), 19, unit, buffer.Data(), 2049, 0), ft_numeric_32)
            << "unit " << unit;
        EXPECT_TRUE(buffer.Untouched()) << "unit " << unit;
    }
}

TEST_F(PluginTest, DocumentWithoutNumbersYieldsZerosNotEmpty) {
    const std::u16string name = Wide(WriteDocument("zeros.odt", Title("Nothing else")));
    // Exactly the size of the record, 6 bytes here and 4 for the numbers below: the smallest
    // buffers that must be accepted. The guards show that nothing is written past them.
    Buffer time(6);
    EXPECT_EQ(plugin.get_value_w(name.c_str(), 17, 0, time.Data(), 6, 0), ft_time);
    EXPECT_EQ((time.As<std::array<std::uint16_t, 3>>()), (std::array<std::uint16_t, 3>{0, 0, 0}));
    EXPECT_TRUE(time.GuardsIntact());
    for (int field : {18, 19}) {
        Buffer buffer(4);
        EXPECT_EQ(plugin.get_value_w(name.c_str(), field, 3, buffer.Data(), 4, 0), ft_numeric_32);
        EXPECT_EQ(buffer.As<std::int32_t>(), 0);
        EXPECT_TRUE(buffer.GuardsIntact());
    }
}

TEST_F(PluginTest, TooSmallOrNullBuffersGetNothingButFileErrorsStillShow) {
    const std::string good =
        WriteDocument("small.odt", Title("Small") +
                                       "<meta:editing-duration>PT1H2M3S</meta:editing-duration>"
                                       "<meta:editing-cycles>12</meta:editing-cycles>"
                                       "<meta:document-statistic meta:page-count=\"3\"/>");
    const std::string bad = fixture::WriteTemp("small-bad.odt", "not an archive");
    struct Case {
        const char* description;
        int field;
        int maxlen;
        bool null_buffer;
    };
    // The sizes sit just below what each value needs: 2 bytes for a lone UTF-16 zero, 6 for the
    // time, 4 for a number. The null cases pass a generous 2049, so the pointer alone must cause
    // the refusal.
    const Case cases[] = {
        {"title, maxlen 1", 1, 1, false},      {"title, maxlen 0", 1, 0, false},
        {"title, maxlen -1", 1, -1, false},    {"title, null buffer", 1, 2049, true},
        {"time, maxlen 5", 17, 5, false},      {"time, null buffer", 17, 2049, true},
        {"cycles, maxlen 3", 18, 3, false},    {"cycles, null buffer", 18, 2049, true},
        {"statistic, maxlen 3", 19, 3, false}, {"statistic, null buffer", 19, 2049, true},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {good, bad}) {
            Buffer buffer(c.maxlen);
            void* target = c.null_buffer ? nullptr : buffer.Data();
            // The state of the file outranks the buffer: the unreadable one gives ft_fileerror
            // even when there is nowhere to write, and just the readable one gives ft_fieldempty.
            const int expected = path == good ? ft_fieldempty : ft_fileerror;
            EXPECT_EQ(plugin.get_value_w(Wide(path).c_str(), c.field, 3, target, c.maxlen, 0),
                      expected)
                << c.description << (path == good ? "" : ", unreadable file");
            EXPECT_TRUE(buffer.Untouched()) << c.description;
        }
    }
}

// But for the document text (test_text_field), which hosts search through
// either entry point.
TEST_F(PluginTest, NarrowRequestIsEmptyForTheFields) {
    std::string path = WriteDocument("narrow.odt", Title("Narrow"));
    for (int field : {1, 17, 19, 21, -1}) {
        for (int flags : {0, 1}) {
            Buffer buffer(2049);
            EXPECT_EQ(plugin.get_value(path.data(), field, 0, buffer.Data(), 2049, flags),
                      ft_fieldempty);
            EXPECT_TRUE(buffer.Untouched());
        }
    }
    EXPECT_EQ(plugin.get_value(nullptr, 1, 0, nullptr, 0, 0), ft_fieldempty);
}

TEST_F(PluginTest, NonAsciiPathReachesTheFile) {
    // "ré😀.odt": a two-byte form and a surrogate pair in the name.
    const std::string path = WriteDocument("r\xC3\xA9\xF0\x9F\x98\x80.odt", Title("Found"));
    const std::u16string name = Wide(fixture::TempDir()) + u"/r\u00e9\U0001F600.odt";
    Buffer buffer(2049);
    EXPECT_EQ(plugin.get_value_w(name.c_str(), 1, 0, buffer.Data(), 2049, 0), ft_stringw) << path;
    EXPECT_EQ(buffer.Text(), u"Found");
}

// The cache's rules for files that change are checked on LoadDocument; this
// is the same path through the entry point, so that nothing on the way keeps
// an answer of its own.
TEST_F(PluginTest, ValuesFollowTheFileOnDisk) {
    const std::string path = WriteDocument("follow.odt", Title("First"));
    const std::u16string name = Wide(path);
    // Asks for the title under the same name each time. On ft_fileerror the buffer must be
    // untouched and Text is not looked at.
    auto expect_title = [&](const char* Step, int Result, const std::u16string& Text) {
        Buffer buffer(2049);
        EXPECT_EQ(plugin.get_value_w(name.c_str(), 1, 0, buffer.Data(), 2049, 0), Result) << Step;
        if (Result == ft_fileerror) {
            EXPECT_TRUE(buffer.Untouched()) << Step;
        } else {
            EXPECT_EQ(buffer.Text(), Text) << Step;
            EXPECT_TRUE(buffer.GuardsIntact()) << Step;
        }
    };
    // This read has to come before the replacement: it gives the plugin an answer it could wrongly
    // hold on to.
    expect_title("first version", ft_stringw, u"First");
    const std::string replacement = WriteDocument("follow.new", Title("Second"));
    // Replacing an existing name: MoveFileEx on Windows, rename(2) on POSIX.
    std::filesystem::rename(std::filesystem::u8path(replacement), std::filesystem::u8path(path));
    expect_title("replaced by rename", ft_stringw, u"Second");
    // With the file gone, the last good title must not be served again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    expect_title("removed", ft_fileerror, u"");
}

}  // namespace
