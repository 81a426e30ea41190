// Pieces of the TIFF writer shared between its files.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/metadata.h"
#include "imaging/core/params.h"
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

class TTiffTagWriter;
struct TTiffPlan;

// The planned bitmap's rows as strips, each coded by the plan's compression, with the tags
// RowsPerStrip, StripOffsets and StripByteCounts. Failures go through the tag writer.
void WriteTiffStrips(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p,
                     TProgressRecord& progress);
// The planned bitmap as a single JPEG strip; old-style JPEG also gets the interchange format
// fields.
void WriteTiffJpegStrip(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p,
                        TProgressRecord& progress);

// Where the new directory goes in an existing file: the pointer to patch and the value it held.
struct TTiffInsertPoint {
    int64_t Location = -1;
    uint32_t Next = 0;
    int Pages = 0; // directories found
};
// Follows the directory chain of a little-endian file to the pointer that page `index` (or, past
// the end, a new last page) is linked at. False for any other file and for a damaged chain.
bool FindTiffInsertPoint(TStream& s, int index, TTiffInsertPoint& at);

} // namespace vardelo
