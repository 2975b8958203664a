#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "document/file.h"
#include "document/guard.h"
#include "document/metadata.h"
#include "document/record.h"
#include "plugin/internal.h"
#include "plugin/plugin.h"

namespace tesvarn {

namespace {

// Hosts call from a panel's worker thread and from their interface thread;
// the cache and the property record are shared by both.
std::mutex request_mutex;

template <typename T>
bool StoreValue(const T& Value, void* FieldValue, int maxlen) {
    if (FieldValue == nullptr || maxlen < static_cast<int>(sizeof Value)) return false;
    std::memcpy(FieldValue, &Value, sizeof Value);  // the host buffer may be unaligned
    return true;
}

// Writes the loaded document's field into the host buffer; the result code.
int DeliverValue(const TDocProperties& Properties, int FieldIndex, int UnitIndex, void* FieldValue,
                 int maxlen) {
    const auto row = static_cast<std::size_t>(FieldIndex);  // checked by the caller
    const int type = FieldCatalogue[row].type;
    switch (FieldIndex) {
        case kEditionTime:
            return StoreValue(Properties.edition_time, FieldValue, maxlen) ? type : ft_fieldempty;
        case kEditionCycles:
            return StoreValue(Properties.edition_cycles, FieldValue, maxlen) ? type : ft_fieldempty;
        case kStatistics:
            if (FieldValue == nullptr || maxlen < static_cast<int>(sizeof(std::int32_t)))
                return ft_fieldempty;
            if (UnitIndex >= 0 && UnitIndex < kStatisticCount)
                StoreValue(Properties.statistics[static_cast<std::size_t>(UnitIndex)], FieldValue,
                           maxlen);
            return type;
        default: {
            const int units = CopyUtf16ToHostBuffer(Properties.texts[row], FieldValue, maxlen);
            return units > 0 ? type : ft_fieldempty;
        }
    }
}

// Whether a request that would rather not wait should be asked again
// later: the file lies where a read may be slow and the answer is not in the
// cached properties. The file system is looked at once per file, not per
// field.
bool BetterDelayed(const std::string& Name, int FieldIndex) {
    static struct {
        bool known = false;
        std::string name;
        bool slow = false;
    } last;
    if (!last.known || last.name != Name) {
        last.known = false;
        last.name = Name;
        last.slow = OnSlowFileSystem(Name);
        last.known = true;
    }
    // The cached properties answer every field but the text, which is read
    // from the file as far as it is asked for.
    return last.slow && (FieldIndex == kDocumentText || !IsCachedDocument(Name));
}

int Request(const std::string& Name, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen,
            int flags) {
    std::unique_lock<std::mutex> lock(request_mutex, std::defer_lock);
    if ((flags & CONTENT_DELAYIFSLOW) != 0) {
        // Nor does such a host wait for another request in progress.
        if (!lock.try_lock() || BetterDelayed(Name, FieldIndex)) return ft_delayed;
    } else {
        lock.lock();
    }
    // The text stream and the metadata cache are kept apart: neither
    // disturbs the other between two blocks of a search.
    if (FieldIndex == kDocumentText) return GetDocumentText(Name, UnitIndex, FieldValue, maxlen);
    if (!LoadDocument(Name)) return ft_fileerror;
    return DeliverValue(DocProperties(), FieldIndex, UnitIndex, FieldValue, maxlen);
}

}  // namespace

int GetValueNarrow(const char* FileName, int FieldIndex, int UnitIndex, void* FieldValue,
                   int maxlen, int flags) noexcept {
    // Hosts search a document's text through whichever function they have.
    if (FieldIndex != kDocumentText) return ft_fieldempty;
    return Guard(
        [&] {
            return Request(NarrowNameToUtf8(FileName), FieldIndex, UnitIndex, FieldValue, maxlen,
                           flags);
        },
        [](MemberStatus) { return ft_fileerror; });
}

int GetValueW(const char16_t* FileName, int FieldIndex, int UnitIndex, void* FieldValue, int maxlen,
              int flags) noexcept {
    if (FieldIndex < 0 || FieldIndex >= kCatalogueSize) return ft_nosuchfield;
    return Guard(
        [&] {
            return Request(FileNameToUtf8(FileName), FieldIndex, UnitIndex, FieldValue, maxlen,
                           flags);
        },
        [](MemberStatus) { return ft_fileerror; });
}

}  // namespace tesvarn
