// Shared pieces of the fuzz targets.
#pragma once

#include <exception>

namespace vardelo::fuzz {

// Runs `f`; errors the engine raises on bad data are a legitimate answer, so they are caught.
// Crashes, leaks, sanitizer reports and hangs are what the fuzzer looks for.
template <class F> void Guarded(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

} // namespace vardelo::fuzz
