// Arbitrary bytes as a "meta.xml": every field lookup must end, stay inside
// the text and hand back values the delivery step can convert.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/metadata.h"
#include "document/record.h"
#include "plugin/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    tesvarn::ClearProperties();
    tesvarn::ParseMetaXml(std::string(reinterpret_cast<const char*>(Data), Size));
    for (const std::string& text : tesvarn::DocProperties().texts) {
        // A field is cut out of the member, so it can never be longer than it
        // once entities are decoded (each decoding shortens) and CR LF counted.
        if (text.size() > 2 * Size + 2) __builtin_trap();
        (void)tesvarn::Utf8ToUtf16(text);
    }
    return 0;
}
