// wdx-show's calls to the operating system: the program's folder, files and
// folders, loading the plugin, the standard streams and the command line.
// One implementation per system (system_posix.cpp, system_windows.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wdx_show {

// The plugin's file name beside the program and in the build tree.
extern const char* const kPluginFileName;
// The characters that end a folder's name in a path.
extern const char* const kPathSeparators;

// The folder of the running program ("." when it cannot be told).
std::string ProgramFolder();

// What the name is, links followed.
bool Exists(const std::string& Path);
bool IsRegularFile(const std::string& Path);
bool IsFolder(const std::string& Path);

struct FolderEntry {
    std::string name;
    bool folder = false;          // a folder itself, not a link to one
    bool link_to_folder = false;  // a link (or junction) to a folder, never followed
};

// The entries of Folder but "." and "..", in no particular order. False
// with SystemError (an errno value) when the folder cannot be read.
bool ListFolder(const std::string& Folder, std::vector<FolderEntry>& Entries, int& SystemError);

// The loaded library, or nullptr with Error set.
void* OpenLibrary(const std::string& Path, std::string& Error);
void* FindSymbol(void* Library, const char* Name);
void CloseLibrary(void* Library);

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

bool IsTerminal(int Stream);
// Whether standard output and standard error are the same file (2>&1).
bool SameTarget();
// Writes all of Text; false with errno set when a write fails.
bool WriteAll(int Stream, std::string_view Text);
// Once, before anything is read or written: the bytes written are the bytes
// given (no line-end translation), and a terminal shows them as UTF-8.
void PrepareStreams();

// The command line's arguments, program name first, as UTF-8.
std::vector<std::string> Arguments(int Argc, char** Argv);

}  // namespace wdx_show
