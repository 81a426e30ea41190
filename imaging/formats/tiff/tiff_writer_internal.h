// Pieces of the TIFF writer shared between its files.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/metadata.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// The whole bitmap as one complete JPEG stream at the stream position (JPEG-compressed strips),
// with the given quality and JPEG colour space (0 RGB, 1 gray, 2 YCbCr, 3 CMYK). Failures set
// the aborting flag; libjpeg errors leave as EIEJpegException.
void WriteTiffJpegData(TStream& out, TIEBitmap& bitmap, int quality, int colorSpace,
                       TProgressRecord& progress);

// IPTC datasets as TIFF carries them (tag 33723): plain datasets led by the record version.
std::vector<uint8_t> TiffIptcBlock(const TIEIPTCInfoList& list);

// The strip arithmetic: about 512 KiB of bitmap rows per strip.
struct TTiffStrips {
    int64_t RowsPerStrip = 0;
    int64_t Count = 0;
};
TTiffStrips TiffStripLayout(int64_t imageLength, int64_t bitmapRowLength);

} // namespace vardelo
