#include <sys/stat.h>

#include "document/document.h"
#include "scan/scan.h"

namespace tesvarn {

namespace {

// What identifies the content of a file on disk: a file rewritten or
// replaced under the same name differs in at least one of these.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime_sec = 0, mtime_nsec = 0;
    std::int64_t ctime_sec = 0, ctime_nsec = 0;

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
               a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
               a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec;
    }
};

FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.mtime_sec = st.st_mtim.tv_sec;
    identity.mtime_nsec = st.st_mtim.tv_nsec;
    identity.ctime_sec = st.st_ctim.tv_sec;
    identity.ctime_nsec = st.st_ctim.tv_nsec;
    return identity;
}

// stat() of Path, following links; exists == false when stat fails.
FileIdentity StatIdentity(const std::string& Path) {
    struct stat st;
    if (Path.find('\0') != std::string::npos || stat(Path.c_str(), &st) != 0) return {};
    return IdentityOf(st);
}

// The one-entry document cache. `known` is false only after a reset: the
// initial state is a cached failure for the empty name.
struct DocumentCache {
    bool known = true;
    std::string name;
    FileIdentity identity;
    bool ok = false;
    std::uint64_t reads = 0;
};
DocumentCache cache;

void DateToText(std::string& value) {
    ReplaceFirst(value, "T", " ");
}

bool ReadAndParse(const std::string& FileName) {
    std::string text;
    ++cache.reads;
    // The identity is that of the file actually read, so a file changed
    // between a lookup and this read is simply read again next time.
    struct stat st;
    const MemberStatus status = ReadMember(FileName, "meta.xml", text, &st);
    cache.identity = status == MemberStatus::open_failed ? StatIdentity(FileName) : IdentityOf(st);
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
        if (cache.known && FileName == cache.name && StatIdentity(FileName) == cache.identity)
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

std::uint64_t test_hooks::DocumentReadCount() noexcept {
    return cache.reads;
}

}  // namespace tesvarn
