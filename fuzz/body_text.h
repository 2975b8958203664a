// The body text of what an attacker writes by hand: a few bytes of markup
// (ASCII, up to fuzz/targets' -max_len) repeated, by doubling, into a member
// of Member to twice Member bytes inside one open paragraph. Two targets run it, one per kind of
// fault, since libFuzzer stops at its first finding: fuzz_body_text over a
// large member with a tight timeout, where a scan that searches again for
// an end that is not there, once per element, shows as a timeout; and
// fuzz_body_text_memory over a small member that stays fast even for such
// a scan, whose entries must hold no more than twice the member's bytes.
// Both check that the scan in steps gives the same entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "scan/scan.h"

namespace body_text {

inline int Run(const std::uint8_t* Data, std::size_t Size, std::size_t Member,
               bool BoundedExpansion) {
    if (Size == 0) return 0;
    const std::string_view piece(reinterpret_cast<const char*>(Data), Size);
    std::string member(piece);
    while (member.size() < Member) member += member;
    member.insert(0, "<text:p>");
    const std::string raw = member;

    tesvarn::LoadXml(std::move(member));
    tesvarn::EntryList whole;
    tesvarn::ExtractParagraphs(&whole);
    if (BoundedExpansion && whole.text.size > 2 * raw.size()) __builtin_trap();

    // The allowance of spaces is taken over the raw bytes in steps, over the
    // loaded text as a whole: the same where loading changes nothing.
    if (tesvarn::CurrentText().size() != raw.size()) return 0;
    tesvarn::EntryList streamed;
    const tesvarn::TextScanPtr scan = tesvarn::BeginTextScan(streamed, raw.size());
    const std::size_t step = Member / 64 + Data[0];
    for (std::size_t at = 0; at < raw.size(); at += step)
        tesvarn::ScanTextStep(*scan, std::string_view(raw).substr(at, step));
    tesvarn::EndTextScan(*scan);
    if (streamed.size() != whole.size() || streamed.text.size != whole.text.size) __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (streamed[i] != whole[i]) __builtin_trap();
    return 0;
}

}  // namespace body_text
