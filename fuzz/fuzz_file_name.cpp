// File-name conversion from the host's UTF-16 to UTF-8, checked against a
// reference encoder written from the rule. Input bytes are read as 16-bit
// units in the machine's order; a zero unit is appended as the host would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/internal.h"

namespace {

bool IsHigh(char16_t Unit) {
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}
bool IsLow(char16_t Unit) {
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

// Picks the shortest form that holds the code: 0x20AC is below 0x10000 and gives the three bytes
// E2 82 AC.
void AppendUtf8(std::string& Out, std::uint32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

std::string ReferenceFileNameToUtf8(const std::u16string& Units) {
    // Cuts at the first zero unit, since the tested function gets only a pointer; without one,
    // find returns npos and the whole string is kept.
    const std::u16string name = Units.substr(0, Units.find(u'\0'));
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        const bool last = i + 1 == name.size();
        if (IsHigh(unit) && !last && IsLow(name[i + 1])) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // i skips the low half.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (name[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHigh(unit) || IsLow(unit)) {
            // An unpaired surrogate becomes '?', except as the last unit, where it is dropped.
            if (!last) out += '?';
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    // An odd last byte is ignored.
    std::u16string units(Size / 2, u'\0');
    if (!units.empty()) std::memcpy(&units[0], Data, units.size() * 2);
    if (tesvarn::FileNameToUtf8(units.c_str()) != ReferenceFileNameToUtf8(units)) __builtin_trap();
    // A null name must give an empty string; the input plays no part, so checking it on empty
    // input is enough.
    if (Size == 0 && tesvarn::FileNameToUtf8(nullptr) != "") __builtin_trap();
    return 0;
}
