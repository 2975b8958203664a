/*
 * Builds XML text in memory by joining fixed fragments with filler until a requested size is
 * reached. The metadata builders share one head and one tail, which open and close the same two
 * elements, and two of them also share the block of typical fields. Filler is either numbered
 * properties or words picked by a small generator with a fixed seed, so no clock or outside
 * randomness is involved. Sizes are lower bounds counted in bytes of markup, because whole pieces
 * are added and never cut.
 */
#include "generate.h"

namespace bench {

namespace {

// Leaves office:document-meta and office:meta open. Whatever is appended must be balanced in
// itself and be followed by kMetaTail, or the result is not well-formed.
constexpr const char* kMetaHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-meta xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:ooo=\"http://openoffice.org/2004/office\" "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "office:version=\"1.3\"><office:meta>";
constexpr const char* kMetaTail = "</office:meta></office:document-meta>";

// LongDescriptionMetaXml searches this text for the whole dc:description content, so an edit to
// that sentence must be made there too. The four user-defined entries at the end are why padding
// starts at 5.
constexpr const char* kTypicalFields =
    "<dc:title>Meeting minutes</dc:title><dc:subject>Weekly sync</dc:subject>"
    "<meta:keyword>minutes</meta:keyword><meta:keyword>weekly</meta:keyword>"
    "<meta:keyword>team</meta:keyword><dc:description>Attendees: Carol, Dave &amp; Erin\n"
    "Decisions: none</dc:description><meta:initial-creator>Carol Writer</meta:initial-creator>"
    "<meta:creation-date>2019-03-11T10:15:30</meta:creation-date><dc:creator>Dave "
    "Editor</dc:creator><dc:date>2019-03-12T08:00:00</dc:date><meta:printed-by>Dave "
    "Editor</meta:printed-by><meta:print-date>2019-03-12T08:05:00</meta:print-date>"
    "<dc:language>en-GB</dc:language><meta:editing-cycles>12</meta:editing-cycles>"
    "<meta:editing-duration>PT1H10M5S</meta:editing-duration>"
    "<meta:auto-reload meta:delay=\"PT0S\" xlink:href=\"http://example.org/minutes\"/>"
    "<meta:document-statistic meta:table-count=\"1\" meta:image-count=\"2\" "
    "meta:object-count=\"0\" meta:page-count=\"3\" meta:paragraph-count=\"19\" "
    "meta:word-count=\"80\" meta:character-count=\"403\" "
    "meta:non-whitespace-character-count=\"339\"/>"
    "<meta:generator>LibreOffice/7.4.7.2$Linux_X86_64 "
    "LibreOffice_project/40$Build-2</meta:generator>"
    "<meta:user-defined meta:name=\"Info 1\">first</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 2\">second</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 3\">third</meta:user-defined>"
    "<meta:user-defined meta:name=\"Info 4\">fourth</meta:user-defined>";

const char* const kWords[] = {"report", "quarter", "numbers", "the", "of", "and",
                              "budget", "team",    "review",  "a",   "in", "plan"};

}  // namespace

std::string GenerateMetaXml(std::size_t Bytes) {
    std::string xml = kMetaHead;
    xml += kTypicalFields;
    const std::size_t tail = std::char_traits<char>::length(kMetaTail);
    // The closing tags are counted before they are added, so padding stops as soon as the finished
    // text reaches Bytes. Property 5 adds 106 bytes and property 10 adds 108, as the number
    // appears twice; the result passes Bytes by less than one property. If the fixed parts are
    // already long enough, none is added.
    for (unsigned n = 5; xml.size() + tail < Bytes; ++n) {
        const std::string number = std::to_string(n);
        xml += "<meta:user-defined meta:name=\"Property " + number +
               "\" meta:value-type=\"string\">value of property " + number + "</meta:user-defined>";
    }
    xml += kMetaTail;
    return xml;
}

// Grows a description from random pieces, then swaps it for the short one in the typical fields.
// Bytes measures the description alone, as escaped markup: "&#xE9;" counts as six bytes though it
// parses to one letter. The pieces must stay escaped, since they are inserted as they are. The
// literal for the word with "\xbc" is split before "ber" because b and e are hex digits and would
// be read as part of the escape.
std::string LongDescriptionMetaXml(std::size_t Bytes) {
    // Words, and what a converter writes between them, picked at random.
    static const char* const kPieces[] = {
        "report",
        "quarter",
        "numbers",
        "the",
        "of",
        "and",
        "budget",
        "team",
        "review",
        "a",
        "in",
        "plan",
        "r&#xE9;sum&#xE9;",
        "caf&#xE9;",
        "na&#xEF;ve",
        "&#x2013;",
        "&amp;",
        "&lt;5%&gt;",
        "&quot;target&quot;",
        "team&apos;s",
        "\xc3\xbc"
        "ber",
        "f\xc3\xbcr",
        "\xce\xb4\xce\xad\xce\xbb\xcf\x84\xce\xb1",
        ".&#xd;\n",
        ",",
    };
    unsigned seed = 4321;
    std::string description;
    while (description.size() < Bytes) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same
        // everywhere. The high bits are used because the low bits of such a generator repeat with
        // short periods. The first step gives 875687430, which shifted by 16 is 13361, and 13361 %
        // 25 = 11 picks "plan".
        seed = seed * 1103515245u + 12345u;
        description += kPieces[(seed >> 16) % (sizeof kPieces / sizeof *kPieces)];
        description += ' ';
    }
    std::string fields = kTypicalFields;
    const std::string typical = "Attendees: Carol, Dave &amp; Erin\nDecisions: none";
    // The search must succeed: with no match, find returns npos and replace throws
    // std::out_of_range.
    fields.replace(fields.find(typical), typical.size(), description);
    return kMetaHead + fields + kMetaTail;
}

