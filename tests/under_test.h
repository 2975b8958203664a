// The binaries under test: the build's own, or those that TESVARN_PLUGIN and
// TESVARN_WDX_SHOW name, so that the suite also runs against an installed
// package.
#pragma once

#include <cstdlib>
#include <string>

namespace under_test {

inline std::string FromEnvironment(const char* Name, const char* Built) {
    const char* value = std::getenv(Name);
    return value != nullptr && *value != '\0' ? value : Built;
}

inline std::string PluginPath() {
    return FromEnvironment("TESVARN_PLUGIN", TESVARN_PLUGIN_PATH);
}

#ifdef WDX_SHOW_PATH
inline std::string WdxShowPath() {
    return FromEnvironment("TESVARN_WDX_SHOW", WDX_SHOW_PATH);
}
#endif

}  // namespace under_test
