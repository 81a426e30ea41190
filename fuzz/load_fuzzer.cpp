// Arbitrary bytes through content detection and every reader. The first byte picks the format
// code for LoadStreamAs (and for the header-only read); the rest is the file. Errors the engine
// raises on bad data are fine; crashes, leaks, sanitizer reports and hangs are not.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "imaging/core/bitmap.h"
#include "imaging/core/detect.h"
#include "imaging/core/image_io.h"
#include "imaging/core/stream.h"

namespace {

constexpr int kFormatCodes = 28; // 0 .. iffALL

template <class F> void Guarded(F f) {
    try {
        f();
    } catch (const std::exception&) {
        // Raised errors are a legitimate answer to bad data.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    if (size == 0) return 0;
    const TIEFileFormat format = TIEFileFormat(data[0] % kFormatCodes);
    const uint8_t* file = data + 1;
    const size_t length = size - 1;

    Guarded([&] {
        TMemoryStream stream(file, length);
        DetectStreamFormat(stream);
    });
    Guarded([&] {
        TImageIO io;
        TMemoryStream stream(file, length);
        io.LoadStream(stream);
    });
    Guarded([&] {
        TImageIO io;
        TMemoryStream stream(file, length);
        io.LoadStreamAs(stream, format);
    });
    Guarded([&] {
        TImageIO io;
        TMemoryStream stream(file, length);
        io.ParamsFromStreamAs(stream, format);
    });
    return 0;
}
