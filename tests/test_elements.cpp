#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/scan.h"

namespace tesvarn {
namespace {

struct LookupCase {
    const char* Description;
    std::string Xml;
    std::string Expected;
};

TEST(Elements, LoadXmlReplacesLineBreaks) {
    LoadXml("<dc:title>one<text:line-break/>two<text:line-break/></dc:title>");
    EXPECT_EQ(CurrentText(), "<dc:title>one\r\ntwo\r\n</dc:title>");
    EXPECT_EQ(GetTagValue("dc:title"), "one\r\ntwo\r\n");

    LoadXml("<text:line-break />stays");
    EXPECT_EQ(CurrentText(), "<text:line-break />stays");
    LoadXml("<text:line-break/><text:line-break/>a<<text:line-break/><text:line-break");
    EXPECT_EQ(CurrentText(), "\r\n\r\na<\r\n<text:line-break");
    LoadXml("");
    EXPECT_EQ(CurrentText(), "");
}

TEST(Elements, DecodeEntities) {
    const std::vector<LookupCase> Cases = {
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
    for (const auto& C : Cases) EXPECT_EQ(DecodeEntities(C.Xml), C.Expected) << C.Description;
}

TEST(Elements, GetTagValue) {
    const std::vector<LookupCase> Cases = {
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
    for (const auto& C : Cases) {
        LoadXml(C.Xml);
        EXPECT_EQ(GetTagValue("dc:title"), C.Expected) << C.Description;
    }
}

TEST(Elements, GetTagAttribute) {
    const std::vector<LookupCase> Cases = {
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
    for (const auto& C : Cases) {
        LoadXml(C.Xml);
        EXPECT_EQ(GetTagAttribute("meta:auto-reload", "xlink:href"), C.Expected) << C.Description;
    }
    LoadXml("<meta:auto-reload xlink:href=\"u\"/>");
    EXPECT_EQ(GetTagAttribute("meta:auto-reload", ""), "");
}

TEST(Elements, GetTagList) {
    const std::vector<LookupCase> Cases = {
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
    for (const auto& C : Cases) {
        LoadXml(C.Xml);
        EXPECT_EQ(GetTagList("k"), C.Expected) << C.Description;
    }
}

TEST(Elements, NextUserDefined) {
    const std::string Xml =
        "<meta:user-defined meta:name=\"A\">one &amp; two</meta:user-defined>"
        "<meta:user-defined meta:name=\"B\"/><x/>"
        "<meta:user-defined meta:name=\"C\">three</meta:user-defined>";
    std::string_view Rest = Xml;
    EXPECT_EQ(NextUserDefined(Rest), "one & two");
    EXPECT_EQ(Rest.substr(0, 18), "meta:user-defined>");
    EXPECT_EQ(NextUserDefined(Rest), "");
    EXPECT_EQ(Rest.substr(0, 4), "<x/>") << "self-closing: continues right after its />";
    EXPECT_EQ(NextUserDefined(Rest), "three");
    const std::string_view End = Rest;
    EXPECT_EQ(NextUserDefined(Rest), "");
    EXPECT_EQ(Rest, End) << "unchanged when none is left";
}

TEST(Elements, GetUserDefinedValues) {
    struct Case {
        const char* Description;
        std::string Xml;
        std::string V1, V2, V3, V4;
    };
    const auto Item = [](const std::string& Name, const std::string& Value) {
        return "<meta:user-defined meta:name=\"" + Name + "\">" + Value + "</meta:user-defined>";
    };
    const auto Empty = [](const std::string& Name) {
        return "<meta:user-defined meta:name=\"" + Name + "\"/>";
    };
    const std::vector<Case> Cases = {
        {"four in order",
         Item("Info 1", "a") + Item("Info 2", "b") + Item("Info 3", "c") + Item("Info 4", "d"), "a",
         "b", "c", "d"},
        {"fifth ignored",
         Item("1", "a") + Item("2", "b") + Item("3", "c") + Item("4", "d") + Item("5", "e"), "a",
         "b", "c", "d"},
        {"order decides, not the name", Item("Info 4", "x") + Item("Info 1", "y"), "x", "y", "",
         ""},
        {"self-closing in an indented member",
         "<office:meta>\n  " + Empty("A") + "\n  " + Item("B", "b") + "\n  " + Item("C", "c") +
             "\n</office:meta>",
         "", "b", "c", ""},
        {"self-closing with space before />",
         "<meta:user-defined meta:name=\"A\" />" + Item("B", "b"), "", "b", "", ""},
        {"decoded", Item("A", "&lt;&gt;"), "<>", "", "", ""},
        {"none", "<office:meta/>", "", "", "", ""},
    };
    for (const auto& C : Cases) {
        LoadXml(C.Xml);
        std::string V1 = "old", V2 = "old", V3 = "old", V4 = "old";
        GetUserDefinedValues(V1, V2, V3, V4);
        EXPECT_EQ(V1, C.V1) << C.Description;
        EXPECT_EQ(V2, C.V2) << C.Description;
        EXPECT_EQ(V3, C.V3) << C.Description;
        EXPECT_EQ(V4, C.V4) << C.Description;
    }
}

TEST(Elements, GetStatistics) {
    struct Case {
        const char* Description;
        std::string Xml;
        std::array<std::int32_t, 8> Expected;
    };
    const std::vector<Case> Cases = {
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
    for (const auto& C : Cases) {
        LoadXml(C.Xml);
        std::array<std::int32_t, 8> Counts;
        Counts.fill(-1);
        GetStatistics(Counts);
        EXPECT_EQ(Counts, C.Expected) << C.Description;
    }
}

TEST(Elements, GetStatisticAttr) {
    EXPECT_EQ(GetStatisticAttr(" a=\"12\" b=\"3\"", "b"), 3);
    EXPECT_EQ(GetStatisticAttr(" a=\"$10\"", "a"), 16);
    EXPECT_EQ(GetStatisticAttr(" a=\"12\"", "c"), 0);
    EXPECT_EQ(GetStatisticAttr(" a=\" 7\"", "a"), 7);
    EXPECT_EQ(GetStatisticAttr(" a=\"7 \"", "a"), 0);
    EXPECT_EQ(GetStatisticAttr(" a=\"12", "a"), 0);
    EXPECT_EQ(GetStatisticAttr(" a=\"12\"", ""), 0);
}

TEST(Elements, GetDuration) {
    struct Case {
        std::string Value;
        std::uint16_t Hour, Minute, Second;
    };
    const std::vector<Case> Cases = {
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
    for (const auto& C : Cases) {
        LoadXml("<meta:editing-duration>" + C.Value + "</meta:editing-duration>");
        std::uint16_t Hour = 7, Minute = 7, Second = 7;
        GetDuration("meta:editing-duration", Hour, Minute, Second);
        EXPECT_EQ(Hour, C.Hour) << C.Value;
        EXPECT_EQ(Minute, C.Minute) << C.Value;
        EXPECT_EQ(Second, C.Second) << C.Value;
    }

    LoadXml("<meta:editing-duration x=\"1\">PT1H</meta:editing-duration>");
    std::uint16_t Hour = 7, Minute = 7, Second = 7;
    GetDuration("meta:editing-duration", Hour, Minute, Second);
    EXPECT_EQ(Hour + Minute + Second, 0) << "element not found";
}

TEST(Elements, DurationPart) {
    struct Case {
        std::string Value;
        char Designator;
        std::uint64_t Expected;
    };
    const std::vector<Case> Cases = {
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
    for (const auto& C : Cases)
        EXPECT_EQ(DurationPart(C.Value, C.Designator), C.Expected)
            << C.Value << " " << C.Designator;
}

TEST(Elements, NextElementWithAttribute) {
    const std::string Xml =
        "<meta:user-defined meta:name=\"Info 1\">one &amp; two</meta:user-defined>"
        "<meta:user-defined meta:name=\"Info 2\" meta:value-type=\"float\">2</meta:user-defined>"
        "<meta:user-defined meta:name=\"Info 3\"></meta:user-defined>"
        "<meta:user-defined meta:other=\"x\">v</meta:user-defined>"
        "<meta:user-defined meta:name=\"\">w</meta:user-defined>"
        "<meta:user-defined meta:name=\"open\">no end";
    std::string_view Rest = Xml;
    std::string Name = "old", Content = "old";
    const auto Next = [&] {
        return NextElementWithAttribute(Rest, "meta:user-defined", "meta:name", Name, Content);
    };

    EXPECT_TRUE(Next());
    EXPECT_EQ(Name, "Info 1");
    EXPECT_EQ(Content, "one &amp; two") << "not decoded";
    EXPECT_EQ(Rest.substr(0, 20), "</meta:user-defined>");

    EXPECT_TRUE(Next());
    EXPECT_EQ(Name, "Info 2");
    EXPECT_EQ(Content, "2");

    EXPECT_FALSE(Next()) << "empty content";
    EXPECT_EQ(Name, "Info 2") << "kept on empty content";
    EXPECT_EQ(Content, "");

    EXPECT_FALSE(Next()) << "attribute missing";
    EXPECT_EQ(Name, "");
    EXPECT_EQ(Content, "v");

    Name = "old";
    EXPECT_FALSE(Next()) << "empty attribute value";
    EXPECT_EQ(Name, "");
    EXPECT_EQ(Content, "w");

    const std::string_view Before = Rest;
    Name = "kept";
    Content = "kept";
    EXPECT_FALSE(Next()) << "no closing tag";
    EXPECT_EQ(Rest, Before);
    EXPECT_EQ(Name, "kept");
    EXPECT_EQ(Content, "kept");
}

// The literal rule, copying the rest of the text at every step.
std::string GetTagListNaive(const std::string& Text, const std::string& Tag) {
    const std::string Start = "<" + Tag + ">";
    const std::string End = "</" + Tag + ">";
    std::string Rest = Text;
    std::string Result;
    while (Pos(Start, Rest) != 0) {
        Rest = CopyAfter(Rest, Start);
        const std::string Item = CopyBefore(Rest, "<");
        if (!Result.empty())
            Result += ", " + Item;
        else
            Result = Item;
        Rest = CopyAfter(Rest, End);
    }
    return DecodeEntities(Result);
}

TEST(Elements, LargeListMatchesTheCopyingRule) {
    static const std::string Pieces[] = {
        "<k>", "</k>", "<k x=\"1\">", "a",    "&amp;",
        " ",   "<i>",  "</i>",        "<k/>", "<text:line-break/>"};
    for (unsigned Seed = 1; Seed <= 3; ++Seed) {
        std::mt19937 Random(Seed);
        std::uniform_int_distribution<std::size_t> Pick(0, std::size(Pieces) - 1);
        std::string Text;
        while (Text.size() < 60000) Text += Pieces[Pick(Random)];
        LoadXml(Text);
        EXPECT_EQ(GetTagList("k"), GetTagListNaive(CurrentText(), "k")) << "seed " << Seed;
    }
    // Start tags without any end tag after them.
    std::string Unclosed;
    for (int I = 0; I < 5000; ++I) Unclosed += "<k>" + std::to_string(I % 3 ? I : 0) + " ";
    LoadXml(Unclosed + "</k>" + Unclosed);
    EXPECT_EQ(GetTagList("k"), GetTagListNaive(CurrentText(), "k"));
}

}  // namespace
}  // namespace tesvarn
