// The "Document text" field as a host's text search reads it: blocks of one
// file through the loaded plugin, stepped as either host steps, beside the
// scanner's own body text (ExtractText), which is the reference. The text
// comes in the form the loaded plugin's catalogue declares, UTF-8 or UTF-16,
// and is compared byte for byte in that form.
#include <gtest/gtest.h>
#include <utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "document/read.h"
#include "file_calls.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"
#include "plugin_host.h"
#include "scan/scan.h"
#include "zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using host::Buffer;
using host::Wide;

constexpr int kHostMaxlen = 2049;  // what the Linux host passes

// The field's type in the loaded plugin's catalogue: ft_fulltext, its text
// in UTF-8, or ft_fulltextw, in UTF-16.
int TextType() {
    static const int type = [] {
        Buffer name(256), units(256);
        return host::Shared().get_supported_field(tesvarn::kDocumentText, name.Data(), units.Data(),
                                                  256);
    }();
    return type;
}

bool Wide16() {
    return TextType() == ft_fulltextw;
}

// Bytes of one unit of the form, and the bytes of text a block of maxlen
// holds at most, the terminator left out.
std::size_t Unit() {
    return Wide16() ? 2 : 1;
}
std::size_t Room(int Maxlen) {
    const auto bytes = static_cast<std::size_t>(std::max(Maxlen, 0));
    return bytes < Unit() ? 0 : (bytes / Unit() - 1) * Unit();
}

// UTF-16 text as the bytes of the field's form.
std::string InForm(const std::u16string& Text) {
    if (Wide16()) return std::string(reinterpret_cast<const char*>(Text.data()), 2 * Text.size());
    std::string bytes;
    utf8::utf16to8(Text.begin(), Text.end(), std::back_inserter(bytes));
    return bytes;
}

// The reference: the body text as ExtractText gives it (each entry followed
// by CR LF) over the document's content.xml part, in the field's form.
std::string ReferenceText(const std::string& Path) {
    std::string content;
    EXPECT_EQ(tesvarn::ReadDocumentPart(Path, "content.xml", content).status,
              tesvarn::MemberStatus::kOk)
        << Path;
    tesvarn::LoadXml(std::move(content));
    return InForm(tesvarn::Utf8ToUtf16(tesvarn::ExtractText()));
}

// The widest character of Text, in bytes of its form.
std::size_t Widest(const std::string& Text) {
    std::size_t widest = Unit();
    for (std::size_t i = 0; i < Text.size(); i += Unit()) {
        const auto byte = static_cast<unsigned char>(Text[i + Unit() - 1]);
        if (Wide16() && byte >= 0xD8 && byte <= 0xDB) widest = 4;
        if (!Wide16() && byte >= 0xC0)
            widest = std::max<std::size_t>(widest, byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2);
    }
    return widest;
}

enum class Stepping { kBlockLength, kMaxlenMinusOne };

struct Search {
    std::string text;   // the blocks joined, bytes of the form
    int last = 0;       // the result that ended it
    bool whole = true;  // every block terminated, within maxlen, of whole characters
};

// Whether a block is whole characters of its form: well-formed UTF-16 (no
// unpaired surrogate) or well-formed UTF-8.
bool WholeCharacters(const std::string& Block) {
    if (!Wide16()) return utf8::is_valid(Block.begin(), Block.end());
    std::u16string units(Block.size() / 2, u'\0');
    std::memcpy(units.data(), Block.data(), Block.size());
    std::string bytes;
    try {
        utf8::utf16to8(units.begin(), units.end(), std::back_inserter(bytes));
    } catch (const utf8::exception&) {
        return false;
    }
    return true;
}

