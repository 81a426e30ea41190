// Content detection alone: every content test runs on arbitrary bytes, in its fixed order.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "imaging/core/stream.h"
#include "imaging/io/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vardelo;
    fuzz::Guarded([&] {
        TMemoryStream stream(data, size);
        DetectStreamFormat(stream);
    });
    return 0;
}
