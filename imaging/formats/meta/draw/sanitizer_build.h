// Whether this program is built with AddressSanitizer: such a build reserves terabytes of
// address space for its shadow memory and brings its own leak checker.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARDELO_ASAN_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARDELO_ASAN_BUILD 1
#endif
