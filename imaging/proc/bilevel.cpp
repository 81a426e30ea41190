/*
 * Reduces images to 1-bit black and white through row callbacks, so the kernels never touch a
 * bitmap directly. Sources that are not 1-bit pass through TGrayRows, which yields each row as
 * 8-bit gray. The threshold kernel first runs IEMeanColor over the whole source to pick its cut,
 * while the dither kernel compares each gray level with the ordered matrix. PackRow packs the
 * per-pixel decisions into bytes, and ie1g sources are copied byte for byte instead.
 * IEThresholdToBW connects the threshold path to two bitmaps.
 */
#include "imaging/proc/bilevel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/core/colors.h"
#include "imaging/proc/pixel_rows.h"

namespace vardelo {

const uint8_t kIEDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// Rows of any format as 8-bit gray, by the same rules as the conversion to ie8g.
class TGrayRows {
public:
    TGrayRows(TIEPixelFormat format, int width, const TRGB* palette)
        : passThrough_(format == ie8g), converter_(format, ie8g, width, palette),
          row_(passThrough_ ? 0 : size_t(width)) {}
    // For converted formats the returned row is the shared scratch buffer, so it is valid only
    // until the next call.
    const uint8_t* operator()(const uint8_t* src) {
        if (passThrough_) return src;
        converter_.Convert(src, row_.data());
        return row_.data();
    }

private:
    bool passThrough_;
    TIERowFormatConverter converter_;
    std::vector<uint8_t> row_;
};

// Packs one row of decisions into ie1g bytes (MSB = leftmost pixel); the unused low bits of
// a partial last byte are 0.
template <class IsWhite> void PackRow(uint8_t* dst, int width, IsWhite isWhite) {
    // A width of 10 packs pixels 0..7 into byte 0, and pixels 8 and 9 into the top two bits of
    // byte 1.
    const int fullBytes = width >> 3;
    int x = 0;
    for (int i = 0; i < fullBytes; ++i) {
        uint8_t byte = 0;
        for (int bit = 7; bit >= 0; --bit, ++x)
            if (isWhite(x)) byte |= uint8_t(1u << bit);
        dst[i] = byte;
    }
    if (x < width) {
        uint8_t byte = 0;
        for (int bit = 7; x < width; --bit, ++x)
            if (isWhite(x)) byte |= uint8_t(1u << bit);
        dst[fullBytes] = byte;
    }
}

void CopyBilevelRows(int width, int height, const TIERowAt& source, const TIERowAt& target) {
    // Whole bytes per row: a width of 10 copies 2 bytes.
    const size_t bytes = size_t((int64_t(width) + 7) / 8);
    for (int y = 0; y < height; ++y) std::memcpy(target(y), source(y), bytes);
}

} // namespace

TRGB IEMeanColor(int width, int height, TIEPixelFormat format, const TRGB* palette,
                 const TIERowAt& rows) {
    if (width <= 0 || height <= 0) return TRGB{};
    const auto toRGB = IERowToRGB(format);
    if (!toRGB) return TRGB{};
    // ie24RGB rows are read in place as TRGB; other formats are converted into this row first.
    std::vector<TRGB> rgb(format == ie24RGB ? 0 : size_t(width));
    int64_t total[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y) {
        const TRGB* row;
        if (format == ie24RGB) {
            row = reinterpret_cast<const TRGB*>(rows(y));
        } else {
            toRGB(rows(y), rgb.data(), width, palette);
            row = rgb.data();
        }
        int64_t r = 0, g = 0, b = 0;
        for (int x = 0; x < width; ++x) {
            r += row[x].r;
            g += row[x].g;
            b += row[x].b;
        }
        // Each row's sum is divided down to its integer mean before it is added, which keeps the
        // totals small. A row with red 10, 11 and 12 contributes 11.
        total[0] += r / width;
        total[1] += g / width;
        total[2] += b / width;
    }
    return MakeRGB(uint8_t(total[0] / height), uint8_t(total[1] / height),
                   uint8_t(total[2] / height));
}

