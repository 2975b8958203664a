// The entries of 32 KiB of repeated markup stay within twice its bytes: see
// body_text.h.
#include "body_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    return body_text::Run(Data, Size, 32 << 10, true);
}
