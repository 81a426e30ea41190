// The whole conversion of one file, as a run does it: load by content, resample to a small
// size with the run's filter, save in the source's own format (to memory).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/io/detect.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    fuzz::Guarded([&] {
        TMemoryStream source(data, size);
        const TIEFileFormat format = DetectStreamFormat(source);
        if (format == iffUnknown) return;
        TIEBitmap bitmap;
        TImageIO io(&bitmap);
        io.LoadStreamAs(source, format);
        if (io.Aborting() || bitmap.IsEmpty()) return;
        TImageProc proc(bitmap);
        proc.SetAutoUndo(false);
        proc.Resample(24, -1, rfNone);
        if (!IEHasSaver(format)) return;
        TMemoryStream target;
        io.SaveStreamAs(target, format);
    });
    return 0;
}
