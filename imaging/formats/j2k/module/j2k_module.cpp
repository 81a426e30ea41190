// The JPEG 2000 module's entry: reader and writers through OpenJPEG.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/formats/j2k/module/j2k_codec.h"

VARDELO_MODULE_ENTRY(jpeg2000) {
    using namespace vardelo;
    // Both formats share ReadJ2k, which tells a JP2 file from a code stream itself; each has its
    // own writer.
    static constexpr TIEModuleCodec kCodecs[] = {{iffJP2, ReadJ2k, WriteJp2},
                                                 {iffJ2K, ReadJ2k, WriteJ2kCodeStream}};
    // The count is taken from the array, so it follows the table's length.
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
