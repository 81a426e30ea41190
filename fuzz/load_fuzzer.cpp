// Arbitrary bytes through content detection and every reader. The first byte picks the format
// code for LoadStreamAs (and for the header-only read); the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imaging/core/stream.h"
#include "imaging/io/detect.h"
#include "imaging/io/image_io.h"

namespace {

constexpr int kFormatCodes = 28; // 0 .. iffALL

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    using fuzz::Guarded;
    if (size == 0) return 0;
    const TIEFileFormat format = TIEFileFormat(data[0] % kFormatCodes);
    const uint8_t* file = data + 1;
    const size_t length = size - 1;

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
