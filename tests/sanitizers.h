// TESVARN_SANITIZED is defined in a build under AddressSanitizer or
// ThreadSanitizer (gcc or clang), whose shadow memory inflates the resident
// size: the memory tests measure only a build without them.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESVARN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESVARN_SANITIZED 1
#endif
#endif
