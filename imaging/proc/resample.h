// Resampling of a TIEBitmap: the filters, the target-size rule and the one routine that
// turns a source image into an already allocated target.
#pragma once

#include <cstdint>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"

namespace vardelo {

// Ordinals are part of the interface (callers store them): never reorder.
enum TResampleFilter : uint8_t {
    rfNone = 0, // nearest-neighbour stretch, any pixel format
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW, // 1-bit result: black wins
    rfProjectWB, // 1-bit result: white wins
};

constexpr int kResampleFilterCount = 14;

// The kernel filters share one two-pass algorithm.
constexpr bool IEIsKernelFilter(TResampleFilter f) {
    return f >= rfTriangle && f <= rfLinear;
}

// Turns the requested size into the target size for a width x height source.
// -1 derives a side from the other one (aspect kept), 0 keeps the source's side, any other
// value is taken as its absolute value; results below 1 become 1. Returns false, and leaves
// the outputs alone, when both requests are negative (the image keeps its size).
// Products are formed in 64 bits, so a huge request cannot wrap around into a small or
// negative size; callers check the results against IESizeAllowed.
bool IEResolveResampleSize(int width, int height, int newWidth, int newHeight, int64_t& outWidth,
                           int64_t& outHeight);

// Resamples `source` into `target`, which the caller has allocated with the target size and
// the source's pixel format. May change the target's format (a 1-bit source filtered with
// anything but rfNone or a projection gives ie24RGB) and sets the colour of fully
// transparent ie24RGB source pixels to (128,128,128). `progress` may be null.
void IEResampleBitmap(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter,
                      const TIEProgressEvent* progress, void* sender);

} // namespace vardelo
