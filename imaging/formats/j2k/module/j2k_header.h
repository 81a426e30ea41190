// The code stream's image and tile size marker, read by us before OpenJPEG sees the data: the
// library sets up every tile as soon as it reads the header, so the sizes a file claims are held
// against the pixel limit and against the bytes that follow before it may do so.
#pragma once

#include <cstdint>

#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

struct TJ2kSize {
    int64_t width = 0, height = 0;  // of the image area on the reference grid
    int64_t tilesX = 0, tilesY = 0; // tiles across and down
    int64_t tileWidth = 0, tileHeight = 0;
    int components = 0;
    int64_t dataBytes = 0; // bytes of the code stream after the size marker
};

// Finds the code stream at the stream's position (a bare one, or the contiguous code stream box
// of a JP2 file) and reads its size marker. Restores the position. False, with the aborting
// flag and a reason, when there is no code stream or its sizes are impossible: no pixels,
// tiles of size zero, a tile grid that misses the image, a component with a zero sampling step,
// or more tiles than the data could start.
bool ReadJ2kSize(TStream& stream, TJ2kSize& size, TProgressRecord& progress);

} // namespace vardelo
