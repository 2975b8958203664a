// Value conversion from UTF-8 to UTF-16, checked against a reference decoder
// written from the rule rather than from the implementation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "plugin/internal.h"

namespace {

int SequenceLength(unsigned char Lead) {
    if (Lead < 0x80) return 1;
    if (Lead < 0xC0) return 0;  // a continuation byte on its own
    if (Lead < 0xE0) return 2;
    if (Lead < 0xF0) return 3;
    if (Lead < 0xF8) return 4;
    if (Lead < 0xFC) return 5;
    if (Lead < 0xFE) return 6;
    return Lead == 0xFE ? 7 : 8;
}

bool IsContinuation(unsigned char Byte) {
    return (Byte & 0xC0) == 0x80;
}

std::u16string ReferenceUtf8ToUtf16(std::string_view Text) {
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u16string out;
    std::size_t i = 0;
    while (i < Text.size()) {
        const auto lead = static_cast<unsigned char>(Text[i]);
        if (lead == 0) break;
        const auto length = static_cast<std::size_t>(SequenceLength(lead));
        if (length == 1) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        if (length == 0) {
            out += u'?';
            ++i;
            continue;
        }
        std::uint32_t code = lead & (0x7Fu >> length);
        std::size_t next = i + 1;
        while (next < Text.size() && next < i + length &&
               IsContinuation(static_cast<unsigned char>(Text[next]))) {
            code = (code << 6) | (static_cast<unsigned char>(Text[next]) & 0x3Fu);
            ++next;
        }
        const bool complete = next == i + length;
        i = next;
        if (!complete || length > 4 || code < kSmallest[length] ||
            (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF ||
            code > 0x10FFFF) {
            out += u'?';
        } else if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        }
    }
    return out;
}

// What the host sees: the units up to the first zero unit.
std::u16string UpToZero(const std::u16string& Text) {
    return Text.substr(0, Text.find(u'\0'));
}

// The host-buffer form: an unaligned buffer of exactly maxlen bytes (so a
// write past it is caught by AddressSanitizer) receives the first
// maxlen / 2 - 1 units of the reference and a zero unit.
void CheckHostCopy(std::string_view Text, const std::u16string& Want, int Maxlen) {
    const auto size = static_cast<std::size_t>(Maxlen);
    auto storage = std::make_unique<unsigned char[]>(size + 1);
    unsigned char* buffer = storage.get() + 1;
    std::memset(buffer, 0xAB, size);
    const int written = tesvarn::CopyUtf16ToHostBuffer(Text, buffer, Maxlen);
    if (Maxlen < 2) {
        if (written != 0 || (Maxlen == 1 && buffer[0] != 0xAB)) __builtin_trap();
        return;
    }
    const std::size_t room = static_cast<std::size_t>(Maxlen / 2 - 1);
    std::u16string expected = Want.substr(0, room);
    // A pair cut in half loses its high surrogate too.
    if (room < Want.size() && !expected.empty() && expected.back() >= 0xD800 &&
        expected.back() <= 0xDBFF)
        expected.pop_back();
    if (written != static_cast<int>(expected.size())) __builtin_trap();
    std::u16string got(expected.size() + 1, u'\0');
    std::memcpy(&got[0], buffer, got.size() * 2);
    if (got != expected + u'\0') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    const std::u16string want = ReferenceUtf8ToUtf16(text);
    if (UpToZero(tesvarn::Utf8ToUtf16(text)) != want) __builtin_trap();
    const int whole = static_cast<int>(2 * want.size() + 2);
    for (int maxlen : {0, 1, 2, 3, whole / 2 + 1, whole - 1, whole, whole + 1})
        CheckHostCopy(text, want, maxlen);
    return 0;
}
