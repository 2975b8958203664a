// Lower case by Unicode's simple mapping, one character to one, as a file
// manager folds text for a search that ignores letter case. The table comes
// from the Unicode Character Database (lower_case.cmake).

#include <algorithm>
#include <iterator>

#include "wdx_show.h"

namespace wdx_show {

namespace {

struct Mapping {
    char32_t from;
    char32_t to;
};

constexpr Mapping kLowerCase[] = {
#include "lower_case_table.inc"
};

char32_t Lower(char32_t Code) {
    const Mapping* const end = std::end(kLowerCase);
    const Mapping* const at =
        std::lower_bound(std::begin(kLowerCase), end, Code,
                         [](const Mapping& Entry, char32_t Key) { return Entry.from < Key; });
    return at != end && at->from == Code ? at->to : Code;
}

bool IsHigh(char16_t Unit) {
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}

bool IsLow(char16_t Unit) {
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

}  // namespace

std::u16string LowerCase(std::u16string_view Text) {
    std::u16string lowered;
    lowered.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char32_t code = Text[i];
        if (IsHigh(Text[i]) && i + 1 < Text.size() && IsLow(Text[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (Text[i + 1] - 0xDC00u);
            ++i;
        }
        // An unpaired surrogate stays as it is.
        const char32_t lower = Lower(code);
        if (lower < 0x10000) {
            lowered += static_cast<char16_t>(lower);
        } else {
            lowered += static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10));
            lowered += static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF));
        }
    }
    return lowered;
}

}  // namespace wdx_show
