// The JPEG XL module's reader and writer, through libjxl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Reads a code stream or a container file into ie24RGB, each sample's top 8 bits, gray spread
// over the three channels, alpha into the bitmap's alpha channel, turned upright by the code
// stream's orientation. The record gets the colour profile (the file's ICC profile, or the
// colour encoding it declares as one), the EXIF and XMP boxes (Brotli-compressed ones too) and,
// when the file was made from a JPEG and keeps what rebuilding it takes, that JPEG's bytes in
// JxlJpegData. An animation gives frame ImageIndex and sets ImageCount. With `paramsOnly`
// only the header is read. Sizes are checked against the pixel limit before any pixel buffer.
void ReadJxl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask* maskOut);

// Writes the bitmap (any pixel format; gray ones as gray) with its alpha (or `mask`), at
// JxlQuality (JpegQuality when that is below 0) or losslessly with JxlLossless, at effort
// JxlEffort, with the ICC profile, EXIF and XMP of the record. When the record names an
// UnchangedSource that is a JPEG file, that file is stored instead, without loss, so that it
// can be rebuilt byte for byte.
void WriteJxl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);

// The Butteraugli distance for a quality of 0 to 100, as libjxl's JxlEncoderDistanceFromQuality
// gives it: 0 (lossless) at 100, 1.0 (visually lossless) at 90, 25 at 0.
float JxlDistanceFromQuality(float quality);

// Stores a JPEG file's coefficients and what rebuilding the file takes as a JPEG XL file at
// `effort`. False with `why` set when libjxl cannot take that JPEG (nothing is written then).
bool TranscodeJpegToJxl(const std::vector<uint8_t>& jpeg, int effort, TStream& stream,
                        std::string& why);

// Rebuilds the JPEG a JPEG XL file (at the stream's position) was made from, when the file
// keeps what that takes; at most `limit` bytes. False when it does not, or the data is damaged.
bool RebuildJpegFromJxl(TStream& stream, size_t limit, std::vector<uint8_t>& jpeg);

} // namespace vardelo
