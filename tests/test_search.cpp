#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {
namespace {

using namespace std::string_literals;

struct PosCase {
    const char* Description;
    std::string Pattern;
    std::string Text;
    Position Start;
    Position Expected;
};

TEST(Search, Pos) {
    const std::vector<PosCase> Cases = {
        {"first occurrence", "b", "abcb", 1, 2},
        {"at the start", "ab", "abab", 1, 1},
        {"absent", "x", "abc", 1, 0},
        {"pattern longer than text", "abcd", "abc", 1, 0},
        {"empty pattern", "", "abc", 1, 0},
        {"empty text", "a", "", 1, 0},
    };
    for (const auto& C : Cases) EXPECT_EQ(Pos(C.Pattern, C.Text), C.Expected) << C.Description;
}

TEST(Search, PosFrom) {
    const std::vector<PosCase> Cases = {
        {"from 3 skips the first match", "ab", "xabab", 3, 4},
        {"from 5 the pattern no longer fits", "ab", "xabab", 5, 0},
        {"match at start position", "ab", "xabab", 2, 2},
        {"last byte", "b", "xabab", 5, 5},
        {"start past the end", "b", "xabab", 6, 0},
        {"empty pattern matches at start", "", "abc", 2, 2},
        {"empty pattern just past the end", "", "abc", 4, 4},
        {"empty pattern further out", "", "abc", 5, 0},
        {"absent", "z", "xabab", 1, 0},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PosFrom(C.Pattern, C.Text, C.Start), C.Expected) << C.Description;
}

TEST(Search, PosOfEither) {
    struct Case {
        const char* Description;
        std::string Pattern1, Pattern2, Text;
        Position Start, Expected;
    };
    const std::vector<Case> Cases = {
        {"second pattern earlier", "b", "a", "xabab", 1, 2},
        {"first pattern earlier", "a", "b", "xabab", 1, 2},
        {"from a later start", "ab", "ba", "xabab", 3, 3},
        {"second pattern only", "zz", "b", "xab", 1, 3},
        {"pattern reaching past the end", "bx", "zz", "xab", 1, 0},
        {"neither", "y", "z", "xab", 1, 0},
        {"start past the end", "b", "a", "ab", 3, 0},
        {"empty pattern at start", "", "b", "ab", 2, 2},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PosOfEither(C.Pattern1, C.Pattern2, C.Text, C.Start), C.Expected)
            << C.Description;
}

TEST(Search, FindIsZeroBased) {
    EXPECT_EQ(detail::Find("abcabc", "c"), 2u);
    EXPECT_EQ(detail::Find("abcabc", "c", 3), 5u);
    EXPECT_EQ(detail::Find("abcabc", "bc", 2), 4u);
    EXPECT_EQ(detail::Find("abc", "", 3), 3u);
    EXPECT_EQ(detail::Find("abc", "", 4), detail::npos);
    EXPECT_EQ(detail::Find("abc", "c", 7), detail::npos);
    EXPECT_EQ(detail::Find("", "a"), detail::npos);
    EXPECT_EQ(detail::Find("a\0b"s, "\0b"s), 1u);
}

std::size_t FindNaive(std::string_view Text, std::string_view Pattern, std::size_t From) {
    for (std::size_t At = From; At + Pattern.size() <= Text.size(); ++At)
        if (Text.compare(At, Pattern.size(), Pattern) == 0) return At;
    return detail::npos;
}

// Texts that make a quadratic search compare almost the whole pattern at
// every position; the answers must still be exact.
TEST(Search, FindAgreesWithNaiveSearchOnAdversarialTexts) {
    const std::string Pattern = "<" + std::string(30, 'a') + ">";
    const std::string AlmostPattern = Pattern.substr(0, Pattern.size() - 1);
    struct Case {
        const char* Description;
        std::string Text;
        std::string Pattern;
    };
    const std::vector<Case> Cases = {
        {"run of the first byte", std::string(20000, '<'), Pattern},
        {"run of the first byte, then the match", std::string(20000, '<') + Pattern, Pattern},
        {"run of the last byte", std::string(20000, '>'), Pattern},
        {"run of the last byte, then the match", std::string(20000, '>') + Pattern, Pattern},
        {"run of a one-byte pattern's neighbours", std::string(20000, 'a') + "b", "b"},
        {"repeated pattern less its last byte",
         [&] {
             std::string Text;
             while (Text.size() < 20000) Text += AlmostPattern;
             return Text;
         }(),
         Pattern},
        {"repeated pattern less its last byte, then the match",
         [&] {
             std::string Text;
             while (Text.size() < 20000) Text += AlmostPattern;
             return Text + Pattern;
         }(),
         Pattern},
        {"periodic pattern in a periodic text", std::string(20000, 'a') + "b",
         std::string(40, 'a') + "b"},
    };
    for (const auto& C : Cases)
        for (std::size_t From : {std::size_t{0}, std::size_t{1}, C.Text.size() / 2, C.Text.size()})
            EXPECT_EQ(detail::Find(C.Text, C.Pattern, From), FindNaive(C.Text, C.Pattern, From))
                << C.Description << ", from " << From;
}

// A match at any distance behind a run of the pattern's first byte.
TEST(Search, FindSeesMatchesAtEveryOffset) {
    const std::string Pattern = "<meta:user-defined ";
    for (std::size_t Offset = 0; Offset < 8000; Offset += 1) {
        const std::string Text = std::string(Offset, '<') + Pattern + "<";
        ASSERT_EQ(detail::Find(Text, Pattern), Offset);
        ASSERT_EQ(detail::Find(Text, Pattern, Offset), Offset);
        ASSERT_EQ(detail::Find(Text, Pattern, Offset + 1), detail::npos);
    }
}

struct CopyCase {
    const char* Description;
    std::string Text;
    std::string Pattern;
    std::string Expected;
};

TEST(Search, CopyAfter) {
    const std::vector<CopyCase> Cases = {
        {"absent: unchanged", "abc", "x", "abc"},
        {"at the start", "abc", "a", "bc"},
        {"at the end", "abc", "c", ""},
        {"first of several", "a=b=c", "=", "b=c"},
        {"empty pattern: unchanged", "abc", "", "abc"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CopyAfter(C.Text, C.Pattern), C.Expected) << C.Description;
}

TEST(Search, CopyBefore) {
    const std::vector<CopyCase> Cases = {
        {"at the start", "abc", "a", ""},
        {"absent: unchanged", "abc", "x", "abc"},
        {"first of several", "a=b=c", "=", "a"},
        {"empty pattern: unchanged", "abc", "", "abc"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CopyBefore(C.Text, C.Pattern), C.Expected) << C.Description;
}

TEST(Search, CopyBetween) {
    struct Case {
        const char* Description;
        std::string Text;
        char Open, Close;
        std::string Expected;
    };
    const std::vector<Case> Cases = {
        {"first quoted value", "a\"b\"c", '"', '"', "b"},
        {"unclosed quote", "a\"b", '"', '"', ""},
        {"adjacent quotes", "a\"\"", '"', '"', ""},
        {"no open", "abc", '"', '"', ""},
        {"different delimiters", "x>text<y", '>', '<', "text"},
        {"close before open is not used", "<a>b<c", '>', '<', "b"},
        {"only the first pair", "'1' '2'", '\'', '\'', "1"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CopyBetween(C.Text, C.Open, C.Close), C.Expected) << C.Description;
}

struct ReplaceCase {
    const char* Description;
    std::string Text;
    std::string Pattern;
    std::string Replacement;
    std::string Expected;
};

TEST(Search, ReplaceFirst) {
    const std::vector<ReplaceCase> Cases = {
        {"date separator", "2020-01-02T03:04", "T", " ", "2020-01-02 03:04"},
        {"only the first", "aXbXc", "X", "--", "a--bXc"},
        {"absent", "abc", "x", "y", "abc"},
        {"empty pattern", "abc", "", "y", "abc"},
        {"to nothing", "abc", "b", "", "ac"},
    };
    for (const auto& C : Cases) {
        std::string Text = C.Text;
        ReplaceFirst(Text, C.Pattern, C.Replacement);
        EXPECT_EQ(Text, C.Expected) << C.Description;
    }
}

TEST(Search, ReplaceAll) {
    const std::vector<ReplaceCase> Cases = {
        {"line breaks", "a<br/>b<br/><br/>", "<br/>", "\r\n", "a\r\nb\r\n\r\n"},
        {"longer replacement", "a.b.c", ".", "<->", "a<->b<->c"},
        {"adjacent matches", "aaaa", "aa", "b", "bb"},
        {"whole text", "xy", "xy", "", ""},
        {"absent", "abc", "x", "y", "abc"},
        {"empty pattern", "abc", "", "y", "abc"},
        {"empty text", "", "a", "b", ""},
    };
    for (const auto& C : Cases) {
        std::string Text = C.Text;
        ReplaceAll(Text, C.Pattern, C.Replacement);
        EXPECT_EQ(Text, C.Expected) << C.Description;
    }
}

TEST(Search, ReplaceNoCase) {
    const std::vector<ReplaceCase> FirstCases = {
        {"match in another case", "Hello WORLD world", "world", "Earth", "Hello Earth world"},
        {"pattern in capitals", "a-Line-b", "LINE", "x", "a-x-b"},
        {"non-letters compare exactly", "A[b]", "[B]", "!", "A!"},
        {"absent", "abc", "D", "x", "abc"},
    };
    for (const auto& C : FirstCases) {
        std::string Text = C.Text;
        ReplaceFirstNoCase(Text, C.Pattern, C.Replacement);
        EXPECT_EQ(Text, C.Expected) << C.Description;
    }
    const std::vector<ReplaceCase> AllCases = {
        {"every case form", "Hello WORLD world WoRlD!", "world", "X", "Hello X X X!"},
        {"replacement kept as given", "aBa", "b", "Cc", "aCca"},
        {"longer replacement", "xAxa", "a", "<A>", "x<A>x<A>"},
        {"empty pattern", "abc", "", "y", "abc"},
    };
    for (const auto& C : AllCases) {
        std::string Text = C.Text;
        ReplaceAllNoCase(Text, C.Pattern, C.Replacement);
        EXPECT_EQ(Text, C.Expected) << C.Description;
    }
}

TEST(Search, ReplaceByTable) {
    constexpr ReplacePair Entities[] = {
        {"&quot;", "\""}, {"&amp;", "&"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"},
    };
    EXPECT_EQ(ReplaceByTable("&amp;amp;", Entities), "&amp;");
    EXPECT_EQ(ReplaceByTable("&lt&gt;", Entities), "&lt>");
    EXPECT_EQ(ReplaceByTable("x &quot;&apos;&lt;&gt;&amp; y", Entities), "x \"'<>& y");
    EXPECT_EQ(ReplaceByTable("&am", Entities), "&am");
    EXPECT_EQ(ReplaceByTable("", Entities), "");

    constexpr ReplacePair Overlapping[] = {{"ab", "1"}, {"a", "2"}, {"b", "ab"}};
    EXPECT_EQ(ReplaceByTable("aabb", Overlapping), "21ab") << "earlier pair wins, no rescan";
}

TEST(Search, StripTags) {
    const std::vector<CopyCase> Cases = {
        {"one span", "a<b>c", "", "ac"},
        {"unclosed <", "a<b", "", "a<b"},
        {"lone >", "x>y", "", "x>y"},
        {"nested <", "<<a>b>", "", "b>"},
        {"unclosed after a span", "<p>x<y", "", "x<y"},
        {"several spans", "<p>one</p><p>two</p>", "", "onetwo"},
        {"empty span", "a<>b", "", "ab"},
        {"nothing", "", "", ""},
    };
    for (const auto& C : Cases) EXPECT_EQ(StripTags(C.Text), C.Expected) << C.Description;
}

TEST(Search, CopyUntil) {
    struct Case {
        const char* Description;
        std::string Text;
        Position Start;
        std::string Pattern, Expected;
    };
    const std::vector<Case> Cases = {
        {"up to the pattern", "abcdef", 2, "e", "bcd"},
        {"pattern at start", "abcdef", 2, "b", ""},
        {"pattern only before start", "abcdef", 3, "b", ""},
        {"absent", "abcdef", 1, "x", ""},
        {"multi-byte pattern", "key=\"v\" x", 5, "\" ", "\"v"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(CopyUntil(C.Text, C.Start, C.Pattern), C.Expected) << C.Description;
}

TEST(Search, RightPartAndMinInt) {
    EXPECT_EQ(RightPart("abc", 2), "bc");
    EXPECT_EQ(RightPart("abc", 3), "abc");
    EXPECT_EQ(RightPart("abc", 10), "abc");
    EXPECT_EQ(RightPart("abc", 0), "");
    EXPECT_EQ(RightPart("abc", -1), "");

    EXPECT_EQ(MinInt(3, -4), -4);
    EXPECT_EQ(MinInt(INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(MinInt(5, 5), 5);
}

TEST(Search, DecodeBase64) {
    const std::vector<CopyCase> Cases = {
        {"full group", "TWFu", "", "Man"},
        {"pad in the fourth place", "TWE=", "", "Ma"},
        {"pad in the third place", "TQ==", "", "M"},
        {"unfinished group", "TWF", "", ""},
        {"other bytes skipped", "TW\nFu TW\tFu", "", "ManMan"},
        {"all after a pad ignored", "TWE=TWFu", "", "Ma"},
        {"pad too early", "T=Fu", "", ""},
        {"whole alphabet", "+/+/", "", "\xfb\xff\xbf"},
        {"empty", "", "", ""},
    };
    for (const auto& C : Cases) EXPECT_EQ(DecodeBase64(C.Text), C.Expected) << C.Description;
}

TEST(Search, TextToInt) {
    struct Case {
        const char* Description;
        std::string Text;
        std::int32_t Expected;
    };
    const std::vector<Case> Cases = {
        {"decimal", "42", 42},
        {"leading spaces and tabs", " \t 42", 42},
        {"plus sign", "+7", 7},
        {"minus sign", "-7", -7},
        {"dollar hex", "$1F", 31},
        {"x hex, lower digits", "xff", 255},
        {"X hex", "X10", 16},
        {"0x hex", "0x10", 16},
        {"0X hex", "0X1a", 26},
        {"signed hex", "-0x10", -16},
        {"binary", "%101", 5},
        {"octal", "&17", 15},
        {"zero", "0", 0},
        {"zero byte ends the text", "12\0junk"s, 12},
        {"largest", "2147483647", 2147483647},
        {"smallest", "-2147483648", INT32_MIN},
        {"smallest in hex", "-$80000000", INT32_MIN},
        {"just too large", "2147483648", 0},
        {"2^32 + 1 is not 1", "4294967297", 0},
        {"32-bit pattern is not -1", "$FFFFFFFF", 0},
        {"beyond 64 bits", "99999999999999999999999", 0},
        {"just too small", "-2147483649", 0},
        {"empty", "", 0},
        {"only spaces", "  ", 0},
        {"only a sign", "-", 0},
        {"only a prefix", "$", 0},
        {"only 0x", "0x", 0},
        {"trailing space", "42 ", 0},
        {"space after sign", "- 1", 0},
        {"two signs", "+-1", 0},
        {"hex digit in decimal", "1e3", 0},
        {"binary digit out of base", "%102", 0},
        {"octal digit out of base", "&8", 0},
        {"starts with zero byte",
         "\0"s
         "5",
         0},
        {"word", "abc", 0},
    };
    for (const auto& C : Cases) EXPECT_EQ(TextToInt(C.Text), C.Expected) << C.Description;

    EXPECT_EQ(TextToInt("abc", 7), 7);
    EXPECT_EQ(TextToInt("0", 7), 0);
    EXPECT_EQ(TextToInt(std::string(254, '0') + "1"), 1) << "255 bytes";
    EXPECT_EQ(TextToInt(std::string(255, '0') + "1", 7), 7) << "256 bytes";
}

// The literal rule: delete the first span, start again from the beginning.
std::string StripTagsNaive(std::string Text) {
    for (;;) {
        const std::size_t Lt = Text.find('<');
        if (Lt == std::string::npos) return Text;
        const std::size_t Gt = Text.find('>', Lt + 1);
        if (Gt == std::string::npos) return Text;
        Text.erase(Lt, Gt - Lt + 1);
    }
}

std::string ReplaceAllNaive(std::string Text, const std::string& Pattern,
                            const std::string& Replacement) {
    for (std::size_t P = Text.find(Pattern); P != std::string::npos; P = Text.find(Pattern))
        Text.replace(P, Pattern.size(), Replacement);
    return Text;
}

std::string RandomMarkup(std::size_t Size, unsigned Seed) {
    static const std::string Pieces[] = {"<", ">", "a", "bc", " ", "<br/>", "&amp;", "\n"};
    std::mt19937 Random(Seed);
    std::uniform_int_distribution<std::size_t> Pick(0, std::size(Pieces) - 1);
    std::string Text;
    while (Text.size() < Size) Text += Pieces[Pick(Random)];
    return Text;
}

TEST(Search, LargeTextsMatchTheRestartingRules) {
    for (unsigned Seed = 1; Seed <= 3; ++Seed) {
        const std::string Text = RandomMarkup(60000, Seed);
        EXPECT_EQ(StripTags(Text), StripTagsNaive(Text)) << "seed " << Seed;

        std::string Replaced = Text;
        ReplaceAll(Replaced, "<br/>", "\r\n");
        EXPECT_EQ(Replaced, ReplaceAllNaive(Text, "<br/>", "\r\n")) << "seed " << Seed;

        std::string Grown = Text;
        ReplaceAll(Grown, "bc", "<b-c>");
        EXPECT_EQ(Grown, ReplaceAllNaive(Text, "bc", "<b-c>")) << "seed " << Seed;
    }
}

}  // namespace
}  // namespace tesvarn
