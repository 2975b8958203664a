#include "document/document.h"
#include "document/file.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

// The one-entry document cache. `known` is false only after a reset: the
// initial state is a cached failure for the empty name.
struct DocumentCache {
    bool known = true;
    std::string name;
    FileIdentity identity;
    bool ok = false;
};
DocumentCache cache;

void DateToText(std::string& Value) {
    ReplaceFirst(Value, "T", " ");
}

bool ReadAndParse(const std::string& FileName) {
    std::string text;
    // The identity is that of the file actually read, so a file changed
    // between a lookup and this read is simply read again next time.
    FileIdentity identity;
    const MemberStatus status = ReadDocumentPart(FileName, "meta.xml", text, &identity).status;
    // A file that exists but cannot be opened is keyed as it stands.
    cache.identity = status == MemberStatus::kOpenFailed ? IdentifyFile(FileName) : identity;
    const bool ok = status == MemberStatus::kOk;
    if (ok) ParseMetaXml(std::move(text));
    return ok;
}

}  // namespace

void ParseMetaXml(std::string Text) {
    TDocProperties& record = DocProperties();
    auto& texts = record.texts;
    LoadXml(std::move(Text));
    texts[kGenerator] = GetTagValue("meta:generator");
    texts[kTitle] = GetTagValue("dc:title");
    texts[kDescription] = GetTagValue("dc:description");
    texts[kSubject] = GetTagValue("dc:subject");
    texts[kInitialCreator] = GetTagValue("meta:initial-creator");
    texts[kCreator] = GetTagValue("dc:creator");
    texts[kCreationDate] = GetTagValue("meta:creation-date");
    texts[kModificationDate] = GetTagValue("dc:date");
    texts[kKeywords] = GetTagList("meta:keyword");
    texts[kLanguage] = GetTagValue("dc:language");
    GetUserDefinedValues(texts[kUserInfo1], texts[kUserInfo2], texts[kUserInfo3],
                         texts[kUserInfo4]);
    // Attribute values are left as written, but the address is shown as the
    // document means it: "&amp;" in it is a "&".
    texts[kUrl] = DecodeEntities(GetTagAttribute("meta:auto-reload", "xlink:href"));
    texts[kPrintDate] = GetTagValue("meta:print-date");
    texts[kPrintedBy] = GetTagValue("meta:printed-by");
    DateToText(texts[kCreationDate]);
    DateToText(texts[kModificationDate]);
    DateToText(texts[kPrintDate]);
    record.edition_cycles = TextToInt(GetTagValue("meta:editing-cycles"), 0);
    GetDuration("meta:editing-duration", record.edition_time.wHour, record.edition_time.wMinute,
                record.edition_time.wSecond);
    GetStatistics(record.statistics);
}

bool LoadDocument(const std::string& FileName) noexcept {
    try {
        if (cache.known && FileName == cache.name && IdentifyFile(FileName) == cache.identity)
            return cache.ok;
        cache.known = true;
        cache.ok = false;
        cache.name = FileName;
        ClearProperties();
        cache.ok = ReadAndParse(FileName);
    } catch (...) {
        ClearProperties();
        cache.ok = false;
        // A name that could not even be stored must not answer for another.
        if (cache.name != FileName) cache.known = false;
    }
    return cache.ok;
}

void ResetDocumentCache() noexcept {
    cache.known = false;
}

}  // namespace tesvarn