// One block at Offset; its text appended to Into.
int AskBlock(const std::u16string& Name, long long Offset, int Maxlen, Search& Into) {
    const host::Plugin& plugin = host::Shared();
    Buffer buffer(Maxlen);
    const int result = plugin.get_value_w(Name.c_str(), tesvarn::kDocumentText,
                                          static_cast<int>(Offset), buffer.Data(), Maxlen, 0);
    if (result == TextType()) {
        const std::string block = Wide16() ? InForm(buffer.Text()) : buffer.Chars();
        if (!buffer.GuardsIntact() || block.empty() ||
            block.size() + Unit() > static_cast<std::size_t>(Maxlen) || !WholeCharacters(block))
            Into.whole = false;
        Into.text += block;
    } else if (!buffer.Untouched()) {
        Into.whole = false;
    }
    return result;
}

// The blocks of Name from offset 0 until the text ends, as a host reads them.
Search ReadAll(const std::u16string& Name, int Maxlen, Stepping Step) {
    Search search;
    long long offset = 0;
    for (int calls = 0; calls < 1'000'000; ++calls) {
        const std::size_t before = search.text.size();
        search.last = AskBlock(Name, offset, Maxlen, search);
        if (search.last != TextType()) break;
        offset += Step == Stepping::kBlockLength
                      ? static_cast<long long>(search.text.size() - before)
                      : Maxlen - 1;
    }
    return search;
}

std::string Paragraphs(const std::vector<std::string>& Texts) {
    std::string body;
    for (const std::string& text : Texts) body += "<text:p>" + text + "</text:p>";
    return "<office:document-content><office:body><office:text>" + body +
           "</office:text></office:body></office:document-content>";
}

std::string WriteOdt(const std::string& Name, const std::string& Content, bool WithMeta = true) {
    std::vector<fixture::ZipEntry> entries = {{"content.xml", Content}};
    if (WithMeta) entries.push_back({"meta.xml", fixture::MetaXml("<dc:title>T</dc:title>")});
    return fixture::WriteTemp(Name, fixture::BuildZip(entries));
}

// Text in which characters of two, three and four UTF-8 bytes (the last a
// surrogate pair in UTF-16) fall at every position against any block size:
// runs of 0, 1, 2... ASCII letters between them.
std::string WideCharactersAtEveryEdge() {
    std::string text;
    for (int run = 0; run < 40; ++run) {
        text += "\xF0\x9F\x98\x80";  // U+1F600
        text += std::string(static_cast<std::size_t>(run % 7), 'a');
        if (run % 5 == 0) text += "\xC3\xA9";      // U+00E9
        if (run % 3 == 0) text += "\xE2\x82\xAC";  // U+20AC
        text += std::string(static_cast<std::size_t>(run % 4), 'b');
    }
    return text;
}

class TextField : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host::Shared().error, ""); }
};

TEST_F(TextField, IsTheLastFieldOfTheCatalogue) {
    const host::Plugin& plugin = host::Shared();
    Buffer name(256), units(256);
    // The Linux host's Find Files matches only the UTF-8 type; the Windows
    // host reads the UTF-16 one.
#ifdef _WIN32
    EXPECT_EQ(plugin.get_supported_field(20, name.Data(), units.Data(), 256), ft_fulltextw);
#else
    EXPECT_EQ(plugin.get_supported_field(20, name.Data(), units.Data(), 256), ft_fulltext);
#endif
    EXPECT_EQ(name.Chars(), "Document text");
    EXPECT_EQ(units.Chars(), "");
    EXPECT_EQ(plugin.get_supported_field(21, name.Data(), units.Data(), 256), ft_nomorefields);
}

