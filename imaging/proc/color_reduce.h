// Colour reduction and gray conversion of a true-colour image, as the processing object
// offers them. Each first passes the pixel-format gate with {ie24RGB} and returns false
// (doing nothing) when the gate fails. Undo snapshots and view refreshes are the caller's.
#pragma once

#include <span>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"

namespace vardelo {

struct TIEProcOptions {
    bool autoConvert = true; // TImageProc's AutoConvertFormat, handed to the gate
    const TIEProgressEvent* progress = nullptr;
    void* sender = nullptr;
};

// Below 3 colours the image becomes ie1g: the threshold at its mean gray, or with
// `orderedDither` the 8x8 ordered dither that keeps near-white pixels white. 3..1024 colours:
// the quantizer's palette colour of each pixel replaces it (the image stays ie24RGB).
// Larger counts change nothing.
bool IEConvertToColors(TIEBitmap& bitmap, int count, bool orderedDither = false,
                       const TIEProcOptions& options = {});

// The same, and `palette` receives the palette used (black and white below 3 colours), as
// many entries as fit.
bool IEConvertToPalette(TIEBitmap& bitmap, int count, std::span<TRGB> palette,
                        bool orderedDither = false, const TIEProcOptions& options = {});

// Every pixel becomes (g, g, g) with g its gray level. The rectangle version covers the
// corners (x1, y1) to (x2, y2) inclusive, clipped to the image.
bool IEConvertToGray(TIEBitmap& bitmap, const TIEProcOptions& options = {});
bool IEConvertToGray(TIEBitmap& bitmap, int x1, int y1, int x2, int y2,
                     const TIEProcOptions& options = {});

} // namespace vardelo
