// TIEQuantizer: a palette of at most N colours for an image, and the palette index of any
// colour of that image. Built once per image; ColorIndex is read-only afterwards (and safe
// to call from several threads).
//
// Strategies, chosen at construction:
//  - exact:      a colour image with at most N distinct colours keeps its own colours, in
//                the order they first appear (row 0 first);
//  - palette:    an ie8p image keeps the first N entries of its palette;
//  - gray ramp:  a gray image (and any format but ie24RGB and ie8p) gets N evenly spaced grays;
//  - median cut: N < 128, variance-driven boxes on a 32x32x32 histogram;
//  - network:    N >= 128, a self-organising map learnt from a sample of the pixels.
// No dithering: every pixel is mapped on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/core/bitmap.h"

namespace vardelo {

enum TIEQuantizerStrategy : uint8_t { qsExact, qsGrayRamp, qsPalette, qsMedianCut, qsNetwork };

// Pixels between network samples (1..30) for an image of `pixels` pixels.
int IEQuantizerSamplingFactor(int64_t pixels);

class TIEQuantizer {
public:
    // Builds the palette of `bitmap` into `palette`, which must hold at least `nColors`
    // entries (a shorter span receives only what fits); entries the strategy does not fill
    // are left as they were. `bitmap` is read only during construction.
    TIEQuantizer(TIEBitmap& bitmap, int nColors, std::span<TRGB> palette);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // Palette index of a colour packed as R shl 16 + G shl 8 + B. The exact strategy gives
    // -1 for a colour that is not in the image; the palette strategy the source's palette
    // length for a colour not in its palette.
    int ColorIndex(uint32_t color) const;
    int ColorIndex(TRGB c) const { return ColorIndex(Pack(c)); }

    // Indices of `count` TRGB pixels (one strategy decision per row, not per pixel). The
    // network's searches are remembered per colour across calls, so these are not for
    // concurrent use; ColorIndex is.
    void ColorIndexRow(const TRGB* src, int count, int32_t* dst);
    // The same as bytes for palettes of up to 256 colours (-1 becomes 255).
    void ColorIndexRow(const TRGB* src, int count, uint8_t* dst);

    // The image is gray (every ie24RGB pixel or ie8p palette entry has R = G = B; always
    // true for the other formats).
    bool GrayPalette() const { return gray_; }
    TIEQuantizerStrategy Strategy() const { return strategy_; }
    int ColorCount() const { return n_; }
    // Network sampling factor (1 unless the network strategy was used).
    int SamplingFactor() const;

    static constexpr uint32_t Pack(TRGB c) { return (uint32_t(c.r) << 16) | (c.g << 8) | c.b; }

    struct TColorTable; // exact colours and the source palette: colour -> first index
    struct TMedianCut;
    struct TNetwork;

private:
    template <class Out> void IndexRow(const TRGB* src, int count, Out* dst);

    int n_;
    bool gray_ = true;
    TIEQuantizerStrategy strategy_ = qsGrayRamp;
    int paletteLength_ = 0; // palette strategy: entries of the source palette
    std::unique_ptr<TColorTable> table_;
    std::unique_ptr<TMedianCut> cut_;
    std::unique_ptr<TNetwork> net_;
    // Network searches already made: (colour + 1) << 32 | index, direct-mapped by colour.
    std::vector<uint64_t> searchCache_;
};

} // namespace vardelo