// Every byte of the text once, in order, under both steppings and at block
// sizes that cut the text everywhere.
TEST_F(TextField, BothSteppingsDeliverTheWholeTextOnce) {
    struct Case {
        const char* description;
        std::string path;
        std::vector<int> maxlens;
    };
    const std::string long_text = std::string(3000, 'x') + "\xE2\x82\xAC" + std::string(5000, 'y');
    const std::string flat_dir = std::string(TESVARN_TEST_DATA) + "/flat/";
    const Case cases[] = {
        {"paragraphs",
         WriteOdt("paragraphs.odt", Paragraphs({"First", "", "Third &amp; last"})),
         {kHostMaxlen, 2, 3, 4, 5, 7}},
        {"multi-byte characters and surrogate pairs at every block edge",
         WriteOdt("wide.odt",
                  Paragraphs({WideCharactersAtEveryEdge(), WideCharactersAtEveryEdge()})),
         {kHostMaxlen, 5, 6, 7, 8, 9, 10, 11, 12, 13, 64, 65}},
        {"paragraphs longer than a block",
         WriteOdt("long.odt", Paragraphs({long_text, long_text})),
         {kHostMaxlen, 2048, 1001}},
        {"no meta.xml",
         WriteOdt("no-meta.odt", Paragraphs({"Only content"}), false),
         {kHostMaxlen}},
        {"flat text document", flat_dir + "office.fodt", {kHostMaxlen, 33}},
        {"flat drawing", flat_dir + "office.fodg", {kHostMaxlen}},
        {"spreadsheet", flat_dir + "office.ods", {kHostMaxlen, 33}},
        {"presentation", flat_dir + "office.odp", {kHostMaxlen}},
    };
    for (const Case& c : cases) {
        const std::string expected = ReferenceText(c.path);
        ASSERT_FALSE(expected.empty()) << c.description;
        for (const int maxlen : c.maxlens) {
            for (const Stepping step : {Stepping::kBlockLength, Stepping::kMaxlenMinusOne}) {
                SCOPED_TRACE(std::string(c.description) + ", maxlen " + std::to_string(maxlen) +
                             (step == Stepping::kBlockLength ? ", by block" : ", by maxlen - 1"));
                if (Room(maxlen) < Widest(expected)) continue;  // a character never fits
                const Search search = ReadAll(Wide(c.path), maxlen, step);
                EXPECT_EQ(search.last, ft_fieldempty);
                EXPECT_TRUE(search.whole);
                EXPECT_TRUE(search.text == expected)
                    << search.text.size() << " bytes against " << expected.size();
            }
        }
    }
}

// The real documents: the text of each, byte for byte, under both steppings.
TEST_F(TextField, TheCorpusUnderBothSteppings) {
    const fs::path corpus = fs::path(TESVARN_TEST_DATA) / "corpus";
    int documents = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || extension == ".md" || extension == ".json") continue;
        const std::string path = entry.path().string();
        std::string content;
        const bool readable = tesvarn::ReadDocumentPart(path, "content.xml", content).status ==
                              tesvarn::MemberStatus::kOk;
        for (const Stepping step : {Stepping::kBlockLength, Stepping::kMaxlenMinusOne}) {
            const Search search = ReadAll(Wide(path), kHostMaxlen, step);
            EXPECT_TRUE(search.whole) << path;
            if (!readable) {
                EXPECT_EQ(search.last, ft_fileerror) << path;
                continue;
            }
            EXPECT_EQ(search.last, ft_fieldempty) << path;
            EXPECT_TRUE(search.text == ReferenceText(path)) << path;
        }
        ++documents;
    }
    EXPECT_GT(documents, 0);
}

