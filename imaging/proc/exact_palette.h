// The palette a writer builds from an image's own colours when they fit, so that a file whose
// colours and transparency suit its format is written back exactly instead of through the
// quantizer. The entries are the distinct (colour, alpha) pairs of the image in the order of
// their first appearance (row 0 first). Fully transparent pixels form one entry whatever
// colour they carry: nobody sees that colour, and counting it would cost a palette slot.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "imaging/core/bitmap.h"

namespace vardelo {

struct TIEPaletteColor {
    TRGB color;
    uint8_t alpha = 255;
};

// How alpha values divide the pairs: each value apart (graded palette transparency), or
// opaque against transparent, where any alpha below 255 is the one transparent entry.
enum class TIEAlphaSteps { Graded, Binary };

class TIEExactPalette {
public:
    // The pairs of `bitmap` (any pixel format) with the alpha of `mask` (none: every pixel
    // opaque); nullopt when there are more than `limit` of them.
    static std::optional<TIEExactPalette> Collect(TIEBitmap& bitmap, const TIEMask* mask, int limit,
                                                  TIEAlphaSteps steps = TIEAlphaSteps::Graded);

    const std::vector<TIEPaletteColor>& Entries() const { return entries_; }
    int Count() const { return int(entries_.size()); }
    // The entry standing for a pixel of this colour and alpha; -1 when the image has none.
    int IndexOf(TRGB color, uint8_t alpha = 255) const;
    // The fully transparent entry, -1 when no pixel is transparent.
    int TransparentIndex() const { return IndexOf(TRGB{}, 0); }
    // Every opaque entry is gray and no entry is partly transparent.
    bool GrayWithBinaryAlpha() const;
    // Entries that are not fully opaque move to the front (in their order), so that a
    // transparency table listing them can stop at the last of them.
    void TransparentFirst();

    // The entry indices of row `y` (top = 0) of the image the palette was collected from.
    void IndexRow(TIEBitmap& bitmap, const TIEMask* mask, int y, uint8_t* out);

private:
    uint32_t Key(TRGB color, uint8_t alpha) const;
    void Reindex();

    TIEAlphaSteps steps_ = TIEAlphaSteps::Graded;
    std::vector<TIEPaletteColor> entries_;
    std::unordered_map<uint32_t, int> index_;
    std::vector<TRGB> colours_;
    std::vector<uint8_t> alpha_;
};

} // namespace vardelo
