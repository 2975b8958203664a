// Counts of the system calls through which the reader's POSIX file layer
// opens and reads documents, made by this process since it started. The
// test executable defines open and pread itself, so every caller in the
// process, the reader included, goes through the counters.
#pragma once

#include <cstdint>

namespace file_calls {
std::uint64_t Opens();
std::uint64_t Reads();
}  // namespace file_calls