// Has no title, subject or description, so a reader must cope with all three being absent. The two
// dates carry nine fractional digits and one, which exercises both lengths.
std::string SmallMetaXml() {
    return std::string(kMetaHead) +
           "<meta:creation-date>2023-01-05T09:00:00.123456789</meta:creation-date>"
           "<dc:date>2023-01-05T09:01:00.5</dc:date><meta:editing-cycles>1</meta:editing-cycles>"
           "<meta:editing-duration>PT1M</meta:editing-duration>"
           "<meta:document-statistic meta:table-count=\"0\" meta:image-count=\"0\" "
           "meta:object-count=\"0\" meta:page-count=\"1\" meta:paragraph-count=\"0\" "
           "meta:word-count=\"0\" meta:character-count=\"0\" "
           "meta:non-whitespace-character-count=\"0\"/>"
           "<meta:generator>LibreOffice/7.4.7.2$Linux_X86_64 "
           "LibreOffice_project/40$Build-2</meta:generator>" +
           kMetaTail;
}

// Repeats a cycle of eight blocks until the text is long enough, then closes the three open
// elements. The size test comes before each block and leaves out the closing tags, so the result
// exceeds Bytes by at most one block and those tags. With Bytes at 0 there are no blocks, only the
// empty frame.
std::string GenerateContentXml(std::size_t Bytes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:text>";
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Keeps 15 bits, so values run from 0 to 32767. The first is 21468, and 21468 % 12 = 0
        // makes "report" the first word of the first heading.
        return (seed >> 16) & 0x7fff;
    };
    const auto words = [&](int Count) {
        std::string run;
        for (int i = 0; i < Count; ++i) {
            // Spaces go between words only; the callers supply any space needed next to a tag.
            if (i > 0) run += ' ';
            run += kWords[next() % (sizeof kWords / sizeof *kWords)];
        }
        return run;
    };
    for (std::size_t n = 0; text.size() < Bytes; ++n) {
        // Values 6 and 7 both reach the default, so two blocks in eight are plain paragraphs of 20
        // words.
        switch (n % 8) {
            case 0:
                text += "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">" +
                        words(4) + "</text:h>";
                break;
            case 1:
                text += "<text:p text:style-name=\"Standard\">" + words(12) +
                        " <text:span text:style-name=\"T1\">" + words(3) + "</text:span> " +
                        words(10) + " &amp; &lt;" + words(1) + "&gt; &quot;" + words(2) +
                        "&quot;.</text:p>";
                break;
            case 2:
                // Covers the elements that stand for whitespace: a reader has to turn the tab, the
                // three spaces and the line break into characters.
                text += "<text:p text:style-name=\"Standard\">" + words(6) + "<text:tab/>" +
                        words(3) + "<text:s text:c=\"3\"/>" + words(5) + "<text:line-break/>" +
                        words(8) + "</text:p>";
                break;
            case 3:
                // The counter serves as the note's number, so ids do not repeat: ftn3, ftn11,
                // ftn19. The note body holds a paragraph inside the outer paragraph, which tests
                // how a reader treats nesting.
                text += "<text:p text:style-name=\"Standard\">" + words(9) +
                        "<text:note text:id=\"ftn" + std::to_string(n) +
                        "\" text:note-class=\"footnote\"><text:note-citation>" + std::to_string(n) +
                        "</text:note-citation><text:note-body><text:p "
                        "text:style-name=\"Footnote\">" +
                        words(7) + "&apos;s note.</text:p></text:note-body></text:note> " +
                        words(6) + ".</text:p>";
                break;
            case 4:
                // An empty element still counts as a paragraph and should give an empty entry.
                text += "<text:p text:style-name=\"P2\"/>";
                break;
            case 5:
                text += "<text:p text:style-name=\"Standard\">" + words(3) +
                        "<draw:frame draw:name=\"Frame" + std::to_string(n) +
                        "\"><draw:text-box><text:p text:style-name=\"Frame_20_contents\">" +
                        words(4) + "</text:p></draw:text-box></draw:frame>" + words(3) +
                        "</text:p>";
                break;
            default:
                text += "<text:p text:style-name=\"Standard\">" + words(20) + "</text:p>";
                break;
        }
    }
    text += "</office:text></office:body></office:document-content>";
    return text;
}

}  // namespace bench
