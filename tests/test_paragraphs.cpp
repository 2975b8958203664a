#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "paragraph_reference.h"
#include "progress_recorder.h"
#include "scan/scan.h"

namespace {

using tesvarn::ExtractParagraphs;
using tesvarn::ExtractText;
using tesvarn::kReadingText;
using tesvarn::LoadXml;
using Entries = std::vector<std::string>;
using progress::recorded;
using progress::Reports;

// Recording is on for the whole of each test. Some tests look at "recorded" without emptying it
// first, so they rely on it being empty once SetUp has run.
class ParagraphsTest : public ::testing::Test {
protected:
    void SetUp() override { progress::Start(); }
    void TearDown() override { progress::Stop(); }
};

// Makes plain strings of the list, which gtest can compare and print entry by entry.
Entries Copy(const tesvarn::EntryList& List) {
    return Entries(List.begin(), List.end());
}

Entries Extract(std::string Content) {
    LoadXml(std::move(Content));
    tesvarn::EntryList list;
    // ExtractParagraphs must empty the list it is given. If it only added to it, this entry would
    // appear in front of the expected ones, even where none are expected.
    tesvarn::AddEntry(list, "stale entry");
    ExtractParagraphs(&list);
    return Copy(list);
}

struct Case {
    const char* description;
    std::string content;
    // The entries without line ends; the "\r\n" that ExtractText adds after each is put on by the
    // test.
    Entries expected;
};

const Case kCases[] = {
    {"paragraph then heading, in order",
     "<office:text><text:p text:style-name=\"P1\">Hello</text:p>"
     "<text:h text:outline-level=\"1\">Title</text:h></office:text>",
     {"Hello", "Title"}},
    {"self-closing paragraph", "<text:p/>", {""}},
    {"self-closing paragraph with attributes", "<text:p text:style-name=\"P1\"/>", {""}},
    {"other elements matched by prefix",
     "<text:page-count/><text:hidden-text>h</text:hidden-text>",
     {"", "h"}},
    {"span inside a paragraph",
     "<text:p>a<text:span text:style-name=\"T1\">b</text:span>c</text:p>",
     {"abc"}},
    {"space and tab elements become their characters",
     "<text:p>x<text:s text:c=\"2\"/>y<text:tab/>z</text:p>",
     {"x  y\tz"}},
    {"line break becomes CR LF", "<text:p>a<text:line-break/>b</text:p>", {"a\r\nb"}},
    {"markup removed before entities are decoded", "<text:p>&lt;b&gt;</text:p>", {"<b>"}},
    {"an entity joined by removing markup", "<text:p>&am<text:span/>p;</text:p>", {"&"}},
    {"character references",
     "<text:p>&#xDC;n&#xEF;c&#xF8;d&#xE9; &#x1f600;</text:p>",
     {"Ünïcødé 😀"}},
    {"entities decoded once", "<text:p>&amp;amp; &quot;&apos;</text:p>", {"&amp; \"'"}},
    {"raw white space collapsed and trimmed",
     "<text:p>  two \r\n spaces\t</text:p>",
     {"two spaces"}},
    {"a name over 256 bytes is no paragraph's",
     "<text:p" + std::string(251, 'x') + ">no</text:p" + std::string(251, 'x') +
         "><text:p>yes</text:p>",
     {"yes"}},
    {"a '<' in a name",
     "<text:p>before</text:p><text:p<x>hello</text:p<x><text:p>world</text:p>",
     {"before", "hello", "world"}},
    {"footnote keeps the text after it in its paragraph",
     "<text:p>before<text:note text:id=\"ftn0\"><text:note-citation>1</text:note-citation>"
     "<text:note-body><text:p text:style-name=\"Footnote\">note</text:p></text:note-body>"
     "</text:note> after</text:p><text:p>next</text:p>",
     {"before1note after", "next"}},
    {"frame inside a paragraph gives one entry",
     "<text:p>A<draw:frame draw:name=\"Frame1\"><draw:text-box><text:p>B</text:p>"
     "</draw:text-box></draw:frame>C</text:p>",
     {"ABC"}},
    {"nesting two levels deep",
     "<text:p>1<text:p>2<text:p>3</text:p>4</text:p>5</text:p><text:p>6</text:p>",
     {"12345", "6"}},
    {"nested self-closing paragraph opens nothing",
     "<text:p>a<text:p/>b<text:p text:style-name=\"P\"/>c</text:p><text:p>d</text:p>",
     {"abc", "d"}},
    {"heading inside a paragraph does not change its depth",
     "<text:p>a<text:h>b</text:h>c</text:p><text:h>d<text:p>e</text:p>f</text:h>",
     {"abc", "def"}},
    {"longer name with the same prefix is not nested",
     "<text:p>a<text:page-number>2</text:page-number>b</text:p><text:p>c</text:p>",
     {"a2b", "c"}},
    {"closing tag must be exact",
     "<text:p>a</text:p >b</text:para>c</text:p><text:p>d</text:p>",
     {"abc", "d"}},
    {"\">\" in an attribute ends the start tag", "<text:p text:x=\"1>2\">Z</text:p>", {"2\">Z"}},
    {"another namespace prefix",
     "<tx:p>Hello</tx:p><p>x</p><text:sequence-decl text:name=\"T\"/>",
     {}},
    {"tab after the element name ends it",
     "<text:p\ttext:style-name=\"P1\">Tabbed</text:p><text:p/>",
     {"Tabbed", ""}},
    {"CR and LF after the element name end it",
     "<text:h\rtext:outline-level=\"1\">H</text:h><text:p\ntext:style-name=\"P1\">P</text:p>",
     {"H", "P"}},
    {"nested start tag with a tab after its name",
     "<text:p>a<text:p\tx=\"1\">b</text:p>c</text:p>",
     {"abc"}},
    {"no elements at all", "<office:text>plain</office:text>", {}},
    {"empty text", "", {}},
    {"truncated member: the open element takes the rest",
     "<text:p>one</text:p><text:p>two &amp; <text:span>three",
     {"one", "two & three"}},
    {"truncated member: a lone \"<\" stays", "<text:p>one</text:p><text:p>tw<o", {"one", "tw<o"}},
    {"truncated member inside a nested element",
     "<text:p>a<text:p>b</text:p>c<text:p>lost</text:p>",
     {"abclost"}},
    {"start tag cut off before its \">\"",
     "<text:p>one</text:p><text:p text:style-name=\"P",
     {"one", ""}},
    {"start tag cut off in its name", "<text:h>one</text:h><text:h", {"one", ""}},
    {"nested start tag cut off", "<text:p>a<text:p x=\"", {"a<text:p x=\""}},
};

TEST_F(ParagraphsTest, EntriesFromContent) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.description);
        // Drops the reports of the previous case, including those of its ExtractText call.
        recorded.clear();
        EXPECT_EQ(Extract(c.content), c.expected);
        // One opening report, then one per entry.
        EXPECT_EQ(recorded.size(), c.expected.size() + 1);
        // Each report is a pair, and its first half must name the reading phase throughout.
        for (const auto& report : recorded) EXPECT_EQ(report.first, kReadingText);

        std::string joined;
        // The last entry gets its line end too, and a text without entries gives an empty string.
        for (const std::string& entry : c.expected) joined += entry + "\r\n";
        LoadXml(c.content);
        EXPECT_EQ(ExtractText(), joined);

        // The same extraction has to work with the recorder stopped and give the same entries.
        progress::Stop();
        EXPECT_EQ(Extract(c.content), c.expected);
        // Turned on again for the next case, which counts its reports.
        progress::Start();
    }
}

