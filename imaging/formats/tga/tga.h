// Truevision TGA (Targa): content test, reader and writer.
#pragma once

#include "imaging/core/format_descriptor.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// An 18-byte header with a known image type and pixel depth, colour-map type 0 or 1 and a
// non-empty size. Restores the position.
bool IsTga(TStream& stream);

// Reads the TGA image at the stream's position: ie1g for 1-bit files, ie24RGB for the others,
// with the transparency of 32-bit pixels or palettes in `maskOut` (merged into the bitmap's
// alpha channel when `maskOut` is null). With `paramsOnly` only the record is filled. A file
// whose data ends too soon keeps the rows decoded before and sets the aborting flag.
void ReadTga(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask* maskOut);

// Writes an ie24RGB or ie1g bitmap at the stream's position, at the depth the record asks for,
// with the transparency of `mask` (or of the bitmap's alpha channel) in 32-bit pixels, then the
// extension area and footer.
void WriteTga(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kTgaFormat;

} // namespace vardelo
