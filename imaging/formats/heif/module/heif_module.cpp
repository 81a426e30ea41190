// The HEIF module's entry: HEIC and AVIF readers and writers through libheif.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/formats/heif/module/heif_codec.h"

VARDELO_MODULE_ENTRY(heif) {
    using namespace vardelo;
    static constexpr TIEModuleCodec kCodecs[] = {{iffHEIF, ReadHeif, WriteHeic},
                                                 {iffAVIF, ReadHeif, WriteAvif}};
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
