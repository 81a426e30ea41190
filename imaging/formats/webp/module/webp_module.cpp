// The WebP module's entry: its reader and writer through libwebp.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/formats/webp/module/webp_codec.h"

VARDELO_MODULE_ENTRY(webp) {
    using namespace vardelo;
    static constexpr TIEModuleCodec kCodecs[] = {{iffWEBP, ReadWebp, WriteWebp}};
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
