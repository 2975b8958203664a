#ifdef _WIN32
#include <windows.h>
#endif
#include <utf8.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "plugin/internal.h"

namespace tesvarn {

namespace {

constexpr char16_t kReplacement = u'?';

bool IsHighSurrogate(char16_t Unit) {
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t Unit) {
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}
bool IsContinuation(unsigned char Byte) {
    return (Byte & 0xC0) == 0x80;
}

// Sequence length from the lead byte's leading one-bits; a lone continuation
// byte counts as a sequence of 1.
int SequenceLength(unsigned char Lead) {
    if (Lead < 0x80) return 1;
    if (Lead < 0xC0) return 1;
    if (Lead < 0xE0) return 2;
    if (Lead < 0xF0) return 3;
    if (Lead < 0xF8) return 4;
    if (Lead < 0xFC) return 5;
    if (Lead < 0xFE) return 6;
    if (Lead < 0xFF) return 7;
    return 8;
}

}  // namespace

std::size_t DecodeSequence(std::string_view Text, std::size_t Pos, char16_t (&Units)[2],
                           int& Count) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(Text.data());
    const std::size_t size = Text.size();
    const unsigned char lead = bytes[Pos];
    Count = 1;
    Units[0] = kReplacement;
    if (lead < 0x80) {
        Units[0] = lead;
        return Pos + 1;
    }
    if (lead < 0xC0) return Pos + 1;  // continuation byte on its own
    const int length = SequenceLength(lead);
    std::size_t next = Pos + 1;
    while (next < size && next - Pos < static_cast<std::size_t>(length) &&
           IsContinuation(bytes[next]))
        ++next;
    const bool complete = next - Pos == static_cast<std::size_t>(length);
    if (!complete || length > 4) return next;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = Pos + 1; i < next; ++i) code = (code << 6) | (bytes[i] & 0x3F);

    constexpr std::uint32_t kSmallestOf[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool well_formed = code >= kSmallestOf[length] && !(code >= 0xD800 && code <= 0xDFFF) &&
                             code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
    if (!well_formed) return next;
    if (code < 0x10000) {
        Units[0] = static_cast<char16_t>(code);
        return next;
    }
    code -= 0x10000;
    Units[0] = static_cast<char16_t>(0xD800 | (code >> 10));
    Units[1] = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    Count = 2;
    return next;
}

namespace {

// The decoder behind both sinks. Emit(unit) returns false once the sink is
// full, which ends decoding; so does a zero byte.
template <typename EmitUnit>
void DecodeUtf8(std::string_view Text, EmitUnit Emit) {
    std::size_t pos = 0;
    char16_t units[2];
    int count = 0;
    while (pos < Text.size() && Text[pos] != '\0') {
        pos = DecodeSequence(Text, pos, units, count);
        for (int i = 0; i < count; ++i)
            if (!Emit(units[i])) return;
    }
}

}  // namespace

std::string FileNameToUtf8(const char16_t* Name) {
    std::string out;
    if (Name == nullptr) return out;
    const std::size_t length = std::char_traits<char16_t>::length(Name);
    out.reserve(length);
    auto put = std::back_inserter(out);
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = Name[i];
        if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) {
            utf8::unchecked::append(unit, put);
        } else if (i + 1 == length) {
            break;  // a surrogate as the very last unit is dropped
        } else if (IsHighSurrogate(unit) && IsLowSurrogate(Name[i + 1])) {
            utf8::unchecked::append(0x10000 + ((unit - 0xD800u) << 10) + (Name[i + 1] - 0xDC00u),
                                    put);
            // The low half was consumed with its pair.
            ++i;
        } else {
            out += '?';
        }
    }
    return out;
}

std::string NarrowNameToUtf8(const char* Name) {
    if (Name == nullptr) return {};
#ifdef _WIN32
    const int length = MultiByteToWideChar(CP_ACP, 0, Name, -1, nullptr, 0);
    if (length <= 1) return {};
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, Name, -1, reinterpret_cast<wchar_t*>(wide.data()), length) !=
        length)
        return {};
    return FileNameToUtf8(wide.c_str());
#else
    return Name;
#endif
}

std::u16string Utf8ToUtf16(std::string_view Text) {
    std::u16string out;
    out.reserve(Text.size());  // never more units than bytes
    DecodeUtf8(Text, [&out](char16_t Unit) {
        out += Unit;
        return true;
    });
    return out;
}

int CopyUtf16ToHostBuffer(std::string_view Text, void* Buffer, int maxlen) noexcept {
    // maxlen counts bytes; below 2 not even the terminator fits, so nothing is written.
    if (Buffer == nullptr || maxlen < 2) return 0;
    auto* out = static_cast<unsigned char*>(Buffer);
    // Units that fit besides the terminator: 7 bytes give 2, and 2 bytes give 0, where only the
    // terminator is written.
    const int room = maxlen / 2 - 1;
    int written = 0;
    if (room > 0) {
        DecodeUtf8(Text, [out, room, &written](char16_t Unit) {
            // The host must never receive half a character: a pair whose low
            // half would not fit is left out whole.
            if (written + 1 == room && IsHighSurrogate(Unit)) return false;
            // Copied bytewise, so Buffer needs no char16_t alignment.
            std::memcpy(out + 2 * written, &Unit, sizeof Unit);
            return ++written < room;
        });
    }
    const char16_t zero = 0;
    std::memcpy(out + 2 * written, &zero, sizeof zero);
    // Counts UTF-16 units without the terminator.
    return written;
}

}  // namespace tesvarn
