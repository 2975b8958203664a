// Windows: the test executable's own import table is pointed at counters for
// CreateFileW and ReadFile, the calls through which the reader's file layer
// (linked into the executable) opens and reads documents.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "file_calls.h"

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

// Replaces the address of KERNEL32's Name in this executable's import table
// with Replacement; the address it held goes to Original.
template <typename Function>
void Redirect(const char* Name, Function Replacement, Function& Original) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* entry =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(entry->Name), Name) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                           &protection);
            Original = reinterpret_cast<Function>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(Replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
}

const bool redirected = [] {
    Redirect("CreateFileW", &CountedCreateFileW, real_create_file);
    Redirect("ReadFile", &CountedReadFile, real_read_file);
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
