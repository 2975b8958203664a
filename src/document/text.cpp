#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "document/document.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

EntryList paragraph_list;

// content.xml is scanned in steps of this size, so that no more of it than
// one step and an unfinished element is held at once.
constexpr std::size_t kTextStep = 256 * 1024;

void BeginText(TextScan& Scan, std::uint64_t ContentSize) {
    ReportProgress(kReadingProperties, 0);
    ReportProgress(kReadingText, 0);
    BeginTextScan(Scan, paragraph_list, ContentSize);
}

// The title, description and subject from a meta.xml text, left as the
// scanner's current text. Only once both members were read, so that a
// failure leaves the current text as it was.
void ReadProperties(std::string Meta) {
    LoadXml(std::move(Meta));
    TDocProperties& properties = DocProperties();
    properties.texts[fiTitle] = GetTagValue("dc:title");
    properties.texts[fiDescription] = GetTagValue("dc:description");
    properties.texts[fiSubject] = GetTagValue("dc:subject");
}

bool ReadText(const std::string& FileName) {
    std::vector<std::string> members;
    if (ReadDocumentParts(FileName, {"meta.xml", "content.xml"}, members).status != MemberStatus::ok)
        return false;
    const std::string_view content = members[1];
    TextScan scan;
    BeginText(scan, content.size());
    for (std::size_t at = 0; at < content.size(); at += kTextStep)
        ScanTextStep(scan, content.substr(at, kTextStep));
    EndTextScan(scan);
    ReadProperties(std::move(members[0]));
    return true;
}

}  // namespace

EntryList& ParagraphList() {
    return paragraph_list;
}

bool ReadDocumentText(const std::string& FileName) noexcept {
    // The record is rewritten here, so a later LoadDocument of the cached
    // name must not trust it.
    ResetDocumentCache();
    ClearProperties();
    ClearEntries(paragraph_list);
    bool ok = false;
    try {
        ok = ReadText(FileName);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        ClearProperties();
        ClearEntries(paragraph_list);
    }
    return ok;
}

}  // namespace tesvarn
