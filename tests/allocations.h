// The operator new of the test executables that link allocations.cpp: it
// can keep the largest single allocation and make one allocation fail, so
// that a test sees what the reader allocates and how it meets exhaustion.
#pragma once

#include <atomic>
#include <cstddef>

namespace allocations {

struct Hooks {
    // While set, largest grows to the largest single allocation made.
    std::atomic<bool> tracking{false};
    std::atomic<std::size_t> largest{0};
    // From 0 up: the allocation numbered so from now (0 is the next) throws
    // std::bad_alloc, once; the count is then below 0, as it is when unarmed.
    std::atomic<long> fail_countdown{-1};
    // While set, that allocation throws an int instead: an exception of no
    // standard type, which only a catch of everything stops.
    std::atomic<bool> throw_foreign{false};
};

extern Hooks hooks;

}  // namespace allocations
