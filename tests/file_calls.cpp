#include "file_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>

// Visible, so that an executable that exports its symbols counts the calls
// of a plugin it loads too.
namespace {
std::atomic<std::uint64_t> opens{0};
std::atomic<std::uint64_t> reads{0};

int CountedOpen(const char* Path, int Flags, va_list Arguments) {
    // Counted before the call, so an open that fails counts too.
    ++opens;
    // The mode is there only when the flags ask for one.
    const mode_t mode = (Flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(Arguments, int)) : 0;
    // Calling open here would recurse into the definition below. AT_FDCWD resolves a relative path
    // against the current directory.
    return int(syscall(SYS_openat, AT_FDCWD, Path, Flags, mode));
}

ssize_t CountedPread(int Fd, void* Out, size_t Count, off_t Offset) {
    ++reads;
    return ssize_t(syscall(SYS_pread64, Fd, Out, Count, Offset));
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* Path, int Flags, ...) {
    va_list arguments;
    va_start(arguments, Flags);
    const int fd = CountedOpen(Path, Flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char* Path, int Flags, ...) {
    va_list arguments;
    va_start(arguments, Flags);
    const int fd = CountedOpen(Path, Flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" __attribute__((visibility("default"))) ssize_t pread(int Fd, void* Out, size_t Count,
                                                                off_t Offset) {
    return CountedPread(Fd, Out, Count, Offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread64(int Fd, void* Out, size_t Count,
                                                                  off64_t Offset) {
    return CountedPread(Fd, Out, Count, Offset);
}

namespace file_calls {
std::uint64_t Opens() {
    return opens;
}
std::uint64_t Reads() {
    return reads;
}
}  // namespace file_calls
