// JPEG 2000: JP2 files and bare code streams (.j2k, .jpc, .j2c): the content tests and the
// descriptors, built in.
#pragma once

#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// The JP2 signature box. Restores the position.
bool IsJp2(TStream& stream);
// A code stream: start of code stream, then the image and tile size marker. Restores the position.
bool IsJ2k(TStream& stream);

// OpenJPEG reads and writes them, in the JPEG 2000 module (module/).
extern const TIECodecModule kJpeg2000Module;

// The descriptors the format table lists.
extern const TIEFormatDescriptor kJp2Format;
extern const TIEFormatDescriptor kJ2kFormat;

} // namespace vardelo
