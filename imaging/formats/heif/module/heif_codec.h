// The HEIF module's readers and writers, through libheif.
#pragma once

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Reads the primary image (or top-level image ImageIndex, the primary counting as the first)
// of a HEIC or AVIF file into ie24RGB, turned, mirrored and cropped as the file's properties
// say, high-depth samples rounded to 8 bits, alpha into the bitmap's alpha channel. The record
// gets the ICC profile (or the nclx colour description as one), EXIF (orientation 1: the
// picture is already upright) and XMP, and ImageCount: the file's top-level images. Sizes,
// grid tiles and coded bytes are checked before anything is decoded. With `paramsOnly` no
// pixels are decoded.
void ReadHeif(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool paramsOnly, TIEMask* maskOut);

// Write the bitmap (upright: a kept EXIF orientation is applied to the pixels, and the EXIF
// block written says 1) with its alpha (or `mask`), at HeifQuality (JpegQuality when that is
// below 0) or losslessly with HeifLossless, chroma HeifChroma, with the record's ICC profile,
// EXIF and XMP. HEIC through x265, AVIF through aom at speed AvifSpeed.
void WriteHeic(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);
void WriteAvif(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

} // namespace vardelo
