/*
 * Loads the plugin library, binds its entry points and gives tests buffers that reveal stray
 * writes. Load leaves the reason for a failure in error, which a test checks before it calls
 * through the pointers. Buffer fills its storage with one known byte, and its checks look for
 * bytes that changed. AnswerText reads a buffer according to the result code that came with it.
 */
#include "plugin_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "under_test.h"

namespace host {

namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& Path, std::string& Error) {
    HMODULE library = LoadLibraryExA(Path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) Error = "LoadLibraryEx failed: " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}
void* Symbol(void* Library, const char* Name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Library), Name));
}
void CloseLibrary(void* Library) {
    FreeLibrary(static_cast<HMODULE>(Library));
}
#else
void* OpenLibrary(const std::string& Path, std::string& Error) {
    void* library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        // dlerror may return null, which must not be assigned to a std::string.
        Error = why != nullptr ? why : "dlopen failed";
    }
    return library;
}
void* Symbol(void* Library, const char* Name) {
    return dlsym(Library, Name);
}
void CloseLibrary(void* Library) {
    dlclose(Library);
}
#endif

template <typename Function>
bool Find(Plugin& Loaded, const char* Name, Function& Entry) {
    Entry = reinterpret_cast<Function>(Symbol(Loaded.handle, Name));
    if (Entry == nullptr) Loaded.error = std::string("no entry point ") + Name;
    return Entry != nullptr;
}

}  // namespace

Plugin Load() {
    Plugin loaded;
    loaded.handle = OpenLibrary(under_test::PluginPath(), loaded.error);
    if (loaded.handle == nullptr) return loaded;
    // The chain stops at the first missing name, so error keeps that name and the later pointers
    // stay null. The handle remains open for Unload to close.
    Find(loaded, "ContentGetDetectString", loaded.get_detect_string) &&
        Find(loaded, "ContentGetSupportedField", loaded.get_supported_field) &&
        Find(loaded, "ContentGetValue", loaded.get_value) &&
        Find(loaded, "ContentGetValueW", loaded.get_value_w);
    return loaded;
}

void Unload(Plugin& Loaded) {
    if (Loaded.handle != nullptr) CloseLibrary(Loaded.handle);
    // Clears the handle and the stale pointers, so a second Unload does nothing.
    Loaded = Plugin();
}

const Plugin& Shared() {
    // Initialised once even when threads race here; a failed load is kept as well, with its error.
    static const Plugin plugin = Load();
    return plugin;
}

// A Maxlen of 10 gives 1 + 10 + 64 = 75 bytes; a negative one leaves just the 65 guards.
Buffer::Buffer(int Maxlen)
    : maxlen(Maxlen),
      storage(static_cast<std::size_t>(1 + std::max(Maxlen, 0) + kGuardAfter), char(kUntouched)) {}

bool Buffer::UntouchedFrom(int Offset) const {
    const auto untouched = [](char Byte) { return static_cast<unsigned char>(Byte) == kUntouched; };
    // Offset counts from the first byte the plugin may write, which is storage[1].
    return untouched(storage[0]) &&
           std::all_of(storage.begin() + 1 + std::max(Offset, 0), storage.end(), untouched);
}

bool Buffer::GuardsIntact() const {
    return UntouchedFrom(std::max(maxlen, 0));
}

std::string Buffer::Chars() const {
    std::string text;
    for (std::size_t i = 1;
         i <= static_cast<std::size_t>(std::max(maxlen, 0)) && storage[i] != '\0'; ++i)
        text += storage[i];
    return text;
}

std::u16string Buffer::Text() const {
    std::u16string text;
    // Both bytes of a unit must lie within maxlen: with 5, units are read at 1 and 3 and the fifth
    // byte is ignored.
    for (std::size_t i = 1; i + 1 <= static_cast<std::size_t>(std::max(maxlen, 0)); i += 2) {
        char16_t unit;
        // The units start at an odd offset, so they are copied out rather than read through a
        // char16_t pointer.
        std::memcpy(&unit, &storage[i], sizeof unit);
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

std::u16string Wide(const std::string& Path) {
    return utf8::utf8to16(Path);
}

std::string AnswerText(int Result, const Buffer& Answer) {
    if (Result == ft_stringw) return utf8::utf16to8(Answer.Text());
    if (Result == ft_time) {
        const auto words = Answer.As<std::array<std::uint16_t, 3>>();
        return std::to_string(words[0]) + ":" + std::to_string(words[1]) + ":" +
               std::to_string(words[2]);
    }
    return {};
}

}  // namespace host
