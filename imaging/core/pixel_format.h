// Pixel formats of the in-memory bitmap and the one row-length formula every size uses.
#pragma once

#include <cstdint>

namespace vardelo {

// Numeric values are stored by readers and the parameter record: never reorder.
enum TIEPixelFormat : uint8_t {
    ieUndefined = 0,
    ie1g = 1,     // 8 pixels a byte, MSB leftmost, 1 = white
    ie8p = 2,     // index into a 256-entry palette
    ie8g = 3,     // gray 0..255
    ie16gray = 4, // little-endian 16-bit gray
    ie24RGB = 5,  // TRGB: blue, green, red
    ie32f = 6,    // float gray 0..1
    ieCMYK = 7,   // 255-C, 255-M, 255-Y, 255-K
    ieRGB48 = 8,  // little-endian 16-bit red, green, blue
    ieCIELab = 9, // L*2.55, a, b as signed bytes
};

constexpr int kPixelFormatCount = 10;
constexpr int kBitsPerPixel[kPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24};
constexpr int kChannelsPerPixel[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3};

inline int IEBitsPerPixel(TIEPixelFormat f) {
    return f < kPixelFormatCount ? kBitsPerPixel[f] : 0;
}
inline int IEChannels(TIEPixelFormat f) {
    return f < kPixelFormatCount ? kChannelsPerPixel[f] : 0;
}

// Bytes per row for `width` pixels of `bitsPerPixel`, padded to `alignBits`.
// Formed in 64 bits so hostile widths cannot overflow.
constexpr int64_t IERowLength(int64_t width, int bitsPerPixel, int alignBits = 32) {
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    if (alignBits <= 0) alignBits = 8;
    const int64_t bits = width * bitsPerPixel;
    if (alignBits == 32) return ((bits + 31) / 32) * 4;
    return ((bits + alignBits - 1) / alignBits) * (alignBits / 8 > 0 ? alignBits / 8 : 1);
}

// The largest image any reader may allocate. Readers check a file's width x height
// against the pixel limit (this ceiling, or lower where a front end set it: image_limits.h)
// before allocating, so a forged header cannot ask for gigabytes.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28; // 268 million pixels
constexpr int32_t kMaxImageSide = 1 << 20;

int64_t IEMaxImagePixels(); // image_limits.h

inline bool IESizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= IEMaxImagePixels();
}

} // namespace vardelo
