/*
 * Chooses one of two indexing routes in the constructor. If TIEExactPalette::Collect yields a
 * palette of the image's own colours, its entries fill palette_; otherwise a quantizer fills
 * palette_ through a span over it. IndexRow follows the same route on each call and reuses rgb_
 * and found_ as row buffers of the image's width.
 */
#include "imaging/formats/common/palette_indexer.h"

#include <span>

#include "imaging/formats/common/codec_pixels.h"

namespace vardelo {

TPaletteIndexer::TPaletteIndexer(TIEBitmap& image, int colors)
    : image_(image), palette_(size_t(colors), TRGB{}), rgb_(size_t(image.Width())),
      found_(size_t(image.Width())) {
    // Gray images keep their levels this way too, where the quantizer's even ramp would move
    // them.
    exact_ = TIEExactPalette::Collect(image, nullptr, colors);
    if (exact_) {
        for (int i = 0; i < exact_->Count(); ++i)
            palette_[size_t(i)] = exact_->Entries()[size_t(i)].color;
    } else {
        quantizer_ = std::make_unique<TIEQuantizer>(image, colors, std::span<TRGB>(palette_));
    }
}

TPaletteIndexer::~TPaletteIndexer() = default;

void TPaletteIndexer::IndexRow(int y, uint8_t* out) {
    if (exact_) {
        exact_->IndexRow(image_, nullptr, y, out);
        return;
    }
    const int w = image_.Width();
    const int colors = int(palette_.size());
    RowToRGB(image_, y, rgb_.data());
    quantizer_->ColorIndexRow(rgb_.data(), w, found_.data());
    for (int x = 0; x < w; ++x) {
        int index = found_[size_t(x)];
        // A colour the quantizer cannot look up falls back to the nearest palette entry, so every
        // index stays below colors.
        if (index < 0 || index >= colors)
            index = NearestIndex(palette_.data(), colors, rgb_[size_t(x)]);
        out[x] = uint8_t(index);
    }
}

} // namespace vardelo
