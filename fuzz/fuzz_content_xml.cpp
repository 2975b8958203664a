// Arbitrary bytes as a "content.xml": the paragraph scan must end, the
// one-text form must be exactly the list form joined by CR LF, the scan in
// steps must give the list of the scan over the whole text, and both must
// be the rules in their plain form, for the bytes as they are and as the
// text of one paragraph. The bytes are also decoded against the plain
// decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paragraph_reference.h"
#include "scan/scan.h"

namespace {

std::vector<std::string> Copy(const tesvarn::EntryList& List) {
    return {List.begin(), List.end()};
}

void Check(const std::string& Content, std::size_t Step) {
    tesvarn::LoadXml(Content);
    tesvarn::EntryList entries;
    tesvarn::ExtractParagraphs(&entries);
    const std::string text = tesvarn::ExtractText();
    std::string joined;
    for (const std::string_view entry : entries) (joined += entry) += "\r\n";
    if (joined != text) __builtin_trap();

    // The space allowance is the length of the text scanned: the raw text in
    // steps, the loaded one whole. The same where LoadXml changes nothing.
    const std::size_t loaded = tesvarn::CurrentText().size();
    if (loaded == Content.size()) {
        tesvarn::EntryList streamed;
        reference::ScanInSteps(Content, Step, streamed);
        if (Copy(streamed) != Copy(entries)) __builtin_trap();
    }
    if (Copy(entries) != reference::PlainEntries(Content, loaded)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    const std::size_t step = Size == 0 ? 1 : 1 + Data[0] % 97;
    Check(input, step);
    // One paragraph holding the input.
    Check("<text:p>" + input + "</text:p>", step);
    if (tesvarn::DecodeEntities(input) != reference::PlainDecode(input)) __builtin_trap();
    return 0;
}
