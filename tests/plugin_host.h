// The plugin as a host sees it: the library loaded with dlopen, its four
// entry points found with dlsym, and host buffers with guard bytes around
// them, so that a test sees any byte written outside the bytes it allowed.
#pragma once

#include <cstring>
#include <string>

#include "plugin/plugin.h"

namespace host {

struct Plugin {
    void* handle = nullptr;
    std::string error;  // why loading failed; empty once all four entry points are found
    decltype(&ContentGetDetectString) get_detect_string = nullptr;
    decltype(&ContentGetSupportedField) get_supported_field = nullptr;
    decltype(&ContentGetValue) get_value = nullptr;
    decltype(&ContentGetValueW) get_value_w = nullptr;
};

// Loads the built plugin on its own handle (dlopen RTLD_NOW | RTLD_LOCAL).
Plugin Load();

// dlclose of a loaded plugin; the entry points are gone afterwards.
void Unload(Plugin& Loaded);

// The plugin loaded once for the whole test process and never unloaded.
const Plugin& Shared();

// What a host hands the plugin: maxlen bytes, preceded by one guard byte
// (which also puts them at an odd address) and followed by kGuardAfter.
// Every byte starts as kUntouched.
struct Buffer {
    static constexpr unsigned char kUntouched = 0xAA;
    static constexpr int kGuardAfter = 64;

    explicit Buffer(int Maxlen);

    int maxlen;           // as passed to the plugin; below 0 gives no bytes at all
    std::string storage;  // guard, the bytes, guards

    char* Data() { return &storage[1]; }

    // Nothing written from Offset on (guards included), nor before the buffer.
    bool UntouchedFrom(int Offset) const;
    bool Untouched() const { return UntouchedFrom(0); }
    // Nothing written outside the maxlen bytes.
    bool GuardsIntact() const;

    // The narrow text up to its zero byte, within maxlen.
    std::string Chars() const;
    // The UTF-16 text up to its zero unit, within maxlen.
    std::u16string Text() const;

    template <typename T>
    T As() const {
        T value;
        std::memcpy(&value, &storage[1], sizeof value);
        return value;
    }
};

// A UTF-8 path as the host's UTF-16 name.
std::u16string Wide(const std::string& Path);

// The answer in Answer as text, read as the plugin's Result says: the UTF-8
// of an ft_stringw, "hour:minute:second" of an ft_time; empty for any other.
std::string AnswerText(int Result, const Buffer& Answer);

}  // namespace host
