// Turning an image upright for its EXIF/TIFF orientation code.
//
// Code  stored image is            to show it upright
//  1    upright                    nothing
//  2    mirrored left-right        mirror horizontally
//  3    turned 180 degrees         mirror vertically and horizontally
//  4    mirrored top-bottom        mirror vertically
//  5    transposed                 transpose (turn a quarter clockwise, mirror horizontally)
//  6    turned a quarter left      turn a quarter clockwise
//  7    transversed                transverse (turn a quarter anticlockwise, mirror horizontally)
//  8    turned a quarter right     turn a quarter anticlockwise
#include <cstring>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {

// Source pixel of target pixel (x, y) for a code, where the source is w x h.
struct TSourceOf {
    int code, w, h;
    void operator()(int x, int y, int& sx, int& sy) const {
        switch (code) {
        case 2:
            sx = w - 1 - x, sy = y;
            break;
        case 3:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
        case 4:
            sx = x, sy = h - 1 - y;
            break;
        case 5:
            sx = y, sy = x;
            break;
        case 6:
            sx = y, sy = h - 1 - x;
            break;
        case 7:
            sx = w - 1 - y, sy = h - 1 - x;
            break;
        case 8:
            sx = w - 1 - y, sy = x;
            break;
        default:
            sx = x, sy = y;
            break;
        }
    }
};

// Pixels of one bitmap as whole bytes: 1-bit images are unpacked to one byte a pixel.
int PixelBytes(TIEBitmap& bitmap) {
    return bitmap.PixelFormat() == ie1g ? 1 : bitmap.BitsPerPixel() / 8;
}

std::vector<uint8_t> Unpack(TIEBitmap& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height(), pb = PixelBytes(bitmap);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(pb));
    for (int y = 0; y < h; ++y) {
        uint8_t* out = pixels.data() + size_t(y) * size_t(w) * size_t(pb);
        const uint8_t* row = bitmap.RowPointer(y);
        if (bitmap.PixelFormat() == ie1g)
            for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        else
            std::memcpy(out, row, size_t(w) * size_t(pb));
    }
    return pixels;
}

void TransformPixels(TIEBitmap& bitmap, int code) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const int pb = PixelBytes(bitmap);
    if (w == 0 || h == 0 || pb == 0) return;
    const std::vector<uint8_t> pixels = Unpack(bitmap);
    const bool turns = code >= 5;
    const int tw = turns ? h : w, th = turns ? w : h;
    const TIEPixelFormat format = bitmap.PixelFormat();
    if (turns) {
        std::vector<TRGB> palette(size_t(bitmap.PaletteLength()));
        for (size_t i = 0; i < palette.size(); ++i) palette[i] = bitmap.GetPaletteColor(int(i));
        bitmap.Reallocate(tw, th, format);
        for (size_t i = 0; i < palette.size() && int(i) < bitmap.PaletteLength(); ++i)
            bitmap.SetPaletteColor(int(i), palette[i]);
    }
    const TSourceOf sourceOf{code, w, h};
    for (int y = 0; y < th; ++y) {
        uint8_t* row = bitmap.RowPointer(y);
        if (format == ie1g) std::memset(row, 0, size_t((tw + 7) / 8));
        for (int x = 0; x < tw; ++x) {
            int sx, sy;
            sourceOf(x, y, sx, sy);
            const uint8_t* p = pixels.data() + (size_t(sy) * size_t(w) + size_t(sx)) * size_t(pb);
            if (format == ie1g) {
                if (*p) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else {
                std::memcpy(row + size_t(x) * size_t(pb), p, size_t(pb));
            }
        }
    }
}

} // namespace

void ApplyExifOrientation(TIEBitmap& bitmap, int orientation) {
    if (orientation < 2 || orientation > 8) return;
    // The alpha channel turns with the image; reallocating must not drop it.
    std::unique_ptr<TIEBitmap> alpha;
    if (TIEBitmap* a = bitmap.ExistingAlpha()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->SetLocation(ieHeapMemory);
        alpha->AssignFrom(*a);
        TransformPixels(*alpha, orientation);
    }
    TransformPixels(bitmap, orientation);
    if (alpha) {
        bitmap.AttachAlpha(std::move(alpha));
    }
}

} // namespace vardelo
