// Photoshop PSD: content test used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// "8BPS", version 1, 1..24 channels, depth 1..16, colour mode 0..9. Restores the position.
bool IsPsd(TStream& stream);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kPsdFormat;

} // namespace vardelo
