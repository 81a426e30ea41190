// Shared pieces of the fuzz targets.
#pragma once

#include <exception>

#include "imaging/format_table.h"

namespace vardelo::fuzz {

// The program's formats, installed before the fuzzer starts.
inline const bool kFormatsRegistered = (IERegisterBuiltInFormats(), true);

// Runs `f`; errors the engine raises on bad data are a legitimate answer, so they are caught.
// Crashes, leaks, sanitizer reports and hangs are what the fuzzer looks for.
template <class F> void Guarded(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

} // namespace vardelo::fuzz
