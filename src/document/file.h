// The document reader's access to files: open a document without waiting,
// read it at an offset, tell what it is, close it. One implementation per
// operating system; everything above this reads files only through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tesvarn {

// What identifies a file's content: a file rewritten or replaced under the
// same name differs in at least one of these. The times are kept at the
// system's full precision, in its own units (ns on POSIX, 100 ns on
// Windows), so that a rewrite of the same size within one second differs.
struct FileIdentity {
    bool exists = false;
    std::uint64_t volume = 0;                 // st_dev, or the volume serial number
    std::uint64_t index_high = 0, index = 0;  // st_ino, or the file id
    std::uint64_t size = 0;
    std::int64_t write_time = 0;
    std::int64_t change_time = 0;

    friend bool operator==(const FileIdentity& A, const FileIdentity& B) {
        return A.exists == B.exists && A.volume == B.volume && A.index_high == B.index_high &&
               A.index == B.index && A.size == B.size && A.write_time == B.write_time &&
               A.change_time == B.change_time;
    }
    friend bool operator!=(const FileIdentity& A, const FileIdentity& B) { return !(A == B); }
};

enum class FileKind { kRegular, kFolder, kFifo, kCharacterDevice, kBlockDevice, kSocket, kOther };

// One open file, closed once with CloseFile by whoever opened it.
struct OpenedFile {
    std::intptr_t handle = -1;  // a descriptor on POSIX, a HANDLE on Windows
    FileIdentity identity;
    FileKind kind = FileKind::kOther;
};

// Opens Path (UTF-8 bytes) for reading without ever waiting (a FIFO without
// a writer included) and identifies it from the open handle. False: nothing
// was opened, and SystemError holds the reason as an errno value (ENOENT,
// EACCES...), on every system. A path holding a zero byte fails with
// EINVAL. A folder, FIFO or device opens: its Kind tells, the caller decides.
bool OpenFile(const std::string& Path, OpenedFile& File, int& SystemError) noexcept;

// Up to Length bytes from Offset on, short reads retried: fewer only at the
// end of the file or on an error, which sets Failed.
std::size_t ReadFileAt(const OpenedFile& File, char* Out, std::size_t Length, std::uint64_t Offset,
                       bool& Failed) noexcept;

void CloseFile(OpenedFile& File) noexcept;

// The identity of the file Path names, links followed, without opening it;
// exists is false when there is none (or it cannot be looked at).
FileIdentity IdentifyFile(const std::string& Path) noexcept;

// Whether reading Path may be slow, so that a host that would rather not
// wait is asked to come back: a file on a network or FUSE file system, or
// on Windows a UNC path or a remote, removable or optical drive. One look at
// the file system (statfs, GetDriveTypeW), no read. False when that look
// fails: opening the file then tells quickly what is wrong with it.
bool OnSlowFileSystem(const std::string& Path) noexcept;

#ifndef _WIN32
// Whether a file system of statfs type Type may make a read slow: network
// file systems (NFS, SMB, CIFS, SMB2, 9P, AFS, Ceph, Coda, NCP, OCFS2...)
// and FUSE, whose reads may go anywhere.
bool IsSlowFileSystemType(std::uint64_t Type) noexcept;
#endif

#ifdef _WIN32
// Whether a drive of type DriveType (GetDriveTypeW's answer) may make a
// read slow: remote, removable and optical drives.
bool IsSlowDriveType(unsigned DriveType) noexcept;

// The name to hand the system for Wide (a UTF-16 path): a path whose full
// form reaches MAX_PATH in its \\?\ form, the only one the system opens
// beyond that length; any other as it is. wdx-show names its files so too.
std::wstring NameToOpen(const std::wstring& Wide);
#endif

}  // namespace tesvarn
