// Palette indices of an image for writers of palette files: the image's own colours when they
// fit, so that a file is written back exactly, otherwise the quantizer's palette.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/proc/exact_palette.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

class TPaletteIndexer {
public:
    // Builds a palette of at most `colors` entries for `image` (any pixel format; read again
    // by IndexRow, so it must outlive the indexer unchanged).
    TPaletteIndexer(TIEBitmap& image, int colors);
    ~TPaletteIndexer();
    TPaletteIndexer(const TPaletteIndexer&) = delete;
    TPaletteIndexer& operator=(const TPaletteIndexer&) = delete;

    // `colors` entries; those the image does not use are black.
    const std::vector<TRGB>& Palette() const { return palette_; }
    // Indices (below `colors`) of row `y` (top = 0).
    void IndexRow(int y, uint8_t* out);

private:
    TIEBitmap& image_;
    std::vector<TRGB> palette_;
    std::optional<TIEExactPalette> exact_;
    std::unique_ptr<TIEQuantizer> quantizer_;
    std::vector<TRGB> rgb_;
    std::vector<int32_t> found_;
};

} // namespace vardelo
