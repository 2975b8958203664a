// Arbitrary bytes as a "content.xml": the paragraph scan must end, the
// one-text form must be exactly the list form joined by CR LF, and the scan
// in steps must give the list of the scan over the whole text. The bytes are
// also decoded and, as the text of one paragraph, scanned against the rules
// in their plain form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "paragraph_reference.h"
#include "scan/scan.h"

namespace {

bool Same(const tesvarn::EntryList& A, const tesvarn::EntryList& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i)
        if (A[i] != B[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    tesvarn::LoadXml(input);
    tesvarn::EntryList entries;
    tesvarn::ExtractParagraphs(&entries);
    const std::string text = tesvarn::ExtractText();
    std::string joined;
    for (const std::string_view entry : entries) (joined += entry) += "\r\n";
    if (joined != text) __builtin_trap();

    // The space allowance is taken over the raw text in steps and over the
    // replaced one as a whole: the same where no line break is replaced.
    if (input.find("<text:line-break/>") == std::string::npos) {
        const std::size_t step = Size == 0 ? 1 : 1 + Data[0] % 97;
        tesvarn::EntryList streamed;
        reference::ScanInSteps(input, step, streamed);
        if (!Same(streamed, entries)) __builtin_trap();
    }

    if (tesvarn::DecodeEntities(input) != reference::PlainDecode(input)) __builtin_trap();
    // One paragraph holding the input: its own markup must not end it, nor
    // line breaks change it.
    if (input.find("text:p") == std::string::npos &&
        input.find("<text:line-break/>") == std::string::npos) {
        tesvarn::LoadXml("<text:p>" + input + "</text:p>");
        tesvarn::ExtractParagraphs(&entries);
        if (entries.size() != 1 || entries[0] != reference::PlainParagraph(input)) __builtin_trap();
    }

    return 0;
}
