#include "document/text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "document/guard.h"
#include "document/metadata.h"
#include "document/read.h"
#include "document/record.h"
#include "scan/meta_names.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

EntryList paragraph_list;

TextScanPtr BeginText(std::uint64_t ContentSize) {
    ReportProgress(kReadingProperties, 0);
    ReportProgress(kReadingText, 0);
    return BeginTextScan(paragraph_list, ContentSize);
}

// The title, description and subject from a meta.xml text, left as the
// scanner's current text. Only once both parts were read, so that a
// failure leaves the current text as it was.
void ReadProperties(std::string Meta) {
    LoadXml(std::move(Meta));
    TDocProperties& properties = DocProperties();
    properties.texts[kTitle] = GetTagValue(meta_xml::kTitle);
    properties.texts[kDescription] = GetTagValue(meta_xml::kDescription);
    properties.texts[kSubject] = GetTagValue(meta_xml::kSubject);
}

// content.xml is scanned step by step as it is inflated; meta.xml, a few KiB,
// is kept whole until both were read. A content.xml that fails its size or
// CRC check at its end has been reported on by then, and its entries are
// dropped.
bool ReadText(const std::string& FileName) {
    std::string meta;
    TextScanPtr scan;
    std::vector<std::uint64_t> sizes(2, 0);
    const auto begin = [&] {
        if (!scan) scan = BeginText(sizes[1]);
    };
    const std::vector<PartSink> sinks = {CollectingSink(meta), [&](std::string_view Step) {
                                             begin();
                                             ScanTextStep(*scan, Step);
                                             return true;
                                         }};
    if (ReadDocumentParts(FileName, {"meta.xml", "content.xml"}, sinks, nullptr, &sizes).status !=
        MemberStatus::kOk)
        return false;
    begin();
    EndTextScan(*scan);
    ReadProperties(std::move(meta));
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
    const bool ok = Guard([&] { return ReadText(FileName); }, [](MemberStatus) { return false; });
    if (!ok) {
        ClearProperties();
        ClearEntries(paragraph_list);
    }
    return ok;
}

}  // namespace tesvarn
