// Truevision TGA: content test used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// An 18-byte header with a known image type and pixel depth, colour-map type 0 or 1 and a
// non-empty size. Restores the position.
bool IsTga(TStream& stream);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kTgaFormat;

} // namespace vardelo
