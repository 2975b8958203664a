// A stand-in plugin for the wdx-show tests: it counts the value requests it
// is asked to answer, so that a test sees which fields the host asked for,
// and hands back what tesvarn.wdx never would (an unpaired surrogate).
#include <cstring>

#include "plugin/plugin.h"

namespace {
int answered = 0;
constexpr int kFullText = 9;
constexpr int kFullTextW = 12;
constexpr int kAgain = 4;

void Copy(const char* Source, char* Buffer, int maxlen) {
    std::strncpy(Buffer, Source, static_cast<std::size_t>(maxlen) - 1);
    Buffer[maxlen - 1] = '\0';
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void ContentGetDetectString(char* DetectString, int maxlen) {
    Copy("EXT=\"ODT\"", DetectString, maxlen);
}

// 0 "Answered" and 4 "Again": how many requests were answered before this
// one; 1 "Broken": a text holding an unpaired surrogate; 2 and 3: full-text
// fields, which a host searches and never shows.
__attribute__((visibility("default"))) int ContentGetSupportedField(int FieldIndex, char* FieldName,
                                                                    char* Units, int maxlen) {
    const char* names[] = {"Answered", "Broken", "Body", "Narrow body", "Again"};
    const int types[] = {ft_numeric_32, ft_stringw, kFullTextW, kFullText, ft_numeric_32};
    if (FieldIndex < 0 || FieldIndex > kAgain) return ft_nomorefields;
    Copy(names[FieldIndex], FieldName, maxlen);
    Copy("", Units, maxlen);
    return types[FieldIndex];
}

__attribute__((visibility("default"))) int ContentGetValue(char*, int, int, void*, int, int) {
    return ft_fieldempty;
}

// Names ending in "bad.odt" are file errors.
__attribute__((visibility("default"))) int ContentGetValueW(const char16_t* FileName,
                                                            int FieldIndex, int, void* FieldValue,
                                                            int, int flags) {
    if (flags & CONTENT_DELAYIFSLOW) return ft_delayed;
    std::size_t length = 0;
    while (FileName[length] != 0) ++length;
    const char16_t suffix[] = u"bad.odt";
    if (length >= 7 && std::memcmp(FileName + length - 7, suffix, 7 * sizeof(char16_t)) == 0) {
        return ft_fileerror;
    }
    if (FieldIndex == 2 || FieldIndex == 3) return ft_fieldempty;
    if (FieldIndex == 1) {
        const char16_t text[] = {u'a', 0xD800, u'b', 0xDC00, 0};
        std::memcpy(FieldValue, text, sizeof text);
        return ft_stringw;
    }
    int count = answered++;
    std::memcpy(FieldValue, &count, sizeof count);
    return ft_numeric_32;
}

}  // extern "C"
