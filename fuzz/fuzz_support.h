// Shared pieces of the fuzz targets.
#pragma once

#include <exception>

#include "imaging/core/library_settings.h"
#include "imaging/format_table.h"

namespace vardelo::fuzz {

// The program's formats, installed before the fuzzer starts, with a pixel limit of 16
// megapixels instead of the program's 268. A few hundred bytes may rightly claim a canvas of
// tens of megapixels (an animation's canvas, a flat lossless picture), and drawing each such
// mutant took the fuzzer seconds under the sanitizers, so that it explored nothing else; the
// limit itself is held by the tests.
inline const bool kFormatsRegistered =
    (IERegisterBuiltInFormats(), IESetMaxImagePixels(int64_t(1) << 24), true);

// Runs `f`; errors the engine raises on bad data are a legitimate answer, so they are caught.
// Crashes, leaks, sanitizer reports and hangs are what the fuzzer looks for.
template <class F> void Guarded(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

} // namespace vardelo::fuzz
