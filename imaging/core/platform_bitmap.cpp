/*
 * Implements the preview bitmap's storage: width, height and depth decide the size of a zeroed,
 * bottom-up pixel buffer built from the 32-bit aligned row length. Any change to depth or size
 * reallocates that buffer. ScanLine maps top-down row numbers onto the bottom-up buffer.
 */
#include "imaging/core/platform_bitmap.h"

#include "imaging/core/errors.h"
#include "imaging/core/pixel_format.h"

namespace vardelo {

int TPlatformBitmap::RowLength() const {
    return int(IERowLength(width_, bpp_, 32));
}

void TPlatformBitmap::SetBitsPerPixel(int bpp) {
    if (bpp == bpp_) return;
    bpp_ = bpp;
    // A depth of 8 or less gets 2^bpp palette entries, all black; deeper bitmaps get no table. For
    // 1 bit, entry 1 is made white, so zeroed pixels read as black.
    const size_t entries = bpp <= 8 ? size_t(1) << bpp : 0;
    colors_.assign(entries, TRGB{});
    if (bpp == 1 && entries == 2) colors_[1] = TRGB{255, 255, 255};
    Allocate();
}

void TPlatformBitmap::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
    Allocate();
}

void TPlatformBitmap::Allocate() {
    const int64_t size = int64_t(RowLength()) * (height_ > 0 ? height_ : 0);
    try {
        pixels_.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        // On failure the bitmap drops to 0 x 0, so its size matches the emptied buffer before the
        // error leaves.
        pixels_.clear();
        width_ = height_ = 0;
        throw EOutOfMemory("Out of memory: cannot allocate " + std::to_string(size) +
                           " bytes for an image");
    }
}

uint8_t* TPlatformBitmap::ScanLine(int row) {
    return pixels_.data() + size_t(RowLength()) * size_t(height_ - row - 1);
}
const uint8_t* TPlatformBitmap::ScanLine(int row) const {
    return pixels_.data() + size_t(RowLength()) * size_t(height_ - row - 1);
}

bool TPlatformBitmap::IsGrayRamp() const {
    if (colors_.size() != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (colors_[i] != TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}) return false;
    return true;
}

} // namespace vardelo
