// JPEG XL: bare code streams and files in the box container. The content tests and the
// descriptor, built in.
#pragma once

#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A bare code stream (FF 0A) or the container's signature box. Restores the position.
bool IsJxl(TStream& stream);

// libjxl reads and writes them, in the JPEG XL module (module/).
extern const TIECodecModule kJxlModule;

// The descriptor the format table lists.
extern const TIEFormatDescriptor kJxlFormat;

} // namespace vardelo
