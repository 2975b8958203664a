#include "allocations.h"

#include <cstdlib>
#include <new>

namespace allocations {
Hooks hooks;
}  // namespace allocations

// malloc and free pair up here; GCC cannot see that through the inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t Size) {
    allocations::Hooks& hooks = allocations::hooks;
    if (hooks.fail_countdown.load() >= 0 && hooks.fail_countdown.fetch_sub(1) == 0) {
        if (hooks.throw_foreign) throw 42;
        throw std::bad_alloc();
    }
    if (hooks.tracking && Size > hooks.largest) hooks.largest = Size;
    if (void* p = std::malloc(Size ? Size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
