// The desktop bitmap the preview works on: 1, 8 or 24 bits per pixel, a colour table,
// bottom-up rows aligned to 32 bits. The preview widget turns it into a QImage to draw.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/pixel_allocator.h"
#include "imaging/core/rgb.h"

namespace vardelo {

class TPlatformBitmap {
public:
    TPlatformBitmap() = default;
    TPlatformBitmap(const TPlatformBitmap& other) = default;
    TPlatformBitmap& operator=(const TPlatformBitmap& other) = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; } // 1, 4, 8, 15, 16, 24 or 32
    int RowLength() const;                    // 32-bit aligned
    bool Empty() const { return width_ <= 0 || height_ <= 0; }

    // Changing depth or size keeps no pixels; new pixels are zero (black / entry 0).
    void SetBitsPerPixel(int bpp);
    void SetSize(int width, int height);

    // Row `row` counted from the top; stored bottom-up like a device-independent bitmap.
    uint8_t* ScanLine(int row);
    const uint8_t* ScanLine(int row) const;
    uint8_t* Bits() { return pixels_.data(); }

    // Colour table of 1-, 4- and 8-bit bitmaps (2, 16, 256 entries).
    std::vector<TRGB>& ColorTable() { return colors_; }
    const std::vector<TRGB>& ColorTable() const { return colors_; }
    bool IsGrayRamp() const;

    // Set for the bitmap that serves as another bitmap's alpha channel.
    bool alphaMarked = false;

private:
    void Allocate();

    int width_ = 0, height_ = 0, bpp_ = 24;
    std::vector<uint8_t, TPixelAllocator> pixels_;
    std::vector<TRGB> colors_;
};

} // namespace vardelo
