// JPEG-compressed TIFF data handed to the JPEG reader: compression 7 strips and tiles, and the
// old-style compression 6 layout.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

struct TTiffJpegContext {
    TStream& Stream;
    int64_t Base; // added to every offset
    TIOParamsVals& Params;
    TProgressRecord& Progress;
};

// Decodes each strip or tile (blockWidth x blockRows) as a JPEG stream, with `tables` as the
// abbreviated table source when not empty, and copies it into `bitmap` (already allocated as
// ie24RGB). rgb: the data is RGB, not YCbCr.
void ReadTiffJpegBlocks(TIEBitmap& bitmap, TTiffJpegContext& ctx,
                        const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts,
                        int blockWidth, int blockRows, bool tiled,
                        const std::vector<uint8_t>& tables, bool rgb);

// Old-style JPEG (compression 6 or a JPEGInterchangeFormat pointer). `sized`: the bitmap was
// allocated at the image's size; otherwise it takes the size of the JPEG data.
void ReadTiffOldJpeg(TIEBitmap& bitmap, TTiffJpegContext& ctx, const std::vector<uint32_t>& offsets,
                     const std::vector<uint32_t>& counts, int64_t rowsPerStrip,
                     uint32_t interchangeFormat, uint32_t interchangeLength, bool sized);

} // namespace vardelo
