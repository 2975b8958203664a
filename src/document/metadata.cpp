#include "document/metadata.h"

#include "document/file.h"
#include "document/guard.h"
#include "document/read.h"
#include "document/record.h"
#include "scan/meta_names.h"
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

// Every field of Record from Text, a meta.xml text as LoadedXml gives it.
void FillProperties(std::string_view Text, TDocProperties& Record) {
    auto& texts = Record.texts;
    texts[kGenerator] = GetTagValue(Text, meta_xml::kGenerator);
    texts[kTitle] = GetTagValue(Text, meta_xml::kTitle);
    texts[kDescription] = GetTagValue(Text, meta_xml::kDescription);
    texts[kSubject] = GetTagValue(Text, meta_xml::kSubject);
    texts[kInitialCreator] = GetTagValue(Text, meta_xml::kInitialCreator);
    texts[kCreator] = GetTagValue(Text, meta_xml::kCreator);
    texts[kCreationDate] = GetTagValue(Text, meta_xml::kCreationDate);
    texts[kModificationDate] = GetTagValue(Text, meta_xml::kModificationDate);
    texts[kKeywords] = GetTagList(Text, meta_xml::kKeyword);
    texts[kLanguage] = GetTagValue(Text, meta_xml::kLanguage);
    GetUserDefinedValues(Text, texts[kUserInfo1], texts[kUserInfo2], texts[kUserInfo3],
                         texts[kUserInfo4]);
    // Attribute values are left as written, but the address is shown as the
    // document means it: "&amp;" in it is a "&".
    texts[kUrl] =
        DecodeEntities(GetTagAttribute(Text, meta_xml::kAutoReload, meta_xml::kAutoReloadAddress));
    texts[kPrintDate] = GetTagValue(Text, meta_xml::kPrintDate);
    texts[kPrintedBy] = GetTagValue(Text, meta_xml::kPrintedBy);
    DateToText(texts[kCreationDate]);
    DateToText(texts[kModificationDate]);
    DateToText(texts[kPrintDate]);
    Record.edition_cycles = TextToInt(GetTagValue(Text, meta_xml::kEditingCycles), 0);
    GetDuration(Text, meta_xml::kEditingDuration, Record.edition_time.wHour,
                Record.edition_time.wMinute, Record.edition_time.wSecond);
    GetStatistics(Text, Record.statistics);
}

}  // namespace

TDocProperties MetaXmlProperties(std::string Text) {
    TDocProperties record;
    FillProperties(LoadedXml(std::move(Text)), record);
    return record;
}

void ParseMetaXml(std::string Text) {
    LoadXml(std::move(Text));
    // A copy of a few KiB, cheaper than loading the text twice.
    const std::string current = CurrentText();
    FillProperties(current, DocProperties());
}

bool IsCachedDocument(const std::string& FileName) noexcept {
    return cache.known && FileName == cache.name && IdentifyFile(FileName) == cache.identity;
}

bool LoadDocument(const std::string& FileName) noexcept {
    return Guard(
        [&] {
            if (IsCachedDocument(FileName)) return cache.ok;
            cache.known = true;
            cache.ok = false;
            cache.name = FileName;
            ClearProperties();
            cache.ok = ReadAndParse(FileName);
            return cache.ok;
        },
        [&](MemberStatus) {
            ClearProperties();
            cache.ok = false;
            // A name that could not even be stored must not answer for another.
            if (cache.name != FileName) cache.known = false;
            return false;
        });
}

void ResetDocumentCache() noexcept {
    cache.known = false;
}

}  // namespace tesvarn
