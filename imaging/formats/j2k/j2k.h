// JPEG 2000: content tests used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// The JP2 signature box. Restores the position.
bool IsJp2(TStream& stream);
// A code stream: start of code stream, then the image and tile size marker. Restores the position.
bool IsJ2k(TStream& stream);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kJp2Format;
extern const TIEFormatDescriptor kJ2kFormat;

} // namespace vardelo
