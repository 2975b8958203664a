// A few bytes of markup (up to 32 ASCII bytes, see fuzz/targets) repeated
// into a member of 256 KiB inside one open paragraph: the body text of what
// an attacker writes by hand. Its entries must hold no more than twice the
// member's bytes, and the scan must be linear: one that searches again for
// an end that is not there, once per element, shows as a timeout. The scan
// in steps must give the same entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "scan/scan.h"

namespace {

constexpr std::size_t kMember = 256 << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return 0;
    const std::string_view piece(reinterpret_cast<const char*>(Data), Size);
    std::string member = "<text:p>";
    member.reserve(kMember + Size);
    while (member.size() < kMember) member += piece;
    const std::string raw = member;

    tesvarn::LoadXml(std::move(member));
    tesvarn::EntryList whole;
    tesvarn::ExtractParagraphs(&whole);
    if (whole.text.size > 2 * raw.size()) __builtin_trap();

    // The allowance of spaces is taken over the raw bytes in steps, over the
    // replaced text as a whole: the same where no line break is replaced.
    if (raw.find("<text:line-break/>") != std::string::npos) return 0;
    tesvarn::TextScan scan;
    tesvarn::EntryList streamed;
    tesvarn::BeginTextScan(scan, streamed, raw.size());
    const std::size_t step = 4096 + Data[0];
    for (std::size_t at = 0; at < raw.size(); at += step)
        tesvarn::ScanTextStep(scan, std::string_view(raw).substr(at, step));
    tesvarn::EndTextScan(scan);
    if (streamed.size() != whole.size() || streamed.text.size != whole.text.size) __builtin_trap();
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (streamed[i] != whole[i]) __builtin_trap();
    return 0;
}
