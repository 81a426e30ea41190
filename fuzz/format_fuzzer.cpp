// One reader family: the bytes are a file of the format VARDELO_FUZZ_FORMAT names, read
// whole, header-only, and through content detection (JPEG also sampled to a small size).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"

#ifndef VARDELO_FUZZ_FORMAT
#error "VARDELO_FUZZ_FORMAT names the format code this target reads"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    constexpr TIEFileFormat format = VARDELO_FUZZ_FORMAT;
    fuzz::Guarded([&] {
        TImageIO io;
        TMemoryStream stream(data, size);
        io.LoadStreamAs(stream, format);
    });
    fuzz::Guarded([&] {
        TImageIO io;
        io.SetNativePixelFormat(true);
        TMemoryStream stream(data, size);
        io.LoadStreamAs(stream, format);
    });
    fuzz::Guarded([&] {
        TImageIO io;
        TMemoryStream stream(data, size);
        io.ParamsFromStreamAs(stream, format);
    });
    if constexpr (format == iffJPEG) {
        // The decode that keeps only the pixels a nearest-neighbour shrink takes.
        fuzz::Guarded([&] {
            TImageIO io;
            io.Params().JpegSampleWidth = 7;
            io.Params().JpegSampleHeight = -1;
            TMemoryStream stream(data, size);
            io.LoadStreamAs(stream, format);
        });
    }
    return 0;
}
