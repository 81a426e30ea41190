// Windows device-independent bitmaps (.bmp, .dib, .rle): core and information headers,
// 1 to 32 bits per pixel, run-length compressed 4- and 8-bit data, bit fields, top-down rows.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <cstdint>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Content test: more than 14 bytes starting with "BM". The stream position is kept.
bool IsBmp(TStream& stream);

// Reads one bitmap from the stream's position into `bitmap` (ie1g for 1 bit, ie8p for 4 and
// 8 bits with NativePixelFormat, else ie24RGB) and fills the BMP fields of `params`.
// `sizeLimit` bounds the file from its start (0: the file header's size field). With
// `wantAlpha`, a 32-bit file whose fourth bytes carry transparency gives an 8-bit mask in
// `alphaOut`. With `headerOnly` only the parameters are filled. Failures, depths and
// compressions without a decoder included, set the aborting flag.
void BmpReadStream(TStream& stream, TIEBitmap& bitmap, int64_t sizeLimit, bool wantAlpha,
                   bool headerOnly, TIEMask* alphaOut, TProgressRecord& progress,
                   TIOParamsVals& params);

// Reader entry of the codec table: alpha as BmpAlphaChannel asks, size from the file.
void BmpReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut);

// Writes `bitmap` at the stream position with the depth, header kind and compression the
// parameters give; offsets in the file header are relative to that position. The alpha
// written into 32-bit pixels comes from the bitmap's alpha channel, or from `mask` when the
// bitmap has none. Stream errors propagate.
void BmpWriteStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, const TIEMask* mask = nullptr);

// Writer entry of the codec table.
void BmpWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kBmpFormat;

} // namespace vardelo
