#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "document/file.h"

namespace tesvarn {

namespace {

// Seconds and remainder joined into one number: 2 s and 5 ns give 2000000005.
std::int64_t Nanoseconds(const timespec& Time) {
    return static_cast<std::int64_t>(Time.tv_sec) * 1'000'000'000 + Time.tv_nsec;
}

// The inode number fits in index, so index_high stays 0.
FileIdentity IdentityOf(const struct stat& Info) {
    FileIdentity identity;
    identity.exists = true;
    identity.volume = static_cast<std::uint64_t>(Info.st_dev);
    identity.index = static_cast<std::uint64_t>(Info.st_ino);
    identity.size = static_cast<std::uint64_t>(Info.st_size);
    identity.write_time = Nanoseconds(Info.st_mtim);
    identity.change_time = Nanoseconds(Info.st_ctim);
    return identity;
}

FileKind KindOf(mode_t Mode) {
    if (S_ISREG(Mode)) return FileKind::kRegular;
    if (S_ISDIR(Mode)) return FileKind::kFolder;
    if (S_ISFIFO(Mode)) return FileKind::kFifo;
    if (S_ISCHR(Mode)) return FileKind::kCharacterDevice;
    if (S_ISBLK(Mode)) return FileKind::kBlockDevice;
    if (S_ISSOCK(Mode)) return FileKind::kSocket;
    return FileKind::kOther;
}

int Descriptor(const OpenedFile& File) {
    return static_cast<int>(File.handle);
}

}  // namespace

bool OpenFile(const std::string& Path, OpenedFile& File, int& SystemError) noexcept {
    // Reset first, so that every failure below leaves the handle at -1, which CloseFile ignores.
    File = OpenedFile();
    SystemError = 0;
    // c_str() would end at the zero byte, and a shorter name would be opened instead.
    if (Path.find('\0') != std::string::npos) {
        SystemError = EINVAL;
        return false;
    }
    // O_NONBLOCK: opening a FIFO never waits for a writer.
    const int fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SystemError = errno;
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        // errno is saved before close, which may overwrite it.
        SystemError = errno;
        close(fd);
        return false;
    }
    File.handle = fd;
    File.identity = IdentityOf(info);
    File.kind = KindOf(info.st_mode);
    return true;
}

std::size_t ReadFileAt(const OpenedFile& File, char* Out, std::size_t Length, std::uint64_t Offset,
                       bool& Failed) noexcept {
    constexpr auto kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t done = 0;
    // Compared by subtraction because Offset + done could wrap around; past this bound the cast to
    // off_t would not hold the value.
    while (done < Length && Offset <= kLastOffset - done) {
        const ssize_t got =
            pread(Descriptor(File), Out + done, Length - done, static_cast<off_t>(Offset + done));
        // A signal interrupted the call before any byte arrived: the same range is asked for
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Failed = true;
        // Zero is the end of the file and leaves Failed untouched; bytes read before an error are
        // still counted.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void CloseFile(OpenedFile& File) noexcept {
    if (File.handle >= 0) close(Descriptor(File));
    File.handle = -1;
}

FileIdentity IdentifyFile(const std::string& Path) noexcept {
    struct stat info;
    if (Path.find('\0') != std::string::npos || stat(Path.c_str(), &info) != 0) return {};
    return IdentityOf(info);
}

}  // namespace tesvarn

namespace tesvarn {

bool IsSlowFileSystemType(std::uint64_t Type) noexcept {
    // statfs's f_type values, as the kernel's magic numbers define them.
    constexpr std::uint64_t kSlowTypes[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x01021997,  // 9P
        0x5346414F,  // AFS
        0x6B414653,  // kAFS
        0x00C36400,  // Ceph
        0x73757245,  // Coda
        0x564C,      // NCP
        0x7461636F,  // OCFS2
        0x65735546,  // FUSE (sshfs, s3fs, rclone, gvfs...)
    };
    for (const std::uint64_t slow : kSlowTypes)
        if (Type == slow) return true;
    return false;
}

bool OnSlowFileSystem(const std::string& Path) noexcept {
    struct statfs info;
    if (Path.find('\0') != std::string::npos || statfs(Path.c_str(), &info) != 0) return false;
    // f_type is signed on some systems: CIFS's magic number has its top bit set.
    return IsSlowFileSystemType(static_cast<std::uint32_t>(info.f_type));
}

}  // namespace tesvarn
