// A stand-in plugin for the wdx-show tests: it counts the value requests it
// is asked to answer, so that a test sees which fields the host asked for,
// and hands back what tesvarn.wdx never would (an unpaired surrogate). Its
// full-text field gives a file's bytes as text, and notes each request for it
// in the file COUNTING_PLUGIN_LOG names, so that a test sees how a search
// went through it. The field is of type ft_fulltextw, its text UTF-16; with
// COUNTING_PLUGIN_UTF8 set (not empty), of type ft_fulltext, its text UTF-8.
#include <utf8.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

void Note(int UnitIndex, int maxlen, int Result) {
    const char* log = std::getenv("COUNTING_PLUGIN_LOG");
    if (log == nullptr || *log == '\0') return;
    std::ofstream(log, std::ios::app | std::ios::binary)
        << UnitIndex << ' ' << maxlen << ' ' << Result << '\n';
}

bool Utf8Text() {
    const char* set = std::getenv("COUNTING_PLUGIN_UTF8");
    return set != nullptr && *set != '\0';
}

int TextType() {
    return Utf8Text() ? kFullText : kFullTextW;
}

// The block of the file's text (its bytes, UTF-8) at byte offset UnitIndex
// of the field's form, as the whole characters that fit, a UTF-8 sequence
// or surrogate pair never cut; -1 or the end: ft_fieldempty.
int TextBlock(const char16_t* FileName, int UnitIndex, void* FieldValue, int maxlen) {
    if (UnitIndex < 0 || maxlen < 4) return ft_fieldempty;
    std::ifstream in(std::filesystem::path(std::u16string(FileName)), std::ios::binary);
    if (!in) return ft_fileerror;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (Utf8Text()) {
        const auto from = static_cast<std::size_t>(UnitIndex);
        if (from >= bytes.size()) return ft_fieldempty;
        std::size_t count = std::min(bytes.size() - from, static_cast<std::size_t>(maxlen) - 1);
        if (from + count < bytes.size())
            while (count > 0 && (static_cast<unsigned char>(bytes[from + count]) & 0xC0) == 0x80)
                --count;
        char* out = static_cast<char*>(FieldValue);
        std::memcpy(out, bytes.data() + from, count);
        out[count] = '\0';
        return kFullText;
    }
    const std::u16string text = utf8::utf8to16(bytes);
    std::size_t at = static_cast<std::size_t>(UnitIndex) / 2;
    if (at >= text.size()) return ft_fieldempty;
    std::size_t count = std::min(text.size() - at, static_cast<std::size_t>(maxlen) / 2 - 1);
    if (count < text.size() - at && text[at + count - 1] >= 0xD800 &&
        text[at + count - 1] <= 0xDBFF)
        --count;
    char16_t* out = static_cast<char16_t*>(FieldValue);
    std::memcpy(out, text.data() + at, count * sizeof(char16_t));
    out[count] = 0;
    return kFullTextW;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void TESVARN_CALL ContentGetDetectString(char* DetectString,
                                                                                int maxlen) {
    Copy("EXT=\"ODT\"", DetectString, maxlen);
}

// 0 "Answered" and 4 "Again": how many requests were answered before this
// one; 1 "Broken": a text holding an unpaired surrogate; 2 and 3: full-text
// fields, which a host searches and never shows.
__attribute__((visibility("default"))) int TESVARN_CALL ContentGetSupportedField(int FieldIndex,
                                                                                 char* FieldName,
                                                                                 char* Units,
                                                                                 int maxlen) {
    const char* names[] = {"Answered", "Broken", "Body", "Narrow body", "Again"};
    const int types[] = {ft_numeric_32, ft_stringw, TextType(), kFullText, ft_numeric_32};
    if (FieldIndex < 0 || FieldIndex > kAgain) return ft_nomorefields;
    Copy(names[FieldIndex], FieldName, maxlen);
    Copy("", Units, maxlen);
    return types[FieldIndex];
}

__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValue(char*, int, int, void*, int,
                                                                        int) {
    return ft_fieldempty;
}

// Names ending in "bad.odt" are file errors.
__attribute__((visibility("default"))) int TESVARN_CALL ContentGetValueW(const char16_t* FileName,
                                                                         int FieldIndex,
                                                                         int UnitIndex,
                                                                         void* FieldValue,
                                                                         int maxlen, int flags) {
    if (flags & CONTENT_DELAYIFSLOW) return ft_delayed;
    std::size_t length = 0;
    while (FileName[length] != 0) ++length;
    const char16_t suffix[] = u"bad.odt";
    if (length >= 7 && std::memcmp(FileName + length - 7, suffix, 7 * sizeof(char16_t)) == 0) {
        return ft_fileerror;
    }
    if (FieldIndex == 2) {
        const int result = TextBlock(FileName, UnitIndex, FieldValue, maxlen);
        Note(UnitIndex, maxlen, result);
        return result;
    }
    if (FieldIndex == 3) return ft_fieldempty;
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
