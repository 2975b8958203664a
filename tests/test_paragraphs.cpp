#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "scan/scan.h"

namespace {

using tesvarn::ExtractParagraphs;
using tesvarn::ExtractText;
using tesvarn::kReadingText;
using tesvarn::LoadXml;
using tesvarn::ProgressCallback;
using Entries = std::vector<std::string>;
using Reports = std::vector<std::pair<std::string, int>>;

Reports recorded;

void Record(const char* Msg, std::int32_t Perc) {
    recorded.emplace_back(Msg, Perc);
}

class ParagraphsTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorded.clear();
        ProgressCallback = Record;
    }
    void TearDown() override { ProgressCallback = nullptr; }
};

Entries Extract(std::string Content) {
    LoadXml(std::move(Content));
    Entries list{"stale entry"};
    ExtractParagraphs(&list);
    return list;
}

struct Case {
    const char* description;
    std::string content;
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
    {"space and tab elements leave nothing",
     "<text:p>x<text:s text:c=\"2\"/>y<text:tab/>z</text:p>",
     {"xyz"}},
    {"line break becomes CR LF", "<text:p>a<text:line-break/>b</text:p>", {"a\r\nb"}},
    {"markup removed before entities are decoded", "<text:p>&lt;b&gt;</text:p>", {"<b>"}},
    {"entities decoded once", "<text:p>&amp;amp; &quot;&apos;</text:p>", {"&amp; \"'"}},
    {"nothing trimmed", "<text:p>  two  spaces\t</text:p>", {"  two  spaces\t"}},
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
        recorded.clear();
        EXPECT_EQ(Extract(c.content), c.expected);
        // One opening report, then one per entry.
        EXPECT_EQ(recorded.size(), c.expected.size() + 1);
        for (const auto& report : recorded) EXPECT_EQ(report.first, kReadingText);

        std::string joined;
        for (const std::string& entry : c.expected) joined += entry + "\r\n";
        LoadXml(c.content);
        EXPECT_EQ(ExtractText(), joined);

        ProgressCallback = nullptr;
        EXPECT_EQ(Extract(c.content), c.expected);
        ProgressCallback = Record;
    }
}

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
    std::string content(close - 10, 'x');
    content += "<text:p>a</text:p>";
    LoadXml(Padded(std::move(content), 50'000'000));
    Entries list;
    ExtractParagraphs(&list);
    EXPECT_EQ(list, Entries{"a"});
    EXPECT_EQ(recorded, (Reports{{kReadingText, 0}, {kReadingText, 90}}));
}

TEST_F(ParagraphsTest, NoListDoesNothing) {
    LoadXml("<text:p>Hello</text:p>");
    ExtractParagraphs(nullptr);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(ParagraphsTest, CurrentTextIsLeftAlone) {
    const std::string content = "<text:p>a<text:line-break/>b</text:p>";
    LoadXml(content);
    const std::string before = tesvarn::CurrentText();
    Entries list;
    ExtractParagraphs(&list);
    EXPECT_EQ(ExtractText(), "a\r\nb\r\n");
    EXPECT_EQ(tesvarn::CurrentText(), before);
}

}  // namespace
