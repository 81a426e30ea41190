// Pixel chores shared by the BMP and GIF codecs (and open to the other palette formats):
// progress percentages, a per-pixel view of an image's transparency, rows as colours, and the
// two-colour reduction to one bit per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"

namespace vardelo {

// Reports `percent` when a progress handler is assigned.
void ReportPercent(const TProgressRecord& progress, int percent);

// A colour packed as R shl 16 + G shl 8 + B, the key of TIEQuantizer::ColorIndex.
constexpr int PackRGB(TRGB c) {
    return (int(c.r) << 16) | (int(c.g) << 8) | int(c.b);
}

// Gray level with the usual weights, rounded to the nearest integer (half to even).
int RoundedGray(TRGB c);

// Index of the entry nearest to `c` by the sum of absolute channel differences (first
// minimum); 0 for an empty table.
int NearestIndex(const TRGB* table, int count, TRGB c);

// The transparency a writer is to store: the bitmap's alpha channel, or else the mask handed
// over by the save dispatcher. An alpha channel whose opaque hint is set counts as absent.
class TAlphaSource {
public:
    TAlphaSource(TIEBitmap& bitmap, const TIEMask* mask);
    bool Present() const { return present_; }
    // 255 where opaque; 255 everywhere when absent or outside the mask.
    uint8_t At(int x, int y) const;
    // The transparency as a mask of the image's size; null when absent.
    const TIEMask* Mask() const { return present_ ? &mask_ : nullptr; }

private:
    TIEMask mask_;
    bool present_ = false;
};

// Row `y` of any pixel format as colours (`out` holds the bitmap's width).
void RowToRGB(TIEBitmap& bitmap, int y, TRGB* out);

// `target` becomes an ie24RGB copy of `source` (no alpha channel).
void CopyToRGB24(TIEBitmap& source, TIEBitmap& target);

// When `source` holds at most two colours, makes `target` an ie1g image with bit 0 for the
// darker one and returns the two colours in `dark` and `light`. Bit 0 goes to the first colour
// met in row-major order, then all bits are inverted when the other one is darker by the
// rounded gray level. A single colour pairs with white (or white with black), so that it keeps
// its colour. Returns false (target untouched) for more than two colours.
bool SplitTwoColours(TIEBitmap& source, TIEBitmap& target, TRGB& dark, TRGB& light);

// The 1-bit image a writer stores for `bitmap`, with the colours of bit 0 and bit 1: `bitmap`
// itself when it is ie1g (black and white); else `work`, holding its two colours when it has no
// more, or its black-and-white reduction (alpha dropped) otherwise.
TIEBitmap& BilevelForWriting(TIEBitmap& bitmap, TIEBitmap& work, TRGB& dark, TRGB& light);

// Finds the mask's bounding box and full hint after its samples were written.
void FinishMask(TIEMask& mask);

} // namespace vardelo
