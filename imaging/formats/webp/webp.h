// WebP: lossy, lossless and animated images in a RIFF container. The content test and the
// descriptor are built in; libwebp reads and writes them in the WebP module (module/).
#pragma once

#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// "RIFF", a size, then "WEBP". Restores the position.
bool IsWebp(TStream& stream);

// The largest side a WebP image can have: its header keeps each side in 14 bits.
constexpr int kWebpMaxSide = 16383;

extern const TIECodecModule kWebpModule;

// The descriptor the format table lists.
extern const TIEFormatDescriptor kWebpFormat;

} // namespace vardelo
