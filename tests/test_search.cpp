/*
 * Checks the text helpers behind the scanner: searching, cutting, replacing, tag stripping, base64
 * and number parsing. Most tests walk a table of cases and print the case's description on
 * failure. The public search functions count positions from 1 and return 0 for no match, while
 * detail::Find counts from 0 and returns npos. Where an answer is hard to list by hand, on long or
 * random texts, a slow and obvious version of the same rule computes the expected value. Those
 * naive versions must therefore stay simple and independent of the code they check.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/internal.h"
#include "scan/scan.h"

namespace tesvarn {
namespace {

using namespace std::string_literals;

// Positions are one-based and an expected 0 means not found. The start column matters to PosFrom
// alone; the Pos test carries it without using it.
struct PosCase {
    const char* description;
    std::string pattern;
    std::string text;
    Position start;
    Position expected;
};

TEST(Search, Pos) {
    // Note the empty pattern: Pos reports it as not found, whereas PosFrom, below, finds it at the
    // start position.
    const std::vector<PosCase> cases = {
        {"first occurrence", "b", "abcb", 1, 2},
        {"at the start", "ab", "abab", 1, 1},
        {"absent", "x", "abc", 1, 0},
        {"pattern longer than text", "abcd", "abc", 1, 0},
        {"empty pattern", "", "abc", 1, 0},
        {"empty text", "a", "", 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Pos(c.pattern, c.text), c.expected) << c.description;
}

TEST(Search, PosFrom) {
    // In "xabab" the pair "ab" stands at 2 and 4, so a search from 3 gives 4, and from 5 just one
    // byte is left. The result counts from the beginning of the text, not from start. An empty
    // pattern matches up to one past the last byte, 4 in "abc", and no further.
    const std::vector<PosCase> cases = {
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
    for (const auto& c : cases)
        EXPECT_EQ(PosFrom(c.pattern, c.text, c.start), c.expected) << c.description;
}

TEST(Search, PosOfEither) {
    struct Case {
        const char* description;
        std::string pattern1, pattern2, text;
        Position start, expected;
    };
    // The earlier match wins whichever argument it belongs to: from 3 in "xabab", "ba" at 3 beats
    // "ab" at 4. In "xab" the pattern "bx" begins to match at the last byte, but the text ends
    // before its second byte, which must count as no match.
    const std::vector<Case> cases = {
        {"second pattern earlier", "b", "a", "xabab", 1, 2},
        {"first pattern earlier", "a", "b", "xabab", 1, 2},
        {"from a later start", "ab", "ba", "xabab", 3, 3},
        {"second pattern only", "zz", "b", "xab", 1, 3},
        {"pattern reaching past the end", "bx", "zz", "xab", 1, 0},
        {"neither", "y", "z", "xab", 1, 0},
        {"start past the end", "b", "a", "ab", 3, 0},
        {"empty pattern at start", "", "b", "ab", 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosOfEither(c.pattern1, c.pattern2, c.text, c.start), c.expected)
            << c.description;
}

TEST(Search, FindIsZeroBased) {
    EXPECT_EQ(detail::Find("abcabc", "c"), 2u);
    EXPECT_EQ(detail::Find("abcabc", "c", 3), 5u);
    EXPECT_EQ(detail::Find("abcabc", "bc", 2), 4u);
    // An empty pattern is found at the very end, offset 3 of a three-byte text, but not beyond it.
    EXPECT_EQ(detail::Find("abc", "", 3), 3u);
    EXPECT_EQ(detail::Find("abc", "", 4), detail::npos);
    EXPECT_EQ(detail::Find("abc", "c", 7), detail::npos);
    EXPECT_EQ(detail::Find("", "a"), detail::npos);
    // Zero bytes are ordinary data to the search. The s suffix is needed because a string built
    // from a plain literal would end at the first zero.
    EXPECT_EQ(detail::Find("a\0b"s, "\0b"s), 1u);
}

// Reference for detail::Find. The loop condition keeps the comparison inside the text and also
// covers the edges: a From beyond the end gives npos, and an empty pattern matches at any From up
// to Text.size().
std::size_t FindNaive(std::string_view Text, std::string_view Pattern, std::size_t From) {
    for (std::size_t at = From; at + Pattern.size() <= Text.size(); ++at)
        if (Text.compare(at, Pattern.size(), Pattern) == 0) return at;
    return detail::npos;
}

// Texts that make a quadratic search compare almost the whole pattern at
// every position; the answers must still be exact.
TEST(Search, FindAgreesWithNaiveSearchOnAdversarialTexts) {
    // 32 bytes, with first and last bytes that do not occur between them. The 31-byte
    // almost_pattern differs just by the missing last byte.
    const std::string pattern = "<" + std::string(30, 'a') + ">";
    const std::string almost_pattern = pattern.substr(0, pattern.size() - 1);
    struct Case {
        const char* description;
        std::string text;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {"run of the first byte", std::string(20000, '<'), pattern},
        {"run of the first byte, then the match", std::string(20000, '<') + pattern, pattern},
        {"run of the last byte", std::string(20000, '>'), pattern},
        {"run of the last byte, then the match", std::string(20000, '>') + pattern, pattern},
        {"run of a one-byte pattern's neighbours", std::string(20000, 'a') + "b", "b"},
        {"repeated pattern less its last byte",
         [&] {
             // 646 copies of 31 bytes make 20026. Each copy agrees with the pattern up to its last
             // byte, where the next copy's opening bracket, or the end of the text, stands
             // instead.
             std::string text;
             while (text.size() < 20000) text += almost_pattern;
             return text;
         }(),
         pattern},
        {"repeated pattern less its last byte, then the match",
         [&] {
             // The same near misses, now with a true match right behind them, so a search that
             // skips too far after a failure would miss it.
             std::string text;
             while (text.size() < 20000) text += almost_pattern;
             return text + pattern;
         }(),
         pattern},
        {"periodic pattern in a periodic text", std::string(20000, 'a') + "b",
         std::string(40, 'a') + "b"},
    };
    // The middle start lies before the appended matches, so those must still be found from there;
    // from the end nothing is left to match. The size_t braces give the list a single element
    // type.
    for (const auto& c : cases)
        for (std::size_t from : {std::size_t{0}, std::size_t{1}, c.text.size() / 2, c.text.size()})
            EXPECT_EQ(detail::Find(c.text, c.pattern, from), FindNaive(c.text, c.pattern, from))
                << c.description << ", from " << from;
}

// A match at any distance behind a run of the pattern's first byte.
TEST(Search, FindSeesMatchesAtEveryOffset) {
    const std::string pattern = "<meta:user-defined ";
    for (std::size_t offset = 0; offset < 8000; offset += 1) {
        // The extra byte after the pattern matters for the last check below: from offset + 1 there
        // are 19 bytes left, exactly the pattern's length, so one candidate position still has to
        // be tried and rejected.
        const std::string text = std::string(offset, '<') + pattern + "<";
        ASSERT_EQ(detail::Find(text, pattern), offset);
        ASSERT_EQ(detail::Find(text, pattern, offset), offset);
        ASSERT_EQ(detail::Find(text, pattern, offset + 1), detail::npos);
    }
}

// Shared by several tests. Those whose function takes no pattern, StripTags and DecodeBase64,
// leave that column empty.
struct CopyCase {
    const char* description;
    std::string text;
    std::string pattern;
    std::string expected;
};

TEST(Search, CopyAfter) {
    // A missing pattern returns the text unchanged, not an empty string; an empty result means the
    // pattern ended the text. CopyBefore keeps the same rule for absence.
    const std::vector<CopyCase> cases = {
        {"absent: unchanged", "abc", "x", "abc"},
        {"at the start", "abc", "a", "bc"},
        {"at the end", "abc", "c", ""},
        {"first of several", "a=b=c", "=", "b=c"},
        {"empty pattern: unchanged", "abc", "", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyAfter(c.text, c.pattern), c.expected) << c.description;
}

TEST(Search, CopyBefore) {
    // Here an empty result means that the pattern stood at the very start.
    const std::vector<CopyCase> cases = {
        {"at the start", "abc", "a", ""},
        {"absent: unchanged", "abc", "x", "abc"},
        {"first of several", "a=b=c", "=", "a"},
        {"empty pattern: unchanged", "abc", "", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyBefore(c.text, c.pattern), c.expected) << c.description;
}

TEST(Search, CopyBetween) {
    struct Case {
        const char* description;
        std::string text;
        char open, close;
        std::string expected;
    };
    // Unlike CopyBefore and CopyAfter, a missing delimiter gives an empty string, which is also
    // the result for adjacent quotes. The closing character is looked for behind the opening one:
    // in "<a>b<c" the leading bracket is passed over and "b" remains.
    const std::vector<Case> cases = {
        {"first quoted value", "a\"b\"c", '"', '"', "b"},
        {"unclosed quote", "a\"b", '"', '"', ""},
        {"adjacent quotes", "a\"\"", '"', '"', ""},
        {"no open", "abc", '"', '"', ""},
        {"different delimiters", "x>text<y", '>', '<', "text"},
        {"close before open is not used", "<a>b<c", '>', '<', "b"},
        {"only the first pair", "'1' '2'", '\'', '\'', "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyBetween(c.text, c.open, c.close), c.expected) << c.description;
}

// Used by the exact and the case-blind replacing tests. The functions edit their argument in
// place, so each loop works on a copy of the constant case.
struct ReplaceCase {
    const char* description;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string expected;
};

TEST(Search, ReplaceFirst) {
    const std::vector<ReplaceCase> cases = {
        {"date separator", "2020-01-02T03:04", "T", " ", "2020-01-02 03:04"},
        {"only the first", "aXbXc", "X", "--", "a--bXc"},
        {"absent", "abc", "x", "y", "abc"},
        {"empty pattern", "abc", "", "y", "abc"},
        {"to nothing", "abc", "b", "", "ac"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceFirst(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.description;
    }
}

TEST(Search, ReplaceAll) {
    // Matches are taken from left to right without overlap, so "aaaa" with "aa" gives two
    // replacements. An empty pattern leaves the text alone; it would otherwise match everywhere.
    const std::vector<ReplaceCase> cases = {
        {"line breaks", "a<br/>b<br/><br/>", "<br/>", "\r\n", "a\r\nb\r\n\r\n"},
        {"longer replacement", "a.b.c", ".", "<->", "a<->b<->c"},
        {"adjacent matches", "aaaa", "aa", "b", "bb"},
        {"whole text", "xy", "xy", "", ""},
        {"absent", "abc", "x", "y", "abc"},
        {"empty pattern", "abc", "", "y", "abc"},
        {"empty text", "", "a", "b", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.description;
    }
}

TEST(Search, ReplaceNoCase) {
    // Case is ignored for finding a match, not for writing: the replacement goes in exactly as
    // given. The brackets in "[B]" must be equal, just the letter between them may differ in case.
    const std::vector<ReplaceCase> first_cases = {
        {"match in another case", "Hello WORLD world", "world", "Earth", "Hello Earth world"},
        {"pattern in capitals", "a-Line-b", "LINE", "x", "a-x-b"},
        {"non-letters compare exactly", "A[b]", "[B]", "!", "A!"},
        {"absent", "abc", "D", "x", "abc"},
    };
    for (const auto& c : first_cases) {
        std::string text = c.text;
        ReplaceFirstNoCase(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.description;
    }
    const std::vector<ReplaceCase> all_cases = {
        {"every case form", "Hello WORLD world WoRlD!", "world", "X", "Hello X X X!"},
        {"replacement kept as given", "aBa", "b", "Cc", "aCca"},
        {"longer replacement", "xAxa", "a", "<A>", "x<A>x<A>"},
        {"empty pattern", "abc", "", "y", "abc"},
    };
    for (const auto& c : all_cases) {
        std::string text = c.text;
        ReplaceAllNoCase(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.expected) << c.description;
    }
}

TEST(Search, ReplaceByTable) {
    // One pass over the text: in "&amp;amp;amp;" the first entity becomes an ampersand, and the
    // "amp;" after it is not joined to that for a second decoding. An entity without its semicolon
    // stays as it is.
    constexpr ReplacePair kEntities[] = {
        {"&quot;", "\""}, {"&amp;", "&"}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"},
    };
    EXPECT_EQ(ReplaceByTable("&amp;amp;", kEntities), "&amp;");
    EXPECT_EQ(ReplaceByTable("&lt&gt;", kEntities), "&lt>");
    EXPECT_EQ(ReplaceByTable("x &quot;&apos;&lt;&gt;&amp; y", kEntities), "x \"'<>& y");
    EXPECT_EQ(ReplaceByTable("&am", kEntities), "&am");
    EXPECT_EQ(ReplaceByTable("", kEntities), "");

    // Traced on "aabb": at the first byte "ab" does not fit, so "a" gives 2; then "ab" gives 1;
    // the last "b" gives "ab", which is output and is not turned into 1.
    constexpr ReplacePair kOverlapping[] = {{"ab", "1"}, {"a", "2"}, {"b", "ab"}};
    EXPECT_EQ(ReplaceByTable("aabb", kOverlapping), "21ab") << "earlier pair wins, no rescan";
}

TEST(Search, StripTags) {
    // A span runs from the first opening bracket to the next closing one, so "<<a>b>" loses "<<a>"
    // and keeps "b>". Brackets without a partner are kept as text.
    const std::vector<CopyCase> cases = {
        {"one span", "a<b>c", "", "ac"},
        {"unclosed <", "a<b", "", "a<b"},
        {"lone >", "x>y", "", "x>y"},
        {"nested <", "<<a>b>", "", "b>"},
        {"unclosed after a span", "<p>x<y", "", "x<y"},
        {"several spans", "<p>one</p><p>two</p>", "", "onetwo"},
        {"empty span", "a<>b", "", "ab"},
        {"nothing", "", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StripTags(c.text), c.expected) << c.description;
}

TEST(Search, CopyUntil) {
    struct Case {
        const char* description;
        std::string text;
        Position start;
        std::string pattern, expected;
    };
    // The start is one-based and the search begins there, so an earlier occurrence does not count.
    // Absence gives an empty string, not the rest of the text as in CopyBefore. In the last case
    // byte 5 is the opening quote, and the copy stops before the quote and space at 7.
    const std::vector<Case> cases = {
        {"up to the pattern", "abcdef", 2, "e", "bcd"},
        {"pattern at start", "abcdef", 2, "b", ""},
        {"pattern only before start", "abcdef", 3, "b", ""},
        {"absent", "abcdef", 1, "x", ""},
        {"multi-byte pattern", "key=\"v\" x", 5, "\" ", "\"v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopyUntil(c.text, c.start, c.pattern), c.expected) << c.description;
}

TEST(Search, RightPartAndMinInt) {
    // The count is clamped to the text: more than its length gives all of it, zero or less gives
    // nothing.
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
    // Four symbols of 6 bits make 3 bytes, and each pad removes one: "TWE=" gives two, "TQ==" one.
    // A pad after a single symbol leaves 6 bits, too few for a byte. A group that ends without
    // pads is dropped whole. The symbols + and / are 62 and 63, so "+/+/" yields the bytes fb, ff,
    // bf.
    const std::vector<CopyCase> cases = {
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
    for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.expected) << c.description;
}

TEST(Search, TextToInt) {
    struct Case {
        const char* description;
        std::string text;
        std::int32_t expected;
    };
    // The order is blanks, sign, base prefix, digits; anything else gives the default, 0 here. The
    // sign has to take part in the range check, since $80000000 is too large by itself but valid
    // with a minus. Values out of range are refused, not wrapped, so $FFFFFFFF is not -1. The
    // literal with the leading zero byte is split because "\05" would be read as one octal escape.
    const std::vector<Case> cases = {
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
    for (const auto& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << c.description;

    // With a default of 7 a failed parse can be told from a parsed zero, which the table above
    // cannot show.
    EXPECT_EQ(TextToInt("abc", 7), 7);
    EXPECT_EQ(TextToInt("0", 7), 0);
    // The limit is on the length of the text, not on the value: both strings stand for 1, but the
    // one with 256 bytes is refused.
    EXPECT_EQ(TextToInt(std::string(254, '0') + "1"), 1) << "255 bytes";
    EXPECT_EQ(TextToInt(std::string(255, '0') + "1", 7), 7) << "256 bytes";
}

// The literal rule: delete the first span, start again from the beginning.
std::string StripTagsNaive(std::string Text) {
    // Each turn removes at least two bytes, so the loop ends. Text before the first opening
    // bracket holds no other one, so a deletion cannot form a new span across the gap; that is why
    // a single pass can reach the same result.
    for (;;) {
        const std::size_t lt = Text.find('<');
        if (lt == std::string::npos) return Text;
        const std::size_t gt = Text.find('>', lt + 1);
        // If nothing closes the first opening bracket, nothing closes a later one either, so the
        // rest can be returned as it is.
        if (gt == std::string::npos) return Text;
        Text.erase(lt, gt - lt + 1);
    }
}

// Searches again from the beginning after each replacement. That agrees with a single pass just as
// long as the replacement cannot create a new match, and it would not end if Replacement contained
// Pattern or Pattern were empty. Keep to such pairs when adding cases.
std::string ReplaceAllNaive(std::string Text, const std::string& Pattern,
                            const std::string& Replacement) {
    for (std::size_t p = Text.find(Pattern); p != std::string::npos; p = Text.find(Pattern))
        Text.replace(p, Pattern.size(), Replacement);
    return Text;
}

// Returns at least Size bytes and at most 4 more, as the longest pieces have 5. The loose brackets
// among the pieces produce nested, unclosed and stray ones. A standard library may map the seed to
// a different text, which does no harm because both sides of a comparison get the same one.
std::string RandomMarkup(std::size_t Size, unsigned Seed) {
    static const std::string kPieces[] = {"<", ">", "a", "bc", " ", "<br/>", "&amp;", "\n"};
    std::mt19937 random(Seed);
    // Both bounds of the distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string text;
    while (text.size() < Size) text += kPieces[pick(random)];
    return text;
}

TEST(Search, LargeTextsMatchTheRestartingRules) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::string text = RandomMarkup(60000, seed);
        EXPECT_EQ(StripTags(text), StripTagsNaive(text)) << "seed " << seed;

        std::string replaced = text;
        // This pair shrinks the text, 5 bytes to 2, and the next one grows it, 2 bytes to 5.
        // Neither replacement can complete another match with its neighbours, as ReplaceAllNaive
        // requires.
        ReplaceAll(replaced, "<br/>", "\r\n");
        EXPECT_EQ(replaced, ReplaceAllNaive(text, "<br/>", "\r\n")) << "seed " << seed;

        std::string grown = text;
        ReplaceAll(grown, "bc", "<b-c>");
        EXPECT_EQ(grown, ReplaceAllNaive(text, "bc", "<b-c>")) << "seed " << seed;
    }
}

}  // namespace
}  // namespace tesvarn