void IEThresholdRows(int width, int height, TIEPixelFormat format, const TRGB* palette,
                     const TIERowAt& source, const TIERowAt& target,
                     const TIEProgressEvent* progress, void* sender) {
    if (width <= 0 || height <= 0) return;
    if (format == ie1g) {
        CopyBilevelRows(width, height, source, target);
        return;
    }
    // Gray 0 is always black: with a mean gray of 0 (a black image) every pixel would
    // otherwise reach the threshold and turn white.
    const uint8_t threshold =
        std::max<uint8_t>(1, GrayOf(IEMeanColor(width, height, format, palette, source)));
    TGrayRows gray(format, width, palette);
    const bool report = progress && *progress;
    for (int y = 0; y < height; ++y) {
        const uint8_t* g = gray(source(y));
        PackRow(target(y), width, [&](int x) { return g[x] >= threshold; });
        // The percentage divides by the height plus a half, so the last row of a 4-row image
        // reports 88.
        if (report) (*progress)(sender, int((y + 1) * 100.0 / (height + 0.5)));
    }
}

void IEDitherRows(int width, int height, TIEPixelFormat format, const TRGB* palette,
                  bool whiteGuard, const TIERowAt& source, const TIERowAt& target) {
    if (width <= 0 || height <= 0) return;
    if (format == ie1g) {
        CopyBilevelRows(width, height, source, target);
        return;
    }
    whiteGuard = whiteGuard && format == ie24RGB;
    TGrayRows gray(format, width, palette);
    for (int y = 0; y < height; ++y) {
        // The eight matrix entries this row meets, by x mod 8.
        uint8_t m[8];
        // m[i] holds the entry for column i mod 8 of this row, following the matrix's [x][y]
        // indexing.
        for (int i = 0; i < 8; ++i) m[i] = kIEDitherMatrix[i][y & 7];
        const uint8_t* src = source(y);
        uint8_t* dst = target(y);
        if (whiteGuard) {
            const TRGB* rgb = reinterpret_cast<const TRGB*>(src);
            PackRow(dst, width, [&](int x) {
                const TRGB c = rgb[x];
                // Level 64 exceeds every matrix entry, so a guarded near-white pixel is always
                // white. Plain gray 255 only reaches level 63 and can still meet an entry that
                // keeps it black.
                const int level = (c.r >= 251 && c.g >= 251 && c.b >= 251) ? 64 : GrayOf(c) >> 2;
                return m[x & 7] < level;
            });
        } else {
            const uint8_t* g = gray(src);
            // Gray 0 gives level 0 and is never white, since no entry is below 0.
            PackRow(dst, width, [&](int x) { return m[x & 7] < (g[x] >> 2); });
        }
    }
}

void IEReadPalette(TIEBitmap& source, TRGB (&palette)[256]) {
    // All entries are cleared first, so sources that are not ie8p, and palettes shorter than 256,
    // leave black entries.
    for (auto& c : palette) c = TRGB{};
    if (source.PixelFormat() != ie8p) return;
    const int n = source.PaletteLength() < 256 ? source.PaletteLength() : 256;
    for (int i = 0; i < n; ++i) palette[i] = source.GetPaletteColor(i);
}

void IEThresholdToBW(TIEBitmap& source, TIEBitmap& target, const TIEProgressEvent* progress,
                     void* sender) {
    // Reducing an image onto itself goes through the in-place reduction, using the threshold and
    // no white guard.
    if (&source == &target) {
        IEReduceToBilevel(target, false, false, progress, sender);
        return;
    }
    const int w = source.Width(), h = source.Height();
    const TIEPixelFormat format = source.PixelFormat();
    target.Reallocate(w, h, ie1g);
    // The target is sized before the empty check, so an empty source still leaves an empty ie1g
    // target.
    if (target.IsEmpty() || source.IsEmpty()) return;
    TRGB palette[256];
    IEReadPalette(source, palette);
    IEThresholdRows(
        w, h, format, palette, [&](int y) { return source.RowPointer(y); },
        [&](int y) { return target.RowPointer(y); }, progress, sender);
}

} // namespace vardelo
