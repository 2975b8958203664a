// What the cold-cache benchmarks share: dropping a file's pages from the page
// cache, and counting the pread calls of a request. The executable that
// compiles cold_cache.cpp defines pread and pread64 itself; linked with
// ENABLE_EXPORTS, they are what the loaded plugin calls too.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Drops the file's pages from the page cache (fdatasync, then
// posix_fadvise DONTNEED, until mincore finds none left); false when some
// stay.
bool Evict(const std::string& Path);

// The pread and pread64 calls since the last ResetPreadCalls.
std::uint64_t PreadCalls();
void ResetPreadCalls();

}  // namespace bench