// Anything but the next block is a position: out of order, backwards, odd
// (in UTF-16 rounded down), inside a character (from the character's
// start), past the end.
TEST_F(TextField, OtherOffsetsArePositions) {
    const std::string path = WriteOdt(
        "positions.odt", Paragraphs({std::string(1500, 'p'), WideCharactersAtEveryEdge()}));
    const std::string expected = ReferenceText(path);
    // The first U+1F600: four bytes in either form.
    const std::size_t wide = expected.find(Wide16() ? "\x3D\xD8" : "\xF0");
    ASSERT_NE(wide, std::string::npos);
    const int maxlen = 41;
    struct Case {
        const char* description;
        long long offset;
        long long begin;  // the byte where the block begins; -1: ft_fieldempty
    };
    const auto end = static_cast<long long>(expected.size());
    const auto rounded = [](long long Offset) {
        return Offset - Offset % static_cast<long long>(Unit());
    };
    const auto at_wide = static_cast<long long>(wide);
    const Case cases[] = {
        {"far ahead", 1000, 1000},
        {"back to the start", 0, 0},
        {"ahead again, odd", 301, rounded(301)},
        {"backwards by more than a block", 100, 100},
        {"on a character's last byte: from its start", at_wide + 3, at_wide},
        {"inside it, before the last offset: from its start", at_wide + 2, at_wide},
        {"at the end", end, -1},
        {"past the end", end + 1000, -1},
        {"the start once more", 0, 0},
    };
    for (const Case& c : cases) {
        Search search;
        const int result = AskBlock(Wide(path), c.offset, maxlen, search);
        EXPECT_EQ(result, c.begin < 0 ? ft_fieldempty : TextType()) << c.description;
        EXPECT_TRUE(search.whole) << c.description;
        if (c.begin >= 0) {
            // As much as fits, less at most the bytes of one character
            // that would not fit whole.
            const std::string from = expected.substr(static_cast<std::size_t>(c.begin));
            EXPECT_GE(search.text.size() + 3, Room(maxlen)) << c.description;
            EXPECT_TRUE(from.compare(0, search.text.size(), search.text) == 0) << c.description;
        }
    }
}

// Between two blocks: -1, another file's metadata, another file's text.
// Each case reads two blocks around the event; the second must be the
// reference text at the host's next offset.
TEST_F(TextField, WhatComesBetweenTwoBlocks) {
    const std::string words = Paragraphs({std::string(3000, 'a'), std::string(3000, 'b')});
    const std::string other = WriteOdt("between-other.odt", Paragraphs({"Other text"}));
    struct Case {
        const char* description;
        int event;       // 0: -1, 1: another file's title, 2: another file's text
        bool by_maxlen;  // the next offset maxlen - 1 bytes on, not the block's length
    };
    const Case cases[] = {
        {"-1 ends the stream; the next offset is a position", 0, false},
        {"another file's metadata", 1, false},
        {"another file's metadata, stepping by maxlen - 1", 1, true},
        {"another file's text", 2, false},
        {"another file's text, stepping by maxlen - 1", 2, true},
    };
    const host::Plugin& plugin = host::Shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = WriteOdt("between.odt", words);
        const std::u16string name = Wide(path);
        Search first;
        ASSERT_EQ(AskBlock(name, 0, kHostMaxlen, first), TextType());
        const auto next = c.by_maxlen ? kHostMaxlen - 1 : static_cast<long long>(first.text.size());
        const std::string expected = ReferenceText(path);
        if (c.event == 0) {
            Buffer buffer(kHostMaxlen);
            EXPECT_EQ(plugin.get_value_w(name.c_str(), tesvarn::kDocumentText, -1, buffer.Data(),
                                         kHostMaxlen, 0),
                      ft_fieldempty);
            EXPECT_TRUE(buffer.Untouched());
        } else if (c.event == 1) {
            Buffer title(kHostMaxlen);
            EXPECT_EQ(plugin.get_value_w(Wide(other).c_str(), 1, 0, title.Data(), kHostMaxlen, 0),
                      ft_stringw);
            EXPECT_EQ(title.Text(), u"T");
        } else {
            Search elsewhere;
            EXPECT_EQ(AskBlock(Wide(other), 0, kHostMaxlen, elsewhere), TextType());
            EXPECT_EQ(elsewhere.text, InForm(u"Other text\r\n"));
        }
        Search second;
        ASSERT_EQ(AskBlock(name, next, kHostMaxlen, second), TextType());
        EXPECT_EQ(second.text.size(), Room(kHostMaxlen));
        EXPECT_TRUE(second.text == expected.substr(first.text.size(), second.text.size()));
        // And the stream did not disturb the metadata cache.
        Buffer title(kHostMaxlen);
        EXPECT_EQ(plugin.get_value_w(name.c_str(), 1, 0, title.Data(), kHostMaxlen, 0), ft_stringw);
        EXPECT_EQ(title.Text(), u"T");
    }
}

