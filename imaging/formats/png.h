// PNG: content test used by format detection.
#pragma once

#include "imaging/core/stream.h"

namespace vardelo {

// The first four bytes of the PNG signature. Restores the position.
bool IsPng(TStream& stream);

} // namespace vardelo
