// The WebP module's reader and writer, through libwebp.
#pragma once

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Reads a still or animated WebP file into ie24RGB, with an alpha channel when the file has
// one. An animation gives frame ImageIndex as a viewer shows it (every frame up to it composed
// on the canvas), and ImageCount says how many frames there are. The record gets the sizes,
// WebpLossless (the first frame's bitstream is lossless) and the ICC profile, EXIF and XMP
// chunks. With `paramsOnly` nothing is decoded. Sizes are checked against the pixel limit
// before decoding; a file that is cut short or corrupt fails with libwebp's status in words.
void ReadWebp(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool paramsOnly, TIEMask* maskOut);

// Writes `bitmap` (any pixel format; its alpha channel or `mask` as transparency) as a still
// WebP file: lossless when WebpLossless is set, else lossy at WebpQuality (JpegQuality when
// that is -1), with the record's ICC profile, EXIF and XMP as chunks. An image above 16383
// pixels a side fails with that reason and writes nothing.
void WriteWebp(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

} // namespace vardelo
