// The media module's entry: the video reader, through FFmpeg.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/formats/media/module/avi_file.h"

VARDELO_MODULE_ENTRY(media) {
    using namespace vardelo;
    static constexpr TIEModuleCodec kCodecs[] = {{iffAVI, ReadAvi, nullptr}};
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
