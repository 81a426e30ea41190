// Windows icons and cursors: content tests, readers (one image of the directory) and the icon
// writer (several sizes and depths of one image).
#pragma once

#include "imaging/core/format_descriptor.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A directory of type 1 (icon) or 2 (cursor) whose every entry has a zero reserved byte, a
// non-empty image and data that starts after the entry. Restore the position.
bool IsIco(TStream& stream);
bool IsCur(TStream& stream);

// Read image ImageIndex of the directory (every entry counts, 256-pixel and PNG ones too) with
// its transparency in `maskOut`, and list the directory's sizes and depths in IcoSizes and
// IcoBitCounts. An .ico file that is really a BMP file is read as one. An index the directory
// does not hold sets the aborting flag.
void ReadIco(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);
void ReadCur(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);

// Writes one image per leading non-zero entry of IcoSizes, each resampled from `bitmap` (ie24RGB
// or ie1g, with its alpha channel) at the depth of IcoBitCounts; 256 x 256 images are stored
// as PNG.
void WriteIco(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kIcoFormat;
extern const TIEFormatDescriptor kCurFormat;

} // namespace vardelo
