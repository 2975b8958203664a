// Arbitrary bytes as a "content.xml": the paragraph scan must end, and the
// one-text form must be exactly the list form joined by CR LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    tesvarn::LoadXml(std::string(reinterpret_cast<const char*>(Data), Size));
    std::vector<std::string> entries;
    tesvarn::ExtractParagraphs(&entries);
    const std::string text = tesvarn::ExtractText();
    std::string joined;
    for (const std::string& entry : entries) joined += entry + "\r\n";
    if (joined != text) __builtin_trap();
    return 0;
}
