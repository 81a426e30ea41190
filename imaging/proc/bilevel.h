// Reduction of any image to black and white: threshold at the image's mean gray, or the
// 8x8 ordered dither. The kernels take row callbacks so that they serve the bitmap's own
// stores and the platform bitmap alike.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"

namespace vardelo {

// Row `row` (0 = top) of an image.
using TIERowAt = std::function<uint8_t*(int row)>;

// The 8x8 ordered-dither matrix, indexed [x mod 8][y mod 8].
extern const uint8_t kIEDitherMatrix[8][8];

// Mean colour: per channel the sum of every row's integer mean, divided by the height.
// `palette` is the 256-entry palette of an ie8p source.
TRGB IEMeanColor(int width, int height, TIEPixelFormat format, const TRGB* palette,
                 const TIERowAt& rows);

// Threshold kernel: gray < gray of the mean colour gives black, otherwise white; gray 0 is
// always black. An ie1g
// source is copied unchanged. Progress, when given, after row r: Trunc((r+1)*100/(h+0.5)).
void IEThresholdRows(int width, int height, TIEPixelFormat format, const TRGB* palette,
                     const TIERowAt& source, const TIERowAt& target,
                     const TIEProgressEvent* progress = nullptr, void* sender = nullptr);

// Ordered-dither kernel: level L = gray shr 2, white when M[x mod 8][y mod 8] < L.
// `whiteGuard` (ie24RGB sources only): a pixel whose three bytes are all at least 251 is
// always white.
void IEDitherRows(int width, int height, TIEPixelFormat format, const TRGB* palette,
                  bool whiteGuard, const TIERowAt& source, const TIERowAt& target);

// The threshold reduction shared by ConvertTo and the colour reduction: `target` becomes
// an ie1g image of the source's size (any format source; an ie1g source is copied).
void IEThresholdToBW(TIEBitmap& source, TIEBitmap& target,
                     const TIEProgressEvent* progress = nullptr, void* sender = nullptr);

// Turns `bitmap` into ie1g in place, in any store, keeping its alpha channel: ordered dither
// (with the white guard when asked) or the threshold at the mean gray.
void IEReduceToBilevel(TIEBitmap& bitmap, bool orderedDither, bool whiteGuard,
                       const TIEProgressEvent* progress = nullptr, void* sender = nullptr);

// The source's 256 palette entries (all black unless the source is ie8p).
void IEReadPalette(TIEBitmap& source, TRGB (&palette)[256]);

} // namespace vardelo
