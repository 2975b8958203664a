#include <utility>

#include "document/document.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {
std::vector<std::string> paragraph_list;
}  // namespace

std::vector<std::string>& ParagraphList() {
    return paragraph_list;
}

bool ReadDocumentText(const std::string& FileName) {
    // The record is rewritten here, so a later LoadDocument of the cached
    // name must not trust it.
    ResetDocumentCache();
    ClearProperties();
    paragraph_list.clear();

    std::vector<std::string> members;
    if (ReadDocumentParts(FileName, {"meta.xml", "content.xml"}, members).status !=
        MemberStatus::ok)
        return false;
    std::string& meta = members[0];
    std::string& content = members[1];

    ReportProgress(kReadingProperties, 0);
    LoadXml(std::move(meta));
    TDocProperties& properties = DocProperties();
    properties.texts[fiTitle] = GetTagValue("dc:title");
    properties.texts[fiDescription] = GetTagValue("dc:description");
    properties.texts[fiSubject] = GetTagValue("dc:subject");

    ReportProgress(kReadingText, 0);
    LoadXml(std::move(content));
    ExtractParagraphs(&paragraph_list);
    return true;
}

}  // namespace tesvarn
