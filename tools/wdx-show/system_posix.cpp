#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "system.h"
#include "wdx_show.h"

namespace wdx_show {

const char* const kPluginFileName = "tesvarn.wdx";
const char* const kPathSeparators = "/";

std::string ProgramFolder() {
    std::array<char, PATH_MAX> buffer{};
    // readlink adds no terminating zero, so the string is built from the returned length. For a
    // program directly under "/" the folder comes out empty, and appending "/" and a name still
    // gives a valid path.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return ".";
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Exists(const std::string& Path) {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& Path) {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& Path) {
    struct stat info {};
    return stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& A, const std::string& B) {
    struct stat a {
    }, b{};
    return stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool ListFolder(const std::string& Folder, std::vector<FolderEntry>& Entries, int& SystemError) {
    DIR* dir = opendir(Folder.c_str());
    if (dir == nullptr) {
        SystemError = errno;
        return false;
    }
    // "docs" and "docs/" both give the prefix "docs/".
    const std::string prefix = !Folder.empty() && Folder.back() == '/' ? Folder : Folder + "/";
    while (dirent* entry = readdir(dir)) {
        FolderEntry found;
        found.name = entry->d_name;
        if (found.name == "." || found.name == "..") continue;
        const std::string path = prefix + found.name;
        struct stat info {};
        // An entry that cannot be examined is still listed, with both flags false.
        if (lstat(path.c_str(), &info) == 0) {
            found.folder = S_ISDIR(info.st_mode);
            found.link_to_folder = S_ISLNK(info.st_mode) && IsFolder(path);
        }
        Entries.push_back(std::move(found));
    }
    closedir(dir);
    return true;
}

void* OpenLibrary(const std::string& Path, std::string& Error) {
    // A name without a slash would send dlopen searching the library path.
    const std::string file = Path.find('/') == std::string::npos ? "./" + Path : Path;
    // RTLD_NOW binds every function at load time, so an unresolved one fails here with a reason
    // and not in the middle of a call.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        Error = reason ? reason : "unknown error";
    }
    return library;
}

void* FindSymbol(void* Library, const char* Name) {
    return dlsym(Library, Name);
}

void CloseLibrary(void* Library) {
    dlclose(Library);
}

bool IsTerminal(int Stream) {
    return isatty(Stream) == 1;
}

bool SameTarget() {
    struct stat out {
    }, err{};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool WriteAll(int Stream, std::string_view Text) {
    while (!Text.empty()) {
        ssize_t written = write(Stream, Text.data(), Text.size());
        // A signal that arrives before any byte is written is no failure. A partial write just
        // shortens Text, and the loop sends the rest.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        Text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void PrepareStreams() {}

std::vector<std::string> Arguments(int Argc, char** Argv) {
    return std::vector<std::string>(Argv, Argv + Argc);
}

}  // namespace wdx_show