// Each content is the text of one paragraph.
TEST_F(ParagraphsTest, SpaceAndTabElements) {
    const std::string five = "     ";
    const std::string pad(1024, 'x');
    const struct {
        const char* description;
        std::string content;
        std::string expected;
    } cases[] = {
        {"space without a count", "a<text:s/>b", "a b"},
        {"space with a count", "a<text:s text:c=\"3\"/>b", "a   b"},
        {"count 0 is one space", "a<text:s text:c=\"0\"/>b", "a b"},
        {"count not a number", "a<text:s text:c=\"x\"/>b", "a b"},
        {"count with a trailing letter", "a<text:s text:c=\"3x\"/>b", "a b"},
        {"count empty", "a<text:s text:c=\"\"/>b", "a b"},
        {"count single-quoted is not read", "a<text:s text:c='3'/>b", "a b"},
        // Padded, so that the text is long enough for the spaces asked for.
        {"count above the limit", "<text:s text:c=\"5000\"/>" + pad, std::string(1024, ' ') + pad},
        {"count at the limit", "<text:s text:c=\"1024\"/>" + pad, std::string(1024, ' ') + pad},
        {"count that overflows any integer", "<text:s text:c=\"99999999999999999999999\"/>" + pad,
         std::string(1024, ' ') + pad},
        {"count with leading zeros", "a<text:s text:c=\"003\"/>b", "a   b"},
        {"other attributes around the count",
         "a<text:s xml:id=\"s1\" text:c=\"2\" text:style-name=\"x\" />b", "a  b"},
        {"white space around the equals sign", "a<text:s\ttext:c = \"2\"/>b", "a  b"},
        {"only the count attribute itself",
         "a<text:s my-text:c=\"4\" text:cx=\"5\" text:c=\"2\"/>b", "a  b"},
        {"name ended by a tab, CR or LF", "a<text:s\t/>b<text:s\rtext:c=\"2\"/>c<text:s\n/>d",
         "a b  c d"},
        {"space with content: the content is dropped",
         "a<text:s text:c=\"2\">gone<text:span>too</text:span></text:s>b", "a  b"},
        {"space start tag without its closing tag drops the rest", "a<text:s>b", "a "},
        {"tab with content: the content is dropped", "a<text:tab>t</text:tab>b", "a\tb"},
        {"white space before \"/>\" or \">\"",
         "a<text:s\n/>b<text:tab \n/>c<text:line-break\n/>d<text:line-break \t />e"
         "<text:s\t></text:s>f",
         "a b\tc\r\nd\r\ne f"},
        {"a line break only without attributes", "a<text:line-break x=\"1\"/>b", "ab"},
        {"a nested start tag inside a space element's start tag",
         "a<text:s <text:p text:c=\"3\">b</text:p>c", "a   "},
        {"space cut off before its \">\" stays as written", "a<text:s", "a<text:s"},
        {"tab", "a<text:tab/>b", "a\tb"},
        {"tab with attributes", "a<text:tab text:tab-ref=\"2\"/>b", "a\tb"},
        {"tab written with a closing tag", "a<text:tab></text:tab>b", "a\tb"},
        {"near-names are other elements",
         "<text:span>s</text:span><text:section>e</text:section><text:soft-page-break/>"
         "<text:sequence text:ref-name=\"r\">1</text:sequence><text:tab-stop/><text:sx/>",
         "se1"},
        {"the pieces of a Writer paragraph",
         "Tab<text:tab/>separated<text:tab/>values, a run of five spaces [ "
         "<text:s text:c=\"4\"/>], a line<text:line-break/>break",
         "Tab\tseparated\tvalues, a run of five spaces [" + five + "], a line\r\nbreak"},
        {"inside spans, as Calligra writes it",
         "<text:span text:style-name=\"T3\">Привет,<text:s/></text:span>"
         "<text:span text:style-name=\"T3\">你好</text:span>",
         "Привет, 你好"},
        {"white space around explicit spaces and tabs",
         "  a <text:s text:c=\"2\"/> <text:tab/><text:tab/> ", "a   \t\t"},
        {"two typed spaces as an office suite writes them", "a <text:s/>b", "a  b"},
        {"markup does not break a run", "a <text:span> b</text:span>", "a b"},
        {"indented markup", "\n        <text:bookmark text:name=\"x\"/>\n      ", ""},
        {"a run inside a span before the text", "<text:span>1    </text:span>Heading one",
         "1 Heading one"},
        {"references are not raw white space", "a&#x20;&#x20;b&#9; ", "a  b\t"},
        {"line ends read as LF, then collapsed", "a\r\n\rb\rc", "a b c"},
        {"a run after a line break is dropped", "a<text:line-break/>\n   b", "a\r\nb"},
        {"entities decoded after the spaces are in", "&lt;<text:s/>&gt;&am<text:s/>p;",
         "< >&am p;"},
        {"an unclosed \"<\" stays", "a<b c&amp; d", "a<b c& d"},
        {"a space or tab element in a span is part of it", "a<b c<text:s/>d<x<text:tab/>y>z",
         "ady>z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const std::string paragraph = "<text:p>" + c.content + "</text:p>";
        EXPECT_EQ(Extract(paragraph), Entries{c.expected});
        LoadXml(paragraph);
        EXPECT_EQ(ExtractText(), c.expected + "\r\n");
    }
}

TEST_F(ParagraphsTest, RandomMarkupFollowsThePlainRules) {
    // Well-formed pieces, as office suites write them...
    std::vector<std::string> written = {"<text:s/>",
                                        "<text:s text:c=\"3\"/>",
                                        "<text:tab/>",
                                        "<text:tab text:tab-ref=\"1\"/>",
                                        "<text:span text:style-name=\"T1\">",
                                        "</text:span>",
                                        "<text:soft-page-break/>",
                                        "<text:sequence>",
                                        "</text:sequence>",
                                        "a",
                                        " ",
                                        "\t",
                                        "&amp;",
                                        "&#65;",
                                        "&",
                                        "lt;"};
    // ...and markup of any shape, under the rules for malformed markup.
    std::vector<std::string> any = written;
    for (const char* piece : {"<text:s>", "</text:s>", "<text:s", "<text:tab", "<", ">", "/"})
        any.push_back(piece);
    for (const std::vector<std::string>* pieces : {&written, &any}) {
        for (unsigned seed = 1; seed <= 200; ++seed) {
            std::mt19937 random(seed);
            std::uniform_int_distribution<std::size_t> pick(0, pieces->size() - 1);
            std::string content;
            for (int i = 0; i < 40; ++i) content += (*pieces)[pick(random)];
            SCOPED_TRACE(content);
            EXPECT_EQ(Extract("<text:p>" + content + "</text:p>"),
                      Entries{reference::PlainParagraph(content)});
        }
    }
}

// Cut anywhere, markup of any shape gives in steps what it gives whole: an
// element open over several steps keeps only its undecided bytes, and what
// it has decided must not change when the rest comes.
TEST_F(ParagraphsTest, StepsGiveTheWholeScanOnAnyMarkup) {
    const std::vector<std::string> pieces = {"<text:p>",
                                             "</text:p>",
                                             "<text:p/>",
                                             "<text:h>",
                                             "</text:h>",
                                             "<text:s>",
                                             "</text:s>",
                                             "<text:s/>",
                                             "<text:s text:c=\"3\"/>",
                                             "<text:s",
                                             "<text:s ",
                                             "<text:s text:c=\"2\">",
                                             "<text:tab/>",
                                             "<text:tab ",
                                             "<text:line-break/>",
                                             "<text:tab",
                                             "<span>",
                                             "<",
                                             ">",
                                             "/",
                                             "a",
                                             "bc ",
                                             "&amp;",
                                             "&",
                                             "#65;",
                                             "<text:p a=\"x/\">",
                                             "<text:h b ",
                                             " ",
                                             "\r\n",
                                             "\r",
                                             "\n\t",
                                             "&#x20;",
                                             "<text:tab>",
                                             "</text:tab>",
                                             "<text:line-break\n/>",
                                             "<text:span>",
                                             "<text:p<x>",
                                             "<text:s <text:p text:c=\"2\">",
                                             "</text:p<x>"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
        std::string content = "<text:p>";
        for (int i = 0; i < 60; ++i) content += pieces[pick(random)];
        SCOPED_TRACE(content);
        LoadXml(content);
        tesvarn::EntryList whole;
        ExtractParagraphs(&whole);
        ASSERT_EQ(Copy(whole), reference::PlainEntries(content, tesvarn::CurrentText().size()));
        // Reports count the raw bytes, before line breaks are replaced.
        recorded.clear();
        tesvarn::EntryList one_step;
        reference::ScanInSteps(content, content.size(), one_step);
        ASSERT_EQ(Copy(one_step), Copy(whole));
        const Reports whole_reports = recorded;
        for (const std::size_t step : {1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
            recorded.clear();
            tesvarn::EntryList list;
            reference::ScanInSteps(content, step, list);
            ASSERT_EQ(Copy(list), Copy(whole)) << "steps of " << step;
            ASSERT_EQ(recorded, whole_reports) << "steps of " << step;
            ASSERT_EQ(reference::ScanHandingOn(content, step), Copy(whole))
                << "handed on in steps of " << step;
        }
        recorded.clear();
    }
}

// An element open over megabytes has its entry decoded as it grows and its
// undecided bytes moved out of the way; the result must still be the whole
// scan's, however the steps cut the references and tags.
TEST_F(ParagraphsTest, ElementsOfMegabytesGiveInStepsWhatTheyGiveWhole) {
    // The order matters, because the weights of the random part below are matched to these pieces
    // by position.
    const std::vector<std::string> pieces = {"&amp;",
                                             "&",
                                             "#65;",
                                             "&#x4",
                                             "1;",
                                             "lt;",
                                             "a",
                                             "<text:s text:c=\"2\"/>",
                                             "<text:s>",
                                             "</text:s>",
                                             "<",
                                             ">",
                                             "<text:line-break/>",
                                             "</text:p>",
                                             "<text:p>"};
    // A megabyte of references, decoded while the bytes after them may
    // still be taken back.
    const std::size_t n = (1u << 20) / 5 + 4;
    // At five bytes each, the 209719 references take 1048595 bytes, which is 19 more than a
    // megabyte of 1048576, and they decode to one "&" each.
    std::string amps;
    for (std::size_t i = 0; i < n; ++i) amps += "&amp;";
    // What follows the references stays undecided until the end is known. A space element that
    // closes drops its content, but without a closing tag it would be one space with the content
    // kept. A "<" likewise drops everything up to its ">", or stays as text if none comes. The
    // 9000 letters are longer than two steps of 4093 bytes, so with those steps the decision has
    // to be held over from one step to another.
    const struct {
        const char* description;
        std::string content;
        std::string expected;
    } cases[] = {
        {"a space element closed later",
         amps + "<text:s>&amp;&amp;" + std::string(9000, 'x') + "</text:s>y",
         std::string(n, '&') + " y"},
        {"a '<' closed later", amps + "<&amp;&amp;" + std::string(9000, 'x') + ">y",
         std::string(n, '&') + "y"},
        {"a '<' never closed", amps + "<&amp;" + std::string(9000, 'x'),
         std::string(n, '&') + "<&" + std::string(9000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Neither size is a multiple of 5 (4093 leaves 3, 65536 leaves 1), so the cuts wander
        // through all places within the five-byte references.
        for (const std::size_t step : {4093u, 65536u}) {
            tesvarn::EntryList list;
            reference::ScanInSteps("<text:p>" + c.content + "</text:p>", step, list);
            // The comparison sits inside ASSERT_TRUE because ASSERT_EQ would print both texts, a
            // megabyte each, on a failure.
            ASSERT_TRUE(Copy(list) == Entries{c.expected}) << "steps of " << step;
        }
    }
    // For seed 1 the weight of "</text:p>" is 0, so the first paragraph is never closed and runs
    // on for the whole three megabytes. With the other seeds a closing tag is rare, about one
    // piece in 12500, so the elements are still long but there are several of them.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        // Mostly references, and an unclosed '<' or space element soon
        // closed: they drop what follows them up to their end.
        std::discrete_distribution<std::size_t> pick(
            {40, 20, 10, 10, 10, 10, 20, 2, 0.2, 1, 0.2, 1, 1, seed == 1 ? 0.0 : 0.01, 0.01});
        std::string content = "<text:p>";
        while (content.size() < (3u << 20)) content += pieces[pick(random)];
        // The whole scan is the only measure here, as random content has no expected text written
        // out.
        LoadXml(content);
        tesvarn::EntryList whole;
        ExtractParagraphs(&whole);
        // The last size is just over a megabyte, so the content arrives in about three large
        // pieces and not in hundreds of small ones.
        for (const std::size_t step : {4093u, 65536u, (1u << 20) + 7}) {
            tesvarn::EntryList list;
            reference::ScanInSteps(content, step, list);
            ASSERT_TRUE(Copy(list) == Copy(whole)) << "seed " << seed << ", steps of " << step;
        }
    }
}

// Fills Text up to Length with "x", which adds no markup and so no entries. A longer Text would be
// cut off, so Length must be at least its size.
std::string Padded(std::string Text, std::size_t Length) {
    Text.resize(Length, 'x');
    return Text;
}

TEST_F(ParagraphsTest, ProgressReports) {
    struct ProgressCase {
        const char* description;
        std::string content;
        Reports expected;
    };
    // The closing tag "</text:p>" starts at byte 100 of 200.
    const std::string half = Padded("<text:p>" + std::string(91, 'a') + "</text:p>", 200);
    // Positions count from 1 and the percentage is rounded down. In the second case the text is
    // 100 bytes long, the closing tag begins at byte 11 and the empty element ends before byte 29,
    // which gives 11 and 29 directly. In the truncated case the text has 29 bytes, so 11 * 100 /
    // 29 gives 37, and the open element at the end reports 100.
    const ProgressCase cases[] = {
        {"the closing tag's position over the length",
         half,
         {{kReadingText, 0}, {kReadingText, 50}}},
        {"one report per entry, none after the loop",
         "<text:p>ab</text:p><text:p/>" + std::string(72, ' '),
         {{kReadingText, 0}, {kReadingText, 11}, {kReadingText, 29}}},
        // An empty element's End is the byte after its "/>", so a text ending
        // with one reports more than 100.
        {"self-closing element at the end", "<text:p/>", {{kReadingText, 0}, {kReadingText, 111}}},
        {"truncated member reports the whole text",
         "<text:p>ab</text:p><text:p>cd",
         {{kReadingText, 0}, {kReadingText, 37}, {kReadingText, 100}}},
        {"start tag cut off reports the whole text",
         "<text:p",
         {{kReadingText, 0}, {kReadingText, 100}}},
        {"no element: only the opening report", "<office:text/>", {{kReadingText, 0}}},
        {"empty text: only the opening report", "", {{kReadingText, 0}}},
    };
    // ExtractText has to send the same reports as ExtractParagraphs, so the list is emptied
    // between the two and compared twice.
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.description);
        recorded.clear();
        Extract(c.content);
        EXPECT_EQ(recorded, c.expected);
        recorded.clear();
        LoadXml(c.content);
        ExtractText();
        EXPECT_EQ(recorded, c.expected);
    }
}

TEST_F(ParagraphsTest, PercentageFormedIn64Bits) {
    // End * 100 passes even the unsigned 32-bit range for a closing tag
    // beyond 43 MB.
    const std::size_t close = 45'000'000;
    // Ten bytes fewer, since "<text:p>a" takes nine and the closing tag then starts at byte
    // 45000000, counted from 1. Times 100 that is 4500000000, above the 32-bit limit of
    // 4294967295. Divided by the length of 50000000 it gives 90; a product wrapped to 32 bits
    // would be 205032704 and give 4.
    std::string content(close - 10, 'x');
    content += "<text:p>a</text:p>";
    LoadXml(Padded(std::move(content), 50'000'000));
    tesvarn::EntryList list;
    ExtractParagraphs(&list);
    EXPECT_EQ(Copy(list), Entries{"a"});
    EXPECT_EQ(recorded, (Reports{{kReadingText, 0}, {kReadingText, 90}}));
}

// Without a list the call returns before the scan begins, so not even the opening report is sent.
TEST_F(ParagraphsTest, NoListDoesNothing) {
    LoadXml("<text:p>Hello</text:p>");
    ExtractParagraphs(nullptr);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(ParagraphsTest, CurrentTextIsLeftAlone) {
    const std::string content = "<text:p>a<text:line-break/>b</text:p>";
    LoadXml(content);
    // Held as a string of its own, so that the last check compares with the text as it was and not
    // with the current text itself.
    const std::string before = tesvarn::CurrentText();
    tesvarn::EntryList list;
    ExtractParagraphs(&list);
    // Both extractions turn the line break into CR LF for their result. The second still finds the
    // text as loaded, and neither may write that change back into the current text.
    EXPECT_EQ(ExtractText(), "a\r\nb\r\n");
    EXPECT_EQ(tesvarn::CurrentText(), before);
}

}  // namespace
