/*
 * Checks the conversions between UTF-8 text and the UTF-16 units exchanged with the host,
 * ill-formed input included. One table of UTF-8 values serves three tests: it is held against
 * Utf8ToUtf16, then against the copy into a caller's buffer, and last against a second decoder
 * written here. That decoder must pass the table before it judges Utf8ToUtf16 on random bytes.
 * Where a test looks for writes past the closing zero unit, it fills the buffer with 0xAA first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/internal.h"

namespace {

using tesvarn::CopyUtf16ToHostBuffer;
using tesvarn::FileNameToUtf8;
using tesvarn::Utf8ToUtf16;

struct NameCase {
    const char* description;
    std::u16string name;
    std::string expected;
};

TEST(FileNameToUtf8, ConvertsUnitsAndHandlesSurrogates) {
    // A lone surrogate becomes "?" only when another unit follows it. As the last unit it
    // vanishes, so D800 'x' 'y' gives "?xy" but 'a' D83D gives just "a".
    const NameCase cases[] = {
        {"empty", u"", ""},
        {"ASCII path", u"/tmp/a.odt", "/tmp/a.odt"},
        {"two-byte form", u"\u00e9", "\xC3\xA9"},
        {"three-byte form", u"\u20ac/\uFFFF", "\xE2\x82\xAC/\xEF\xBF\xBF"},
        {"surrogate pair joins into four bytes", u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"highest pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate, next unit on its own", {0xD800, u'x', u'y'}, "?xy"},
        {"lone low surrogate in the middle", {u'a', 0xDC00, u'b'}, "a?b"},
        {"low before high is no pair", {0xDC00, 0xD800, u'z'}, "??z"},
        {"lone high then a real pair", {0xD800, 0xD83D, 0xDE00}, "?\xF0\x9F\x98\x80"},
        {"high surrogate as the very last unit is dropped", {u'a', 0xD83D}, "a"},
        {"low surrogate as the very last unit is dropped", {u'a', 0xDE00}, "a"},
        {"surrogate as the only unit is dropped", {0xD800}, ""},
        {"high before a two-byte unit", {0xDBFF, 0x00E9}, "?\xC3\xA9"},
    };
    for (const NameCase& c : cases) {
        // Only a pointer is passed, so the converter has to find the end of the name by its zero
        // unit.
        EXPECT_EQ(FileNameToUtf8(c.name.c_str()), c.expected) << c.description;
    }
}

TEST(FileNameToUtf8, StopsAtTheFirstZeroUnitAndTakesNullAsEmpty) {
    // The 'c' behind the first zero must not turn up in the result; the second zero ends the array
    // should the first be missed.
    const char16_t name[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(FileNameToUtf8(name), "ab");
    EXPECT_EQ(FileNameToUtf8(nullptr), "");
}

struct ValueCase {
    const char* description;
    std::string text;
    // Counted in code units, not characters: a four-byte sequence adds two to the size, and the
    // buffer tests compare that size with the returned count.
    std::u16string expected;
};

const std::vector<ValueCase>& ValueCases() {
    static const std::vector<ValueCase> cases = {
        {"empty", "", u""},
        {"ASCII", "Report & Notes", u"Report & Notes"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"smallest two-byte", "\xC2\x80", u"\u0080"},
        {"three-byte", "\xE2\x82\xAC", u"\u20ac"},
        {"smallest three-byte", "\xE0\xA0\x80", u"\u0800"},
        {"last before surrogates, first after", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        {"U+FFFD", "\xEF\xBF\xBD", u"\uFFFD"},
        {"four-byte becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"smallest and largest four-byte", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         u"\U00010000\U0010FFFF"},
        {"lone continuation byte",
         "a\x80"
         "b",
         u"a?b"},
        {"run of continuation bytes, one ? each", "\x80\xBF", u"??"},
        {"five-byte form",
         "\xF8\x88\x80\x80\x80"
         "A",
         u"?A"},
        {"six-byte form",
         "\xFC\x84\x80\x80\x80\x80"
         "A",
         u"?A"},
        {"seven-byte form",
         "\xFE\x80\x80\x80\x80\x80\x80"
         "A",
         u"?A"},
        {"eight-byte form",
         "\xFF\x80\x80\x80\x80\x80\x80\x80"
         "A",
         u"?A"},
        {"five-byte lead cut short",
         "\xF8\x88"
         "A",
         u"?A"},
        {"overlong two-byte (C0)",
         "\xC0\xAF"
         "A",
         u"?A"},
        {"overlong two-byte (C1)", "\xC1\xBF", u"?"},
        {"overlong three-byte", "\xE0\x80\xAF", u"?"},
        {"overlong three-byte just below U+0800", "\xE0\x9F\xBF", u"?"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", u"?"},
        {"encoded high surrogate", "\xED\xA0\x80", u"?"},
        {"encoded low surrogate", "\xED\xBF\xBF", u"?"},
        {"U+FFFE",
         "a\xEF\xBF\xBE"
         "b",
         u"a?b"},
        {"U+FFFF", "\xEF\xBF\xBF", u"?"},
        {"above U+10FFFF (F4 90)", "\xF4\x90\x80\x80", u"?"},
        {"above U+10FFFF (F7)", "\xF7\xBF\xBF\xBF", u"?"},
        {"cut short by the end (2)", "a\xC3", u"a?"},
        {"cut short by the end (3)", "a\xE2\x82", u"a?"},
        {"cut short by the end (4)", "\xF0\x9F\x98", u"?"},
        {"0xC3 'A'",
         "\xC3"
         "A",
         u"?A"},
        {"0xE5 0xA0 'A'",
         "\xE5\xA0"
         "A",
         u"?A"},
        {"cut short by a new lead byte, which decodes", "\xE5\xA0\xC3\xA9", u"?\u00e9"},
        {"cut short four-byte then pair", "\xF0\x9F\xF0\x9F\x98\x80", u"?\U0001F600"},
        {"zero byte ends the text", std::string("ab\0cd", 5), u"ab"},
        {"zero byte cuts a sequence and ends the text", std::string("\xC3\0A", 3), u"?"},
    };
    return cases;
}

TEST(Utf8ToUtf16, DecodesWellFormedAndReplacesEachIllFormedSequence) {
    for (const ValueCase& c : ValueCases()) {
        EXPECT_EQ(Utf8ToUtf16(c.text), c.expected) << c.description;
    }
}

// Reads a buffer written by CopyUtf16ToHostBuffer back as code units.
std::u16string UnitsAt(const unsigned char* Bytes, int Count) {
    std::u16string units(static_cast<std::size_t>(Count), u'\0');
    // Copied bytewise because Bytes may be an odd address, where reading a char16_t directly is
    // undefined. A Count of 0 copies nothing and yields an empty string; a negative Count would
    // turn into a huge size.
    std::memcpy(&units[0], Bytes, 2 * units.size());
    return units;
}

TEST(CopyUtf16ToHostBuffer, WritesTheSameUnitsIntoAnUnalignedBuffer) {
    for (const ValueCase& c : ValueCases()) {
        unsigned char storage[256];
        std::memset(storage, 0xAA, sizeof storage);
        unsigned char* buffer = storage + 1;  // odd address on purpose
        // 200 bytes hold 99 units and the zero, and the longest text in the table has 14 units, so
        // the limit never shortens a result here.
        const int written = CopyUtf16ToHostBuffer(c.text, buffer, 200);
        // Asserted rather than expected, because the checks below use the count as an offset into
        // the buffer.
        ASSERT_EQ(written, static_cast<int>(c.expected.size())) << c.description;
        EXPECT_EQ(UnitsAt(buffer, written), c.expected) << c.description;
        EXPECT_EQ(UnitsAt(buffer + 2 * written, 1), std::u16string(1, u'\0')) << c.description;
        // With n units the zero takes bytes 2n and 2n + 1, so 2n + 2 is the first byte that must
        // still hold the fill.
        EXPECT_EQ(buffer[2 * written + 2], 0xAA) << c.description << ": wrote past the zero";
    }
}

struct LimitCase {
    const char* description;
    std::string text;
    // Counted in bytes and including the zero unit, so maxlen / 2 - 1 units of text fit: 7 bytes
    // give three units, two of text and the zero.
    int maxlen;
    // Without the closing zero, as in the return value. It can be below what would fit, since a
    // pair goes in whole or not at all.
    int expected_units;  // -1: nothing written at all
};

TEST(CopyUtf16ToHostBuffer, StaysWithinMaxlen) {
    const LimitCase cases[] = {
        {"maxlen 0", "abc", 0, -1},
        {"maxlen 1", "abc", 1, -1},
        {"negative maxlen", "abc", -4, -1},
        {"maxlen 2: only the zero unit", "abc", 2, 0},
        {"maxlen 3 rounds down to one unit: zero only", "abc", 3, 0},
        {"maxlen 7: two units", "abc", 7, 2},
        {"maxlen 8: exactly fits", "abc", 8, 3},
        {"room to spare", "abc", 100, 3},
        {"300 characters into 200 bytes", std::string(300, 'x'), 200, 99},
        {"a pair that does not fit whole is left out", "a\xF0\x9F\x98\x80", 6, 1},
        {"a pair that just fits", "a\xF0\x9F\x98\x80", 8, 3},
        {"two emoji into 8 bytes: the second stays out", "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89", 8, 2},
        {"a pair as the only text, room for one unit", "\xF0\x9F\x98\x80", 4, 0},
    };
    for (const LimitCase& c : cases) {
        unsigned char buffer[400];
        std::memset(buffer, 0xAA, sizeof buffer);
        const int written = CopyUtf16ToHostBuffer(c.text, buffer, c.maxlen);
        // Below two bytes not even the zero unit fits, so the first byte must keep its fill. A
        // return of 0 alone does not tell this from an empty text that was terminated.
        if (c.expected_units < 0) {
            EXPECT_EQ(written, 0) << c.description;
            EXPECT_EQ(buffer[0], 0xAA) << c.description;
            continue;
        }
        EXPECT_EQ(written, c.expected_units) << c.description;
        const std::u16string full = Utf8ToUtf16(c.text);
        EXPECT_EQ(UnitsAt(buffer, written), full.substr(0, static_cast<std::size_t>(written)))
            << c.description;
        EXPECT_EQ(UnitsAt(buffer + 2 * written, 1), std::u16string(1, u'\0')) << c.description;
        // Also catches a write into an odd last byte: with maxlen 3 the zero fills bytes 0 and 1,
        // and byte 2 must stay as it was. The largest index used is 2 * 99 + 2 = 200, inside the
        // array.
        EXPECT_EQ(buffer[2 * written + 2], 0xAA) << c.description;
    }
    EXPECT_EQ(CopyUtf16ToHostBuffer("abc", nullptr, 100), 0);
}

// Each half of the surrogate range spans 0x400 units; First picks the half, and 0xD800 asks for a
// high surrogate.
bool IsSurrogate(char16_t Unit, char16_t First) {
    return Unit >= First && Unit <= First + 0x3FF;
}

// At every cut point of a text of pairs among other characters, the host
// gets the longest prefix that fits and does not end inside a pair.
TEST(CopyUtf16ToHostBuffer, NeverSplitsASurrogatePair) {
    const std::string text =
        "\xF0\x9F\x8E\x89x\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xC3\xA9\xF0\x90\x80\x80";
    const std::u16string full = Utf8ToUtf16(text);
    // Four pairs and two single units. The loop below takes its range from this size, so a wrong
    // decode must stop the test here.
    ASSERT_EQ(full.size(), 10u);
    // Steps by single bytes so that odd limits are covered too, and runs to 24, past the 22 bytes
    // that the whole text and its zero need.
    for (int maxlen = 2; maxlen <= 2 * static_cast<int>(full.size()) + 4; ++maxlen) {
        unsigned char buffer[64];
        std::memset(buffer, 0xAA, sizeof buffer);
        const int written = CopyUtf16ToHostBuffer(text, buffer, maxlen);
        const std::u16string got = UnitsAt(buffer, written);
        const std::size_t room = std::min(static_cast<std::size_t>(maxlen / 2 - 1), full.size());
        // The cut falls inside a pair when the last unit that fits is a high surrogate with its
        // partner still to come. With maxlen 10 there is room for 4 units, but full[3] is the high
        // half of the second pair, so 3 are expected. The test for room > 0 has to come first, as
        // full[room - 1] would otherwise wrap.
        const bool cut_inside_pair =
            room > 0 && room < full.size() && IsSurrogate(full[room - 1], 0xD800);
        EXPECT_EQ(got, full.substr(0, cut_inside_pair ? room - 1 : room)) << "maxlen " << maxlen;
        // Judges the output by itself, without relying on the prefix computed above.
        EXPECT_FALSE(!got.empty() && IsSurrogate(got.back(), 0xD800)) << "maxlen " << maxlen;
        EXPECT_EQ(UnitsAt(buffer + 2 * written, 1), std::u16string(1, u'\0'))
            << "maxlen " << maxlen;
    }
}

// An independent decoder written from the rules as stated, rather than the
// way the plugin's decoder is organised: consume one sequence, then judge it.
std::u16string ReferenceDecode(const std::string& Text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < Text.size()) {
        // Goes through unsigned char because a plain char may be signed and would make bytes from
        // 0x80 up negative.
        const unsigned b = static_cast<unsigned char>(Text[i]);
        if (b == 0) break;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // The number of leading one bits is the announced length: 0xE2 is 1110 0010 and gives 3.
        // One alone marks a continuation byte, and 0xFF reaches the limit of 8.
        int ones = 0;
        while (ones < 8 && (b & (0x80u >> ones)) != 0) ++ones;
        const auto length = static_cast<std::size_t>(ones == 1 ? 1 : ones);
        std::size_t got = 1;
        // Continuation bytes have 10 as their top two bits, hence the comparison with 2. A zero
        // byte is none, so it is left for the next round, which then ends the text: C3 00 'A'
        // gives a single "?".
        while (got < length && i + got < Text.size() &&
               (static_cast<unsigned char>(Text[i + got]) >> 6) == 2)
            ++got;
        // Only the bytes that were claimed are skipped, so a sequence cut short by a letter keeps
        // the letter, and a complete five-byte form counts as one error.
        if (ones == 1 || got < length || length > 4) {
            out += u'?';
            i += got;
            continue;
        }
        // The lead byte carries 7 - length payload bits and each continuation byte six more. E2 82
        // AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 0x20AC.
        std::uint32_t cp = b & ((1u << (7 - length)) - 1);
        for (std::size_t k = 1; k < length; ++k)
            cp = cp * 64 + (static_cast<unsigned char>(Text[i + k]) & 0x3F);
        i += length;
        // The smallest value that needs this length; anything lower is an overlong form, as C0 AF,
        // which yields 0x2F.
        const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < minimum || (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF ||
            cp > 0x10FFFF) {
            out += u'?';
        } else if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits are 0x3D and the
            // lower ten 0x200, so the pair is D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

TEST(Utf8ToUtf16, AgreesWithAReferenceDecoderOnRandomBytes) {
    for (const ValueCase& c : ValueCases()) {
        ASSERT_EQ(ReferenceDecode(c.text), c.expected) << "reference: " << c.description;
    }
    // The fixed seed repeats the same texts in each run, so the round number in a failure is
    // enough to find its input.
    std::mt19937 random(20240601);
    // Bytes drawn mostly from lead and continuation ranges, so that sequences
    // of every length and every way of breaking them turn up.
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0,
                                         0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFC, 0xFE, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 12, '\0');
        for (char& byte : text) {
            // Half of the bytes come from the table and half from the full range. Zero bytes occur
            // in both, so texts that end early are tried as well.
            byte = static_cast<char>(random() % 2 ? interesting[random() % sizeof interesting]
                                                  : random() % 256);
        }
        const std::u16string expected = ReferenceDecode(text);
        ASSERT_EQ(Utf8ToUtf16(text), expected) << "round " << round;
        unsigned char buffer[64];
        // At most 11 bytes decode to at most 11 units, 24 bytes with the zero, so the result is
        // never cut and must equal the full decode.
        const int written = CopyUtf16ToHostBuffer(text, buffer, sizeof buffer);
        ASSERT_EQ(UnitsAt(buffer, written), expected) << "round " << round;
    }
}

}  // namespace
