// The one guard at a boundary no exception may cross: every function the
// library declares noexcept whose body can throw, and every exported entry
// point, since an exception there would end the host's process.
#pragma once

#include <utility>

#include "document/read.h"

namespace tesvarn {

// The status a caught exception stands for: kNoMemory for std::bad_alloc,
// kException for any other, whatever its type. Called only inside a catch
// block.
MemberStatus CaughtStatus() noexcept;

// Runs Body and returns its result. An exception of any type that Body lets
// out ends here instead: OnException then receives the status it stands for
// and gives the result. OnException must not throw.
template <typename Body, typename Fallback>
auto Guard(Body&& Run, Fallback&& OnException) noexcept -> decltype(Run()) {
    try {
        return std::forward<Body>(Run)();
    } catch (...) {
        return std::forward<Fallback>(OnException)(CaughtStatus());
    }
}

}  // namespace tesvarn
