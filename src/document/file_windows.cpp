#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <string>

#include "document/file.h"

namespace tesvarn {

namespace {

// Other programs may go on reading, writing, renaming and deleting a
// document while it is read here, as they can on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders open only with backup semantics; opened, their kind tells.
constexpr DWORD kOpenFlags = FILE_FLAG_BACKUP_SEMANTICS;

HANDLE Handle(const OpenedFile& File) {
    return reinterpret_cast<HANDLE>(File.handle);
}

// The errno value that tells the same on POSIX, so that messages read alike.
int ErrnoOf(DWORD Error) {
    // Several system codes share one errno value, so the original code cannot be recovered from
    // the result; those not listed become EIO.
    switch (Error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CANT_ACCESS_FILE:
            return EACCES;
        case ERROR_PIPE_BUSY:
            return EBUSY;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

// Path as UTF-16; false for bytes that are not UTF-8 or a zero byte.
bool WideName(const std::string& Path, std::wstring& Wide) {
    // The conversion takes its length as an int, so a longer path is refused before the cast could
    // cut it.
    if (Path.find('\0') != std::string::npos || Path.size() > INT_MAX) return false;
    // The conversion call fails on a length of 0, so an empty path goes on as an empty name and
    // the open reports the reason.
    if (Path.empty()) return true;
    // The first call only counts the UTF-16 units; the second fills a buffer of exactly that size.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(),
                                           static_cast<int>(Path.size()), nullptr, 0);
    if (length <= 0) return false;
    Wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(),
                               static_cast<int>(Path.size()), Wide.data(), length) == length;
}

std::uint64_t Join(DWORD High, DWORD Low) {
    // High is widened before the shift, which would otherwise push out all its 32 bits. High 1 and
    // Low 2 give 4294967298.
    return static_cast<std::uint64_t>(High) << 32 | Low;
}

// Eight bytes, least significant first: 01 02 followed by six zero bytes gives 0x0201, or 513.
std::uint64_t FromBytes(const BYTE* Bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | Bytes[i];
    return value;
}

// What the open handle is, and for a file on a disk, its identity: volume
// and file index (the 128-bit id where the system has one), size, and the
// write and change times in the system's 100 ns units.
void Identify(HANDLE File, FileIdentity& Identity, FileKind& Kind) {
    Identity = FileIdentity();
    Identity.exists = true;
    switch (GetFileType(File)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            Kind = FileKind::kCharacterDevice;
            return;
        case FILE_TYPE_PIPE:
            Kind = FileKind::kFifo;
            return;
        default:
            Kind = FileKind::kOther;
            return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(File, &info)) {
        Identity.volume = info.dwVolumeSerialNumber;
        Identity.index = Join(info.nFileIndexHigh, info.nFileIndexLow);
        Identity.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
        Identity.write_time = static_cast<std::int64_t>(
            Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
        Kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::kFolder
                                                                  : FileKind::kRegular;
    } else {
        Kind = FileKind::kOther;
    }
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(File, FileBasicInfo, &basic, sizeof basic)) {
        Identity.write_time = basic.LastWriteTime.QuadPart;
        Identity.change_time = basic.ChangeTime.QuadPart;
    }
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(File, FileIdInfo, &id, sizeof id)) {
        Identity.volume = id.VolumeSerialNumber;
        Identity.index = FromBytes(id.FileId.Identifier);
        Identity.index_high = FromBytes(id.FileId.Identifier + 8);
    }
}

// SystemError is written only on failure. Allocation in the name conversion may throw, but that
// happens before the file is opened, so no handle is lost.
HANDLE OpenByName(const std::string& Path, DWORD Access, int& SystemError) {
    std::wstring wide;
    if (!WideName(Path, wide)) {
        SystemError = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE file = CreateFileW(NameToOpen(wide).c_str(), Access, kShareAll, nullptr,
                                    OPEN_EXISTING, kOpenFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE) SystemError = ErrnoOf(GetLastError());
    return file;
}

}  // namespace

std::wstring NameToOpen(const std::wstring& Wide) {
    // Names already in a device or long form are passed on unchanged; a second prefix would spoil
    // them.
    if (Wide.rfind(L"\\\\?\\", 0) == 0 || Wide.rfind(L"\\\\.\\", 0) == 0) return Wide;
    const DWORD needed = GetFullPathNameW(Wide.c_str(), 0, nullptr, nullptr);
    // This count includes the terminating zero: a full path of 258 characters gives 259 and stays
    // as it is, one of 259 gives 260 and takes the long form. A failed call gives 0 and also keeps
    // the name.
    if (needed < MAX_PATH) return Wide;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(Wide.c_str(), needed, full.data(), nullptr);
    // On success the length excludes the terminating zero and so is below needed; anything else
    // means failure or a full path that grew between the two calls.
    if (length == 0 || length >= needed) return Wide;
    full.resize(length);
    // A network path \\server\share becomes \\?\UNC\server\share, its two leading backslashes
    // dropped; C:\dir becomes \\?\C:\dir.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool OpenFile(const std::string& Path, OpenedFile& File, int& SystemError) noexcept {
    File = OpenedFile();
    SystemError = 0;
    try {
        const HANDLE file = OpenByName(Path, GENERIC_READ, SystemError);
        if (file == INVALID_HANDLE_VALUE) return false;
        File.handle = reinterpret_cast<std::intptr_t>(file);
        Identify(file, File.identity, File.kind);
        return true;
    } catch (...) {
        // Reached when building the name runs out of memory; File still holds no handle then.
        SystemError = ENOMEM;
        return false;
    }
}

std::size_t ReadFileAt(const OpenedFile& File, char* Out, std::size_t Length, std::uint64_t Offset,
                       bool& Failed) noexcept {
    // ReadFile counts in 32 bits, so large requests are split: 3 GiB takes at least three rounds.
    constexpr std::size_t kLargestRead = 1u << 30;
    // Offsets beyond the largest file the system can hold: nothing there.
    constexpr std::uint64_t kLastOffset = std::uint64_t{1} << 62;
    std::size_t done = 0;
    while (done < Length && Offset <= kLastOffset - done) {
        const std::uint64_t at = Offset + done;
        // The handle is not opened for overlapped use, so the read still waits for its result; the
        // structure only supplies the offset, split into two halves.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD want = static_cast<DWORD>(std::min(Length - done, kLargestRead));
        DWORD got = 0;
        if (!ReadFile(Handle(File), Out + done, want, &got, &where)) {
            // With an offset given, reading at or past the end can fail with this code; it counts
            // as a normal end, not as an error.
            if (GetLastError() != ERROR_HANDLE_EOF) Failed = true;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void CloseFile(OpenedFile& File) noexcept {
    // INVALID_HANDLE_VALUE is -1 as an integer, the same value an unopened File holds, so closing
    // a second time does nothing.
    if (File.handle != -1) CloseHandle(Handle(File));
    File.handle = -1;
}

FileIdentity IdentifyFile(const std::string& Path) noexcept {
    try {
        // Reading the attributes only: allowed even where another program
        // holds the file without sharing.
        int error = 0;
        const HANDLE file = OpenByName(Path, FILE_READ_ATTRIBUTES, error);
        if (file == INVALID_HANDLE_VALUE) return {};
        FileIdentity identity;
        FileKind kind = FileKind::kOther;
        Identify(file, identity, kind);
        CloseHandle(file);
        return identity;
    } catch (...) {
        return {};
    }
}

bool IsSlowDriveType(unsigned DriveType) noexcept {
    return DriveType == DRIVE_REMOTE || DriveType == DRIVE_REMOVABLE || DriveType == DRIVE_CDROM;
}

bool OnSlowFileSystem(const std::string& Path) noexcept {
    try {
        std::wstring wide;
        if (!WideName(Path, wide) || wide.empty()) return false;
        const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (needed == 0) return false;
        std::wstring full(needed, L'\0');
        const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
        if (length == 0 || length >= needed) return false;
        full.resize(length);
        // \\server\share\... and its long form \\?\UNC\server\share\...
        if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
        if (full.rfind(L"\\\\?\\", 0) == 0) {
            full.erase(0, 4);
        } else if (full.rfind(L"\\\\.\\", 0) == 0) {
            return false;  // a device, not a file on a drive
        } else if (full.rfind(L"\\\\", 0) == 0) {
            return true;
        }
        // The volume the file lies on, a drive or a folder a volume is
        // mounted on; its drive letter's root where that cannot be told.
        std::wstring root(full.size() + 2, L'\0');
        if (GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
            root.resize(std::wcslen(root.c_str()));
        } else if (full.size() >= 2 && full[1] == L':') {
            root = full.substr(0, 2) + L"\\";
        } else {
            return false;
        }
        return IsSlowDriveType(GetDriveTypeW(root.c_str()));
    } catch (...) {
        return false;
    }
}

}  // namespace tesvarn
