// windows.h first: shellapi.h builds on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "document/file.h"
#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

// A 64-bit host loads the plugin's name with "64" appended, a 32-bit one the name itself.
const char* const kPluginFileName = sizeof(void*) == 8 ? "tesvarn.wdx64" : "tesvarn.wdx";
const char* const kPathSeparators = "/\\";

namespace {

// The first call measures, the second converts. The length is passed explicitly, so no terminating
// zero is counted. Empty text, or text too long for the API's int length, gives an empty string.
std::wstring Wide(const std::string& Text) {
    if (Text.empty() || Text.size() > INT_MAX) return {};
    const int size = static_cast<int>(Text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, wide.data(), length);
    return wide;
}

// The reverse of Wide, with the same two calls and the same empty result on failure.
std::string Narrow(std::wstring_view Text) {
    if (Text.empty() || Text.size() > INT_MAX) return {};
    const int size = static_cast<int>(Text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// A path whose full form reaches MAX_PATH goes to the system in the form
// that begins with \\?\, the only one that works beyond that length.
std::wstring SystemName(const std::string& Path) {
    return tesvarn::NameToOpen(Wide(Path));
}

// Maps system errors to errno values, so callers can report failures the same way on both systems.
// Several codes share one value, and those not listed become EIO.
int ErrnoOf(DWORD Error) {
    switch (Error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

// What the name leads to, links followed: false when nothing can be opened.
bool Look(const std::string& Path, BY_HANDLE_FILE_INFORMATION& Info) {
    // Asking only for attributes and sharing everything lets a file be examined while another
    // program has it open. CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which
    // IsFolder depends on.
    const HANDLE file = CreateFileW(SystemName(Path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Consoles, pipes and devices such as NUL are not disk files, so for them Look returns false
    // and they count as neither file nor folder.
    const bool known =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &Info);
    CloseHandle(file);
    return known;
}

// Any value other than kStandardError selects standard output.
HANDLE StreamHandle(int Stream) {
    return GetStdHandle(Stream == kStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

}  // namespace

std::string ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".";
        // When the path does not fit, the call returns the buffer's size, so only a smaller length
        // means a complete path. Otherwise the buffer doubles, from 260 to 520 and so on, and the
        // call is repeated.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "." : Narrow(path.substr(0, slash));
}

bool Exists(const std::string& Path) {
    return GetFileAttributesW(SystemName(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& Path) {
    BY_HANDLE_FILE_INFORMATION info;
    return Look(Path, info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& Path) {
    BY_HANDLE_FILE_INFORMATION info;
    return Look(Path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const std::string& A, const std::string& B) {
    BY_HANDLE_FILE_INFORMATION a, b;
    // The volume serial number and the two halves of the file index together identify a file, as
    // device and inode do on POSIX.
    return Look(A, a) && Look(B, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool ListFolder(const std::string& Folder, std::vector<FolderEntry>& Entries, int& SystemError) {
    std::wstring pattern = SystemName(Folder);
    // The search needs a wildcard after a separator: C:\docs becomes C:\docs\*, and a name that
    // already ends in a separator gets no second one.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        // Saved at once, because IsFolder makes system calls of its own that can replace the last
        // error.
        const DWORD error = GetLastError();
        // A drive's root without entries has no "." either.
        if (error == ERROR_FILE_NOT_FOUND && IsFolder(Folder)) return true;
        SystemError = ErrnoOf(error);
        return false;
    }
    do {
        FolderEntry found;
        found.name = Narrow(data.cFileName);
        if (found.name == "." || found.name == "..") continue;
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // A folder with any reparse point counts as a link, so it is never reported as a plain
        // folder. A link to a file sets neither flag.
        const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        found.folder = folder && !link;
        found.link_to_folder = folder && link;
        Entries.push_back(std::move(found));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

void* OpenLibrary(const std::string& Path, std::string& Error) {
    // By its full name, so that no search path is tried, and with the DLLs it
    // needs looked for beside it.
    std::wstring name = SystemName(Path);
    // With no buffer the call returns the size including the terminating zero; on success the
    // second call returns the length without it, hence the length < needed test. If either step
    // fails, the name is used as SystemName gave it.
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed > 0) {
        std::wstring full(needed, L'\0');
        const DWORD length = GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
        if (length > 0 && length < needed) name.assign(full, 0, length);
    }
    const HMODULE library = LoadLibraryExW(name.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        // Taken before FormatMessageW, which can change the last error.
        const DWORD error = GetLastError();
        wchar_t* message = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
        // The system allocates the message, so it is released with LocalFree once copied.
        Error = message ? Narrow(message) : "error " + std::to_string(error);
        if (message) LocalFree(message);
        // System messages usually end in a full stop and a line break; trimming them lets
        // LoadPlugin put the reason at the end of its one-line message.
        while (!Error.empty() && (Error.back() == '\n' || Error.back() == '\r' ||
                                  Error.back() == ' ' || Error.back() == '.'))
            Error.pop_back();
        if (Error.empty()) Error = "error " + std::to_string(error);
    }
    return library;
}

void* FindSymbol(void* Library, const char* Name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Library), Name));
}

void CloseLibrary(void* Library) {
    FreeLibrary(static_cast<HMODULE>(Library));
}

bool IsTerminal(int Stream) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so a redirected stream gives false.
    return GetConsoleMode(StreamHandle(Stream), &mode) != 0;
}

bool SameTarget() {
    const HANDLE out = StreamHandle(kStandardOutput), err = StreamHandle(kStandardError);
    if (out == err) return true;
    // Console handles carry no file information, so two consoles must be recognised before the
    // comparison below, which suits only files.
    if (IsTerminal(kStandardOutput) && IsTerminal(kStandardError)) return true;
    BY_HANDLE_FILE_INFORMATION a, b;
    return GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(err, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool WriteAll(int Stream, std::string_view Text) {
    const HANDLE handle = StreamHandle(Stream);
    while (!Text.empty()) {
        // WriteFile takes a 32-bit count, so each call is limited to 1 GiB. A text of 2.5 GiB goes
        // out in at least three writes.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(Text.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, Text.data(), want, &written, nullptr)) {
            errno = ErrnoOf(GetLastError());
            return false;
        }
        // A write that succeeds without taking a byte would repeat forever, so it is reported as
        // EIO.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        Text.remove_prefix(written);
    }
    return true;
}

void PrepareStreams() {
    // The console's code page outlives the program: it is put back at exit.
    static const UINT console_page = GetConsoleOutputCP();
    // The handler can use console_page without a capture because it is static. Its value must be
    // read before SetConsoleOutputCP below changes the page.
    std::atexit([] { SetConsoleOutputCP(console_page); });
    // Standard input too: a NUL-separated list is read as it is.
    _setmode(_fileno(stdin), _O_BINARY);
    // In text mode the C runtime would turn each LF it writes into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    // The progress line redraws itself with terminal sequences.
    DWORD mode = 0;
    const HANDLE err = StreamHandle(kStandardError);
    // Done only when standard error is a console. The new flag is added to the current mode, so
    // the other settings stay.
    if (GetConsoleMode(err, &mode)) SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// Argv arrives in the system's code page, which cannot hold every file name, so the wide command
// line is split and converted instead. Argv serves only if that split fails.
std::vector<std::string> Arguments(int Argc, char** Argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(Argv, Argv + Argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
    // The array and its strings are one block, released by a single call after the last Narrow.
    LocalFree(wide);
    return arguments;
}

}  // namespace wdx_show
