/*
 * Counts positional reads through its own pread and pread64, and drops a file's pages until none
 * is resident. A caller evicts the file, resets the counter, runs one read and takes the count;
 * eviction itself adds nothing to it.
 */
#include "cold_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {
std::uint64_t pread_calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t pread(int Fd, void* Buf, size_t Count,
                                                                off_t Offset) {
    ++pread_calls;
    // Enters the kernel directly, since calling pread here would come back into this function.
    return syscall(SYS_pread64, Fd, Buf, Count, Offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int Fd, void* Buf, size_t Count,
                                                                  off64_t Offset) {
    ++pread_calls;
    return syscall(SYS_pread64, Fd, Buf, Count, Offset);
}

namespace bench {
namespace {

bool NoPageResident(int Fd, std::size_t Size) {
    // mmap refuses a length of zero, so an empty file is answered here.
    if (Size == 0) return true;
    void* map = mmap(nullptr, Size, PROT_READ, MAP_SHARED, Fd, 0);
    if (map == MAP_FAILED) return false;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // One byte per page, rounded up: 4097 bytes in 4096-byte pages need 2.
    std::vector<unsigned char> resident((Size + page - 1) / page);
    const bool none = mincore(map, Size, resident.data()) == 0 &&
                      std::none_of(resident.begin(), resident.end(),
                                   [](unsigned char State) { return State & 1; });
    munmap(map, Size);
    return none;
}

}  // namespace

bool Evict(const std::string& Path) {
    const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    // Dirty pages survive DONTNEED, so they are written out first.
    bool gone = fstat(fd, &info) == 0 && fdatasync(fd) == 0;
    for (int attempt = 0; gone && attempt < 3; ++attempt) {
        gone = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
        if (gone && NoPageResident(fd, std::size_t(info.st_size))) break;
        // Turns false on the third attempt, so running out of attempts reports failure.
        gone = gone && attempt < 2;
    }
    close(fd);
    return gone;
}

std::uint64_t PreadCalls() {
    return pread_calls;
}

void ResetPreadCalls() {
    pread_calls = 0;
}

}  // namespace bench
