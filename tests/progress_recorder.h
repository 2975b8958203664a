// The progress reports a test run receives, recorded in order, for the tests
// of the paragraph scan and of the document text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan.h"

namespace progress {

using Reports = std::vector<std::pair<std::string, int>>;

// Every report since the last Start.
inline Reports recorded;

inline void Record(const char* Msg, std::int32_t Perc) {
    recorded.emplace_back(Msg, Perc);
}

// Clears the record and makes Record the callback; Stop unsets it.
inline void Start() {
    recorded.clear();
    tesvarn::ProgressCallback = Record;
}

inline void Stop() {
    tesvarn::ProgressCallback = nullptr;
}

}  // namespace progress
