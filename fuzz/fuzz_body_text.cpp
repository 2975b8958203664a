// The scan over 512 KiB of repeated markup must stay linear: see body_text.h.
#include "body_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    return body_text::Run(Data, Size, 512 << 10, false);
}
