#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/scan.h"

namespace tesvarn {
namespace {

// Shared by four tables. The xml text is loaded as the current text, except for DecodeEntities,
// which gets it as its argument.
struct LookupCase {
    const char* description;
    std::string xml;
    std::string expected;
};

TEST(Elements, LoadXmlReplacesLineBreaks) {
    // The swap happens on loading, before any lookup. Otherwise the < of the first break would end
    // the title after "one".
    LoadXml("<dc:title>one<text:line-break/>two<text:line-break/></dc:title>");
    EXPECT_EQ(CurrentText(), "<dc:title>one\r\ntwo\r\n</dc:title>");
    EXPECT_EQ(GetTagValue("dc:title"), "one\r\ntwo\r\n");

    // Only the exact spelling is replaced, so a space before the slash keeps the element as it is.
    LoadXml("<text:line-break />stays");
    EXPECT_EQ(CurrentText(), "<text:line-break />stays");
    // Neighbouring breaks are each replaced, a stray < right before one does not hide it, and a
    // break cut off at the end of the text stays.
    LoadXml("<text:line-break/><text:line-break/>a<<text:line-break/><text:line-break");
    EXPECT_EQ(CurrentText(), "\r\n\r\na<\r\n<text:line-break");
    LoadXml("");
    EXPECT_EQ(CurrentText(), "");
}

// As XML reads line ends, before references are decoded: a CR that is meant
// is written as a reference and stays.
TEST(Elements, LoadXmlReadsLineEndsAsLf) {
    LoadXml("<dc:title>a\r\nb\rc\r\r\nd&#x0d;&#13;e<text:line-break/>\r</dc:title>\r");
    EXPECT_EQ(CurrentText(), "<dc:title>a\nb\nc\n\nd&#x0d;&#13;e\r\n\n</dc:title>\n");
    EXPECT_EQ(GetTagValue("dc:title"), "a\nb\nc\n\nd\r\re\r\n\n");
    EXPECT_EQ(tesvarn::LoadedXml("\r"), "\n");
}

// Decoding is a single pass from left to right whose output is not read again, so &amp;lt; ends as
// &lt; and not as <. Whatever cannot be decoded is kept as written, and the scan goes on inside
// it: in &#&#65;&&amp; the first &# stays, &#65; gives A, the next & stays and &amp; gives &.
TEST(Elements, DecodeEntities) {
    // References come out as UTF-8, so &#233; becomes the two bytes C3 A9. The value must not wrap
    // around: 0x100000041 cut to 32 bits would be 0x41 and turn into A, but it has to stay as
    // written. Counting digits is no substitute for a range check, since twenty leading zeros
    // before 65 are accepted.
    const std::vector<LookupCase> cases = {
        {"all five", "&quot;&amp;&apos;&lt;&gt;", "\"&'<>"},
        {"plain text", "no entities", "no entities"},
        {"empty", "", ""},

        {"decimal reference", "caf&#233;", "caf\xc3\xa9"},
        {"hexadecimal reference", "caf&#xe9;", "caf\xc3\xa9"},
        {"hexadecimal with X and capitals", "caf&#XE9;", "caf\xc3\xa9"},
        {"CR as ODFDOM writes it", "a&#xd;b", "a\rb"},
        {"CR as LibreOffice writes it", "a&#x0d;b", "a\rb"},
        {"tab", "a&#9;b", "a\tb"},
        {"line feed", "&#10;", "\n"},
        {"emoji, four bytes", "&#x1f389;", "\xf0\x9f\x8e\x89"},
        {"emoji in decimal", "&#127881;", "\xf0\x9f\x8e\x89"},
        {"leading zeros", "&#00000000000000000065;&#x0000041;", "AA"},
        {"range limits", "&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;",
         " \xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"beside the named ones", "&lt;&#60;&gt;&#x3E;", "<<>>"},

        {"no digits", "&#;&#x;&#X;", "&#;&#x;&#X;"},
        {"no semicolon", "&#65 &#x41,", "&#65 &#x41,"},
        {"no semicolon at the end", "&#x41", "&#x41"},
        {"a letter in a decimal run", "&#6a;", "&#6a;"},
        {"a non-hex letter", "&#x4g;", "&#x4g;"},
        {"space or sign before the digits", "&# 65;&#-65;&#+65;&#x 41;",
         "&# 65;&#-65;&#+65;&#x 41;"},
        {"NUL", "&#0;&#x0;&#x00;", "&#0;&#x0;&#x00;"},
        {"other controls", "&#1;&#8;&#11;&#x0C;&#x1f;", "&#1;&#8;&#11;&#x0C;&#x1f;"},
        {"surrogates", "&#xD800;&#xdfff;&#55296;", "&#xD800;&#xdfff;&#55296;"},
        {"U+FFFE and U+FFFF", "&#xFFFE;&#65535;", "&#xFFFE;&#65535;"},
        {"beyond U+10FFFF", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
        {"digit runs that wrap around in 32 or 64 bits",
         "&#x100000041;&#4294967361;&#x10000000000000041;&#99999999999999999999999;",
         "&#x100000041;&#4294967361;&#x10000000000000041;&#99999999999999999999999;"},
        {"other entities", "&nbsp;&copy;&eacute;", "&nbsp;&copy;&eacute;"},
        {"names are case-sensitive", "&AMP;&Lt;&QUOT;", "&AMP;&Lt;&QUOT;"},
        {"unterminated names", "&amp &lt", "&amp &lt"},
        {"lone ampersands", "& && &", "& && &"},

        {"one pass: an entity's & starts nothing", "A &amp;lt; B", "A &lt; B"},
        {"one pass: an entity's & before a reference", "&amp;#38;", "&#38;"},
        {"one pass: a reference's & starts nothing", "&#38;amp;&#x26;#38;", "&amp;&#38;"},
        {"a failed reference is kept and the scan goes on", "&#&#65;&&amp;", "&#A&&"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.xml), c.expected) << c.description;
}

TEST(Elements, GetTagValue) {
    // The search is for the start tag without attributes, and the value runs to the next < or to
    // the end of the text. So a<b>c</b>d gives just a, and a tag with xml:lang is not seen. An
    // empty result does not tell a missing element from an empty one.
    const std::vector<LookupCase> cases = {
        {"plain", "<office:meta><dc:title>Report</dc:title></office:meta>", "Report"},
        {"decoded once", "<dc:title>A &amp;lt; B</dc:title>", "A &lt; B"},
        {"line break element", "<dc:title>a<text:line-break/>b</dc:title>", "a\r\nb"},
        {"start tag with attributes is not found", "<dc:title xml:lang=\"en\">Report</dc:title>",
         ""},
        {"self-closing is not found", "<dc:title/>", ""},
        {"mixed: text before the first child", "<dc:title>a<b>c</b>d</dc:title>", "a"},
        {"only the first element", "<dc:title>1</dc:title><dc:title>2</dc:title>", "1"},
        {"no markup after it: the rest", "<dc:title>open end", "open end"},
        {"nothing trimmed", "<dc:title> \t x\n</dc:title>", " \t x\n"},
        {"empty element", "<dc:title></dc:title>", ""},
        {"missing", "<dc:subject>s</dc:subject>", ""},
        {"another prefix is another element", "<x:dc:title>s</x:dc:title>", ""},
    };
    for (const auto& c : cases) {
        LoadXml(c.xml);
        EXPECT_EQ(GetTagValue("dc:title"), c.expected) << c.description;
    }
}

TEST(Elements, GetTagAttribute) {
    // Once the element's start is found, the first xlink:href=" after it counts, even in a later
    // element or as the tail of my-xlink:href. The stretch looked at ends at the next />, so the
    // value a/>b loses its closing quote and gives an empty result instead of a. If the element
    // itself is not found, an attribute elsewhere is not used.
    const std::vector<LookupCase> cases = {
        {"only meta:delay: empty URL", "<meta:auto-reload meta:delay=\"PT0S\"/>", ""},
        {"verbatim, not decoded",
         "<meta:auto-reload xlink:href=\"http://x/?a=1&amp;b=2\" meta:delay=\"PT5S\"/>",
         "http://x/?a=1&amp;b=2"},
        {"found in a later element, cut at its />",
         "<meta:auto-reload meta:delay=\"PT0S\"/><a xlink:href=\"later\"/>", "later"},
        {"value running past the next /> is cut", "<meta:auto-reload xlink:href=\"a/>b\"/>", ""},
        {"single quotes are not read", "<meta:auto-reload xlink:href='u'/>", ""},
        {"part of a longer name",
         "<meta:auto-reload my-xlink:href=\"first\" xlink:href=\"second\"/>", "first"},
        {"element without attributes is not found",
         "<meta:auto-reload>x</meta:auto-reload><b xlink:href=\"u\"/>", ""},
        {"missing element", "<b xlink:href=\"u\"/>", ""},
        {"start tag not self-closing", "<meta:auto-reload xlink:href=\"u\"></meta:auto-reload>",
         "u"},
    };
    for (const auto& c : cases) {
        LoadXml(c.xml);
        EXPECT_EQ(GetTagAttribute("meta:auto-reload", "xlink:href"), c.expected) << c.description;
    }
    // An empty name has to give an empty result, although a search for the bare =" would find u.
    LoadXml("<meta:auto-reload xlink:href=\"u\"/>");
    EXPECT_EQ(GetTagAttribute("meta:auto-reload", ""), "");
}

TEST(Elements, GetTagList) {
    // A separator is added only when the result already has text. An empty first item therefore
    // vanishes, giving "b, c", while a later one shows, giving "a, , c". Text is taken up to the
    // next <, so what follows a child element is lost.
    const std::vector<LookupCase> cases = {
        {"three", "<k>a</k><k>b</k><k>c</k>", "a, b, c"},
        {"empty in the middle", "<k>a</k><k></k><k>c</k>", "a, , c"},
        {"empty first leaves no trace", "<k></k><k>b</k><k>c</k>", "b, c"},
        {"empty last", "<k>a</k><k></k><k></k>", "a, , "},
        {"decoded as a whole", "<k>x &amp;amp; y</k><k>&lt;z&gt;</k>", "x &amp; y, <z>"},
        {"attributes: not counted", "<k>a</k><k x=\"1\">b</k><k>c</k>", "a, c"},
        {"missing end tag", "<k>a<k>b", "a, b"},
        {"text up to the first child", "<k>a<i>b</i></k><k>c</k>", "a, c"},
        {"end tag skips nested start tags", "<k>a<k>b</k>c</k><k>d</k>", "a, d"},
        {"none", "<x>a</x>", ""},
        {"no text at all", "", ""},
    };
    for (const auto& c : cases) {
        LoadXml(c.xml);
        EXPECT_EQ(GetTagList("k"), c.expected) << c.description;
    }
}

TEST(Elements, NextUserDefined) {
    const std::string xml =
        "<meta:user-defined meta:name=\"A\">one &amp; two</meta:user-defined>"
        "<meta:user-defined meta:name=\"B\"/><x/>"
        "<meta:user-defined meta:name=\"C\">three</meta:user-defined>";
    // A view into xml, which must outlive it. Each call moves it forward through the reference.
    std::string_view rest = xml;
    EXPECT_EQ(NextUserDefined(rest), "one & two");
    // After an element with an end tag the view stands just behind the </, so the end tag's name
    // is still ahead but cannot be taken for a new start tag.
    EXPECT_EQ(rest.substr(0, 18), "meta:user-defined>");
    EXPECT_EQ(NextUserDefined(rest), "");
    EXPECT_EQ(rest.substr(0, 4), "<x/>") << "self-closing: continues right after its />";
    EXPECT_EQ(NextUserDefined(rest), "three");
    const std::string_view end = rest;
    // An empty result can mean an element without a value or that none is left. Only an unmoved
    // view tells the second from the first.
    EXPECT_EQ(NextUserDefined(rest), "");
    EXPECT_EQ(rest, end) << "unchanged when none is left";
}

TEST(Elements, GetUserDefinedValues) {
    struct Case {
        const char* description;
        std::string xml;
        std::string v1, v2, v3, v4;
    };
    // Inserts both strings as they are, so a case has to escape its own markup characters.
    const auto item = [](const std::string& Name, const std::string& Value) {
        return "<meta:user-defined meta:name=\"" + Name + "\">" + Value + "</meta:user-defined>";
    };
    const auto empty = [](const std::string& Name) {
        return "<meta:user-defined meta:name=\"" + Name + "\"/>";
    };
    // Values are assigned by position. A self-closing element takes its slot with an empty value,
    // so B in the indented case lands in v2 and not in v1. The line feed and spaces after that
    // element must not be read as its value.
    const std::vector<Case> cases = {
        {"four in order",
         item("Info 1", "a") + item("Info 2", "b") + item("Info 3", "c") + item("Info 4", "d"), "a",
         "b", "c", "d"},
        {"fifth ignored",
         item("1", "a") + item("2", "b") + item("3", "c") + item("4", "d") + item("5", "e"), "a",
         "b", "c", "d"},
        {"order decides, not the name", item("Info 4", "x") + item("Info 1", "y"), "x", "y", "",
         ""},
        {"self-closing in an indented member",
         "<office:meta>\n  " + empty("A") + "\n  " + item("B", "b") + "\n  " + item("C", "c") +
             "\n</office:meta>",
         "", "b", "c", ""},
        {"self-closing with space before />",
         "<meta:user-defined meta:name=\"A\" />" + item("B", "b"), "", "b", "", ""},
        {"decoded", item("A", "&lt;&gt;"), "<>", "", "", ""},
        {"none", "<office:meta/>", "", "", "", ""},
    };
    for (const auto& c : cases) {
        LoadXml(c.xml);
        // Starts from a non-empty value, so that a slot the function fails to overwrite shows up,
        // also when there is no element at all.
        std::string v1 = "old", v2 = "old", v3 = "old", v4 = "old";
        GetUserDefinedValues(v1, v2, v3, v4);
        EXPECT_EQ(v1, c.v1) << c.description;
        EXPECT_EQ(v2, c.v2) << c.description;
        EXPECT_EQ(v3, c.v3) << c.description;
        EXPECT_EQ(v4, c.v4) << c.description;
    }
}

TEST(Elements, GetStatistics) {
    struct Case {
        const char* description;
        std::string xml;
        // In the order table, image, object, page, paragraph, word, character, cell. An empty {}
        // means eight zeros.
        std::array<std::int32_t, 8> expected;
    };
    // Values are looked for in double quotes only: with page-count='3' followed by word-count="6",
    // the next double-quoted text is 6, so both counts become 6. If the element is missing, the
    // whole text is searched by attribute name. 4294967297 is 2^32 + 1 and must give 0, not the 1
    // that cutting it to 32 bits would leave.
    const std::vector<Case> cases = {
        {"all eight",
         "<meta:document-statistic meta:table-count=\"1\" meta:image-count=\"2\" "
         "meta:object-count=\"3\" meta:page-count=\"4\" meta:paragraph-count=\"5\" "
         "meta:word-count=\"6\" meta:character-count=\"7\" meta:cell-count=\"8\"/>",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"non-whitespace count does not match",
         "<meta:document-statistic meta:non-whitespace-character-count=\"9\" "
         "meta:character-count=\"12\"/>",
         {0, 0, 0, 0, 0, 0, 12, 0}},
        {"only the element, up to its />",
         "<meta:document-statistic meta:page-count=\"2\"/><x meta:word-count=\"5\"/>",
         {0, 0, 0, 2, 0, 0, 0, 0}},
        {"missing element: 0", "<office:meta><dc:title>t</dc:title></office:meta>", {}},
        {"missing element: names elsewhere are read",
         "<x meta:word-count=\"5\"/>",
         {0, 0, 0, 0, 0, 5, 0, 0}},
        {"single quotes: the next double-quoted text is read",
         "<meta:document-statistic meta:page-count='3' meta:word-count=\"6\"/>",
         {0, 0, 0, 6, 0, 6, 0, 0}},
        {"single quotes: usually not a number",
         "<meta:document-statistic meta:page-count='3' meta:word-count='6'/><x y=\"z\"/>",
         {}},
        {"not a number", "<meta:document-statistic meta:page-count=\"many\"/>", {}},
        {"beyond 32 bits", "<meta:document-statistic meta:word-count=\"4294967297\"/>", {}},
        {"largest 32-bit count",
         "<meta:document-statistic meta:word-count=\"2147483647\"/>",
         {0, 0, 0, 0, 0, 2147483647, 0, 0}},
    };
    for (const auto& c : cases) {
        LoadXml(c.xml);
        std::array<std::int32_t, 8> counts;
        // Filled with -1 so that an expected 0 has to be written by the function.
        counts.fill(-1);
        GetStatistics(counts);
        EXPECT_EQ(counts, c.expected) << c.description;
    }
}

TEST(Elements, GetStatisticAttr) {
    EXPECT_EQ(GetStatisticAttr(" a=\"12\" b=\"3\"", "b"), 3);
    // A leading $ marks a hexadecimal number, so $10 is 16.
    EXPECT_EQ(GetStatisticAttr(" a=\"$10\"", "a"), 16);
    EXPECT_EQ(GetStatisticAttr(" a=\"12\"", "c"), 0);
    // Blanks before the number are accepted, but one after it makes the whole value invalid and
    // gives 0.
    EXPECT_EQ(GetStatisticAttr(" a=\" 7\"", "a"), 7);
    EXPECT_EQ(GetStatisticAttr(" a=\"7 \"", "a"), 0);
    // Without a closing quote there is no value, even though the digits are complete.
    EXPECT_EQ(GetStatisticAttr(" a=\"12", "a"), 0);
    EXPECT_EQ(GetStatisticAttr(" a=\"12\"", ""), 0);
}

TEST(Elements, GetDuration) {
    struct Case {
        std::string value;
        // The 16-bit hour sets the upper limit: whatever exceeds 65535:59:59 is held at that
        // value.
        std::uint16_t hour, minute, second;
    };
    // The parts are added up and spread again: P1W2DT1H is 168 + 48 + 1 = 217 hours, and PT3661S
    // is 1:01:01. An M before the T means months and adds nothing, so P3M is 0. Fractions of a
    // second are cut off, and a value without the leading P gives 0. 4294967296 hours is 2^32,
    // which would wrap to 0 in 32 bits but must reach the limit.
    const std::vector<Case> cases = {
        {"PT1H2M3S", 1, 2, 3},
        {"PT45S", 0, 0, 45},
        {"PT12.5S", 0, 0, 12},
        {"PT12,5S", 0, 0, 12},
        {"P0Y0M0DT1H2M3S", 1, 2, 3},
        {"P1DT2H3M4S", 26, 3, 4},
        {"P1W", 168, 0, 0},
        {"P1W2DT1H", 217, 0, 0},
        {"PT90M", 1, 30, 0},
        {"PT3661S", 1, 1, 1},
        {"PT65535H59M59S", 65535, 59, 59},
        {"PT65535H59M60S", 65535, 59, 59},
        {"PT65536H", 65535, 59, 59},
        {"PT4294967296H", 65535, 59, 59},
        {"PT99999999999999999999999999S", 65535, 59, 59},
        {"P0D", 0, 0, 0},
        {"P3M", 0, 0, 0},
        {"1H2M3S", 0, 0, 0},
        {"PTH5M", 0, 5, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        LoadXml("<meta:editing-duration>" + c.value + "</meta:editing-duration>");
        // Starts at 7 because 0 is a valid result, so a part left unwritten is noticed.
        std::uint16_t hour = 7, minute = 7, second = 7;
        GetDuration("meta:editing-duration", hour, minute, second);
        EXPECT_EQ(hour, c.hour) << c.value;
        EXPECT_EQ(minute, c.minute) << c.value;
        EXPECT_EQ(second, c.second) << c.value;
    }

    LoadXml("<meta:editing-duration x=\"1\">PT1H</meta:editing-duration>");
    std::uint16_t hour = 7, minute = 7, second = 7;
    GetDuration("meta:editing-duration", hour, minute, second);
    // Three unsigned values add up to 0 only if each is 0, so one check covers them all. The
    // attribute in the start tag is what keeps the element from being found.
    EXPECT_EQ(hour + minute + second, 0) << "element not found";
}

TEST(Elements, DurationPart) {
    struct Case {
        std::string value;
        char designator;
        std::uint64_t expected;
    };
    // Takes the digits right before the first occurrence of the letter, so M in 1Y2M3M gives 2.
    // With a fraction the whole part counts, and no digits give 0. A number too large for 64 bits
    // stops at UINT64_MAX: 18446744073709551616 is 2^64 and would otherwise wrap to 0.
    const std::vector<Case> cases = {
        {"1H23M45S", 'H', 1},
        {"1H23M45S", 'M', 23},
        {"12.5S", 'S', 12},
        {"12,25S", 'S', 12},
        {".5S", 'S', 0},
        {"1H", 'M', 0},
        {"H", 'H', 0},
        {"xH", 'H', 0},
        {"1Y2M3M", 'M', 2},
        {"18446744073709551615S", 'S', UINT64_MAX},
        {"18446744073709551616S", 'S', UINT64_MAX},
        {"", 'S', 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationPart(c.value, c.designator), c.expected)
            << c.value << " " << c.designator;
}

TEST(Elements, NextElementWithAttribute) {
    // Six elements for six calls, in this order: two complete ones, then one each with empty
    // content, a missing attribute, an empty attribute value and no closing tag.
    const std::string xml =
        "<meta:user-defined meta:name=\"Info 1\">one &amp; two</meta:user-defined>"
        "<meta:user-defined meta:name=\"Info 2\" meta:value-type=\"float\">2</meta:user-defined>"
        "<meta:user-defined meta:name=\"Info 3\"></meta:user-defined>"
        "<meta:user-defined meta:other=\"x\">v</meta:user-defined>"
        "<meta:user-defined meta:name=\"\">w</meta:user-defined>"
        "<meta:user-defined meta:name=\"open\">no end";
    std::string_view rest = xml;
    std::string name = "old", content = "old";
    // Captures by reference, so each call goes on where the one before stopped and overwrites the
    // same two strings.
    const auto next = [&] {
        return NextElementWithAttribute(rest, "meta:user-defined", "meta:name", name, content);
    };

    EXPECT_TRUE(next());
    EXPECT_EQ(name, "Info 1");
    EXPECT_EQ(content, "one &amp; two") << "not decoded";
    // The view stops in front of the closing tag, whereas NextUserDefined goes past its </.
    EXPECT_EQ(rest.substr(0, 20), "</meta:user-defined>");

    EXPECT_TRUE(next());
    EXPECT_EQ(name, "Info 2");
    EXPECT_EQ(content, "2");

    // False does not mean that the elements are used up: the view has moved on, and the next call
    // reads the next element. Content is judged first, so the name is not touched when it is
    // empty.
    EXPECT_FALSE(next()) << "empty content";
    EXPECT_EQ(name, "Info 2") << "kept on empty content";
    EXPECT_EQ(content, "");

    EXPECT_FALSE(next()) << "attribute missing";
    EXPECT_EQ(name, "");
    EXPECT_EQ(content, "v");

    // The call before left the name empty, so it is set again to show that this call writes it.
    name = "old";
    EXPECT_FALSE(next()) << "empty attribute value";
    EXPECT_EQ(name, "");
    EXPECT_EQ(content, "w");

    // An element that is never closed changes nothing, neither the view nor the strings, so
    // calling again would give the same answer.
    const std::string_view before = rest;
    name = "kept";
    content = "kept";
    EXPECT_FALSE(next()) << "no closing tag";
    EXPECT_EQ(rest, before);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(content, "kept");
}

// The literal rule, copying the rest of the text at every step.
std::string GetTagListNaive(const std::string& Text, const std::string& Tag) {
    const std::string start = "<" + Tag + ">";
    const std::string end = "</" + Tag + ">";
    std::string rest = Text;
    std::string result;
    // Pos gives 0 when the start tag is absent. Each round drops at least the start tag it found,
    // so the loop ends.
    while (Pos(start, rest) != 0) {
        rest = CopyAfter(rest, start);
        const std::string item = CopyBefore(rest, "<");
        if (!result.empty())
            result += ", " + item;
        else
            result = item;
        // Skips to the first end tag, whatever lies between: in <k>a<k>b</k>c</k><k>d</k> the b is
        // passed over and the result is "a, d". Where no end tag follows, CopyAfter has to return
        // the text unchanged, or later items would be lost.
        rest = CopyAfter(rest, end);
    }
    // Decoded only after joining, so a < that comes from &lt; is not taken for markup in the loop.
    return DecodeEntities(result);
}

TEST(Elements, LargeListMatchesTheCopyingRule) {
    // Pieces are strung together without regard to nesting, so end tags turn up without a start
    // and items without an end.
    static const std::string pieces[] = {
        "<k>", "</k>", "<k x=\"1\">", "a",    "&amp;",
        " ",   "<i>",  "</i>",        "<k/>", "<text:line-break/>"};
    // Fixed seeds repeat the same text on one standard library. Another may draw different pieces,
    // since the distribution's method is left to the library.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
        std::string text;
        while (text.size() < 60000) text += pieces[pick(random)];
        LoadXml(text);
        // The copying version gets CurrentText() and not text, because LoadXml has already
        // replaced the line breaks, whose < would cut items short.
        EXPECT_EQ(GetTagList("k"), GetTagListNaive(CurrentText(), "k")) << "seed " << seed;
    }
    // Start tags without any end tag after them.
    std::string unclosed;
    // Every third item is 0, the others are their own index.
    for (int i = 0; i < 5000; ++i) unclosed += "<k>" + std::to_string(i % 3 ? i : 0) + " ";
    // The first item skips to the only end tag and passes over the other 4999 start tags before
    // it. The 5000 after it have no end tag and each give an item, 5001 in all. Searching anew for
    // the end tag at each of them would run through the rest of the text 5000 times.
    LoadXml(unclosed + "</k>" + unclosed);
    EXPECT_EQ(GetTagList("k"), GetTagListNaive(CurrentText(), "k"));
}

}  // namespace
}  // namespace tesvarn
