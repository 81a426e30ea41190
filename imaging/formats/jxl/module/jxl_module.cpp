// The JPEG XL module's entry: reader and writer through libjxl.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/formats/jxl/module/jxl_codec.h"

VARDELO_MODULE_ENTRY(jxl) {
    using namespace vardelo;
    static constexpr TIEModuleCodec kCodecs[] = {{iffJXL, ReadJxl, WriteJxl}};
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
