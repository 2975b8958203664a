#include "generate.h"

namespace bench {

namespace {

constexpr const char* kMetaHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-meta xmlns:grddl=\"http://www.w3.org/2003/g/data-view#\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "xmlns:ooo=\"http://openoffice.org/2004/office\" "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "office:version=\"1.3\"><office:meta>";
constexpr const char* kMetaTail = "</office:meta></office:document-meta>";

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

}  // namespace

std::string GenerateMetaXml(std::size_t Bytes) {
    std::string xml = kMetaHead;
    xml += kTypicalFields;
    const std::size_t tail = std::char_traits<char>::length(kMetaTail);
    for (unsigned n = 5; xml.size() + tail < Bytes; ++n) {
        const std::string number = std::to_string(n);
        xml += "<meta:user-defined meta:name=\"Property " + number +
               "\" meta:value-type=\"string\">value of property " + number + "</meta:user-defined>";
    }
    xml += kMetaTail;
    return xml;
}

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

std::string GenerateContentXml(std::size_t Bytes) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
        "<office:body><office:text>";
    const std::string tail = "</office:text></office:body></office:document-content>";
    for (unsigned n = 1; xml.size() + tail.size() < Bytes; ++n) {
        const std::string number = std::to_string(n);
        if (n % 20 == 1) {
            xml += "<text:h text:style-name=\"P1\" text:outline-level=\"1\">Heading " + number +
                   "</text:h>";
        } else if (n % 20 == 7) {
            xml += "<text:p text:style-name=\"P2\"/>";
        } else {
            xml += "<text:p text:style-name=\"P3\">Paragraph " + number +
                   " holds <text:span text:style-name=\"T1\">a span</text:span>, escaped "
                   "&lt;characters&gt; &amp; &quot;quotes&quot;,<text:tab/>a tab,<text:s "
                   "text:c=\"4\"/>spaces<text:line-break/>and a second line of ordinary "
                   "words.</text:p>";
        }
    }
    xml += tail;
    return xml;
}

}  // namespace bench
