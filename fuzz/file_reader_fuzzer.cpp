// One reader of a format read from files only (videos, metafiles): the bytes go straight to the
// reader of VARDELO_FUZZ_FORMAT's descriptor, whole and header-only, the way the file load
// hands it the opened file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/file_format.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/registry.h"
#include "imaging/core/stream.h"

#ifndef VARDELO_FUZZ_FORMAT
#error "VARDELO_FUZZ_FORMAT names the format code this target reads"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    const TIEFormatDescriptor* descriptor = IEFindDescriptor(VARDELO_FUZZ_FORMAT);
    if (!descriptor || !descriptor->Reader) return 0;
    for (const bool preview : {false, true}) {
        fuzz::Guarded([&] {
            TIEBitmap bitmap;
            TIOParamsVals params;
            TIEMask mask;
            bool aborting = false;
            std::string reason;
            TProgressRecord progress;
            progress.Aborting = &aborting;
            progress.Reason = &reason;
            if (descriptor->BeforeRead) descriptor->BeforeRead(params, TRGB{});
            TMemoryStream stream(data, size);
            descriptor->Reader(stream, bitmap, params, progress, preview, &mask);
        });
    }
    return 0;
}
