// What a codec module's entry file needs: the export mark and the exports' shape.
#pragma once

#include "imaging/core/codec_module.h"

// The entry is the one symbol a module shows the loader; everything else stays inside it.
#define VARDELO_MODULE_ENTRY(name)                                                                 \
    extern "C" __attribute__((visibility("default")))                                              \
    const ::vardelo::TIEModuleExports* vardelo_##name##_module()
