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
    cache.identity = status == MemberStatus::open_failed ? IdentifyFile(FileName) : identity;
    const bool ok = status == MemberStatus::ok;
    if (ok) ParseMetaXml(std::move(text));
    return ok;
}

}  // namespace

void ParseMetaXml(std::string Text) {
    TDocProperties& record = DocProperties();
    auto& texts = record.texts;
    LoadXml(std::move(Text));
    texts[fiGenerator] = GetTagValue("meta:generator");
    texts[fiTitle] = GetTagValue("dc:title");
    texts[fiDescription] = GetTagValue("dc:description");
    texts[fiSubject] = GetTagValue("dc:subject");
    texts[fiInitialCreator] = GetTagValue("meta:initial-creator");
    texts[fiCreator] = GetTagValue("dc:creator");
    texts[fiCreationDate] = GetTagValue("meta:creation-date");
    texts[fiModificationDate] = GetTagValue("dc:date");
    texts[fiKeywords] = GetTagList("meta:keyword");
    texts[fiLanguage] = GetTagValue("dc:language");
    GetUserDefinedValues(texts[fiUserInfo1], texts[fiUserInfo2], texts[fiUserInfo3],
                         texts[fiUserInfo4]);
    // Attribute values are left as written, but the address is shown as the
    // document means it: "&amp;" in it is a "&".
    texts[fiUrl] = DecodeEntities(GetTagAttribute("meta:auto-reload", "xlink:href"));
    texts[fiPrintDate] = GetTagValue("meta:print-date");
    texts[fiPrintedBy] = GetTagValue("meta:printed-by");
    DateToText(texts[fiCreationDate]);
    DateToText(texts[fiModificationDate]);
    DateToText(texts[fiPrintDate]);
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
