// Windows: the test executable's own import table is pointed at counters for
// CreateFileW and ReadFile, the calls through which the reader's file layer
// (linked into the executable) opens and reads documents.
#include <windows.h>

#include <atomic>

#include "file_calls.h"
#include "import_table.h"

namespace {
std::atomic<std::uint64_t> opens{0};
std::atomic<std::uint64_t> reads{0};

decltype(&CreateFileW) real_create_file = nullptr;
decltype(&ReadFile) real_read_file = nullptr;

HANDLE WINAPI CountedCreateFileW(LPCWSTR Name, DWORD Access, DWORD Share,
                                 LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                                 HANDLE Template) {
    // Opens that read the content; the cache's look at a file's identity
    // opens it for its attributes only, where POSIX calls stat.
    if (Access & (GENERIC_READ | FILE_READ_DATA)) ++opens;
    return real_create_file(Name, Access, Share, Security, Disposition, Flags, Template);
}

BOOL WINAPI CountedReadFile(HANDLE File, LPVOID Out, DWORD Length, LPDWORD Read,
                            LPOVERLAPPED Where) {
    ++reads;
    return real_read_file(File, Out, Length, Read, Where);
}

const bool redirected = [] {
    const HMODULE program = GetModuleHandleW(nullptr);
    import_table::Redirect(program, "CreateFileW", &CountedCreateFileW, real_create_file);
    import_table::Redirect(program, "ReadFile", &CountedReadFile, real_read_file);
    return real_create_file != nullptr && real_read_file != nullptr;
}();
}  // namespace

namespace file_calls {
std::uint64_t Opens() {
    return redirected ? opens.load() : 0;
}
std::uint64_t Reads() {
    return redirected ? reads.load() : 0;
}
}  // namespace file_calls