// A file rewritten between two blocks: the search goes on in the text of one
// file as it was, then, from where it stands, in the new one; never a block
// of anything else. A new search reads the new text only. The texts are
// larger than one read step, so that the stream meets the change.
TEST_F(TextField, AFileChangedBetweenTwoBlocks) {
    const std::string old_content =
        Paragraphs(std::vector<std::string>(6000, std::string(100, 'o')));
    const std::string new_content =
        Paragraphs(std::vector<std::string>(4000, std::string(99, 'n') + "\xC3\xA9"));
    for (const Stepping step : {Stepping::kBlockLength, Stepping::kMaxlenMinusOne}) {
        const std::string path = WriteOdt("changed.odt", old_content);
        const std::u16string name = Wide(path);
        const std::string old_text = ReferenceText(path);
        Search search;
        ASSERT_EQ(AskBlock(name, 0, kHostMaxlen, search), TextType());
        fixture::WriteTemp("changed.odt", fixture::BuildZip({{"content.xml", new_content}}));
        const std::string new_text = ReferenceText(path);
        long long offset = static_cast<long long>(search.text.size());
        for (int calls = 0; calls < 1'000'000; ++calls) {
            const std::size_t before = search.text.size();
            search.last =
                AskBlock(name, step == Stepping::kBlockLength ? offset : 2048 * (calls + 1),
                         kHostMaxlen, search);
            if (search.last != TextType()) break;
            offset += static_cast<long long>(search.text.size() - before);
        }
        EXPECT_EQ(search.last, ft_fieldempty);
        EXPECT_TRUE(search.whole);
        const std::size_t cut = search.text.find('n');
        ASSERT_NE(cut, std::string::npos) << "the new text never came";
        EXPECT_GE(cut, Room(kHostMaxlen));
        EXPECT_TRUE(search.text.substr(0, cut) == old_text.substr(0, cut));
        EXPECT_TRUE(cut < new_text.size() && search.text.substr(cut) == new_text.substr(cut));
        EXPECT_TRUE(ReadAll(name, kHostMaxlen, step).text == new_text);
    }
}

// A word in the first paragraph of a large document is found after reading
// as little as that block needs: a few windows of the file, where the whole
// text takes hundreds.
TEST_F(TextField, TheFirstBlockOfALargeDocumentReadsLittle) {
    // Text that deflate cannot shrink much, 50 MB of it.
    std::vector<std::string> paragraphs;
    std::uint32_t state = 12345;
    std::size_t size = 0;
    while (size < 50u << 20) {
        std::string text(200, ' ');
        for (char& letter : text) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            letter = static_cast<char>('a' + state % 26);
        }
        size += text.size() + 17;
        paragraphs.push_back(std::move(text));
    }
    const std::string path = WriteOdt("large.odt", Paragraphs(paragraphs));
    paragraphs.clear();
    const std::uint64_t before = file_calls::Reads();
    Search first;
    ASSERT_EQ(AskBlock(Wide(path), 0, kHostMaxlen, first), TextType());
    const std::uint64_t first_reads = file_calls::Reads() - before;
    Buffer buffer(kHostMaxlen);
    EXPECT_EQ(host::Shared().get_value_w(Wide(path).c_str(), tesvarn::kDocumentText, -1,
                                         buffer.Data(), kHostMaxlen, 0),
              ft_fieldempty);
    const std::uint64_t all_before = file_calls::Reads();
    ReadAll(Wide(path), kHostMaxlen, Stepping::kBlockLength);
    const std::uint64_t all_reads = file_calls::Reads() - all_before;
    std::printf("[ reads    ] first block %llu, whole text %llu\n",
                static_cast<unsigned long long>(first_reads),
                static_cast<unsigned long long>(all_reads));
#ifndef _WIN32  // there the loaded plugin's reads are not counted here
    // 512 KiB inflated need at most 512 KiB of deflated data: eight windows
    // of 64 KiB, and the archive's tail.
    EXPECT_LE(first_reads, 9u);
    EXPECT_GT(all_reads, 100u);
