// JPEG 2000: content tests used by format detection.
#pragma once

#include "imaging/core/stream.h"

namespace vardelo {

// The JP2 signature box. Restores the position.
bool IsJp2(TStream& stream);
// A code stream: start of code stream, then the image and tile size marker. Restores the position.
bool IsJ2k(TStream& stream);

} // namespace vardelo
