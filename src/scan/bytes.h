// Byte comparisons of the markup scans, and XML's white space: the one set
// the scanner and the document reader share.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tesvarn {

// The four characters XML calls white space.
constexpr bool IsXmlSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// The 0-based position of the first Byte in Text at or after From; npos when
// there is none. memchr alone, without a pattern search's set-up, which costs
// a fifth of a scan that calls it for each tag.
inline std::size_t FindByte(std::string_view Text, char Byte, std::size_t From = 0) noexcept {
    if (From >= Text.size()) return std::string_view::npos;
    const void* at = std::memchr(Text.data() + From, Byte, Text.size() - From);
    return at == nullptr ? std::string_view::npos
                         : static_cast<std::size_t>(static_cast<const char*>(at) - Text.data());
}

// Whether Text continues at At (0-based, at most its size) with Prefix.
inline bool StartsWithAt(std::string_view Text, std::size_t At, std::string_view Prefix) noexcept {
    return At <= Text.size() && Text.size() - At >= Prefix.size() &&
           (Prefix.empty() || std::memcmp(Text.data() + At, Prefix.data(), Prefix.size()) == 0);
}

inline bool StartsWith(std::string_view Text, std::string_view Prefix) noexcept {
    return StartsWithAt(Text, 0, Prefix);
}

}  // namespace tesvarn
