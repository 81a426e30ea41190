// TIFF: content tests used by format detection.
#pragma once

#include "imaging/core/stream.h"

namespace vardelo {

// A TIFF file: "II" or "MM", a first-directory offset inside the stream (for "MM" the byte
// after the header must not be 0xBA), and a first directory holding ImageWidth and ImageLength.
// Restores the position.
bool IsTiff(TStream& stream);
// A TIFF-structured camera raw file: a DNG version tag, a raw photometric interpretation, or
// sub-directories with a tiny preview-sized first image. Restores the position.
bool IsCameraRawTiff(TStream& stream);

} // namespace vardelo