#endif
}

// Hosts search from several threads: one stream serves them in turn, each
// thread's blocks read from its own file, and every thread gets its text.
TEST_F(TextField, SearchesFromSeveralThreadsEachGetTheirText) {
    constexpr std::size_t kThreads = 4;
    std::vector<std::string> paths;
    std::vector<std::string> expected;
    for (std::size_t t = 0; t < kThreads; ++t) {
        const std::string letter(1, static_cast<char>('a' + t));
        paths.push_back(
            WriteOdt("thread-" + letter + ".odt",
                     Paragraphs(std::vector<std::string>(40, std::string(150, letter[0])))));
        expected.push_back(ReferenceText(paths.back()));
    }
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const Stepping step =
                    round % 2 ? Stepping::kMaxlenMinusOne : Stepping::kBlockLength;
                const Search search = ReadAll(Wide(paths[t]), 257, step);
                if (!search.whole || search.last != ft_fieldempty || search.text != expected[t])
                    ++wrong[t];
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(TextField, EmptyUnreadableAndShortBuffers) {
    const std::u16string empty = Wide(WriteOdt("empty.odt", Paragraphs({})));
    const std::u16string text = Wide(WriteOdt("short.odt", Paragraphs({"Short"})));
    const std::u16string plain = Wide(fixture::WriteTemp("plain.odt", "not a document"));
    const std::u16string no_content = Wide(fixture::WriteTemp(
        "no-content.odt", fixture::BuildZip({{"meta.xml", fixture::MetaXml("")}})));
    struct Case {
        const char* description;
        const std::u16string* name;
        int offset;
        int maxlen;
        int result;
    };
    const Case cases[] = {
        {"a document without paragraphs", &empty, 0, kHostMaxlen, ft_fieldempty},
        {"not a document", &plain, 0, kHostMaxlen, ft_fileerror},
        {"no content.xml", &no_content, 0, kHostMaxlen, ft_fileerror},
        {"maxlen 1", &text, 0, 1, ft_fieldempty},
        {"no room for a unit and the terminator", &text, 0, static_cast<int>(2 * Unit() - 1),
         ft_fieldempty},
        {"negative offset", &text, -2, kHostMaxlen, ft_fieldempty},
        {"-1 for a file without a stream", &plain, -1, kHostMaxlen, ft_fieldempty},
    };
    for (const Case& c : cases) {
        Search search;
        EXPECT_EQ(AskBlock(*c.name, c.offset, c.maxlen, search), c.result) << c.description;
        EXPECT_TRUE(search.whole) << c.description;
    }
    Search smallest;
    EXPECT_EQ(AskBlock(text, 0, static_cast<int>(2 * Unit()), smallest), TextType());
    EXPECT_EQ(smallest.text, InForm(u"S"));
    const host::Plugin& plugin = host::Shared();
    EXPECT_EQ(plugin.get_value_w(text.c_str(), tesvarn::kDocumentText, 0, nullptr, kHostMaxlen, 0),
              ft_fieldempty);
}

// The narrow entry point answers the text as the wide one does.
TEST_F(TextField, ContentGetValueAnswersItToo) {
    const std::string path = WriteOdt("narrow.odt", Paragraphs({"Narrow", "name"}));
    Buffer buffer(kHostMaxlen);
    std::string name = path;
    EXPECT_EQ(host::Shared().get_value(name.data(), tesvarn::kDocumentText, 0, buffer.Data(),
                                       kHostMaxlen, 0),
              TextType());
    EXPECT_EQ(Wide16() ? InForm(buffer.Text()) : buffer.Chars(), InForm(u"Narrow\r\nname\r\n"));
    EXPECT_EQ(host::Shared().get_value(name.data(), 1, 0, buffer.Data(), kHostMaxlen, 0),
              ft_fieldempty);
}

}  // namespace
