// Row readers and writers, the work buffer and plain copies used by the resampling filters.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/core/errors.h"
#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {

// The size check comes before any allocation, so an oversized request throws without asking for
// memory. make_unique_for_overwrite leaves the bytes uninitialised.
TIEWorkBitmap::TIEWorkBitmap(int w, int h, int c) : width(w), height(h), channels(c) {
    if (!IESizeAllowed(w, h))
        throw EIEException("Cannot resample: an intermediate image of " + std::to_string(w) + "x" +
                           std::to_string(h) + " pixels would be too large");
    // Rows are rounded up to a multiple of 4 bytes: width 5 with 3 channels gives 15 bytes, so the
    // stride is 16.
    stride = (size_t(w) * size_t(c) + 3) & ~size_t(3);
    bits = std::make_unique_for_overwrite<uint8_t[]>(stride * size_t(h));
}

// Pixel 0 is the most significant bit of byte 0. For width 10, one whole byte gives 8 outputs and
// only the top two bits of the second byte are read. `out` needs room for `width` bytes.
void UnpackBits(const uint8_t* bits, int width, uint8_t* out) {
    const int whole = width >> 3;
    for (int i = 0; i < whole; ++i) {
        const unsigned b = bits[i];
        for (int k = 0; k < 8; ++k) out[k] = (b & (0x80u >> k)) ? 255 : 0;
        out += 8;
    }
    const int rest = width & 7;
    if (rest) {
        const unsigned b = bits[whole];
        for (int k = 0; k < rest; ++k) out[k] = (b & (0x80u >> k)) ? 255 : 0;
    }
}

// ie24RGB gives 3 channels and every other format 1. The source stays in read mode for the
// object's lifetime.
TPlaneSource::TPlaneSource(TIEBitmap& bitmap)
    : bitmap_(bitmap), access_(bitmap, iebaRead), width_(bitmap.Width()), height_(bitmap.Height()),
      channels_(bitmap.PixelFormat() == ie24RGB ? 3 : 1), bits_(bitmap.PixelFormat() == ie1g) {
    if (bits_) unpacked_.resize(size_t(width_));
}

// For ie1g every call unpacks into the same buffer, which overwrites the row returned before.
const uint8_t* TPlaneSource::Row(int y) {
    const uint8_t* row = bitmap_.RowPointer(y);
    if (!bits_) return row;
    UnpackBits(row, width_, unpacked_.data());
    return unpacked_.data();
}

TPlaneTarget::TPlaneTarget(TIEBitmap& bitmap, int channels)
    : bitmap_(bitmap), access_(bitmap, iebaWrite), width_(bitmap.Width()), channels_(channels),
      grayTo24_(channels == 1 && bitmap.PixelFormat() == ie24RGB) {}

void TPlaneTarget::Write(int y, const uint8_t* row) {
    uint8_t* out = bitmap_.RowPointer(y);
    if (!grayTo24_) {
        std::memcpy(out, row, size_t(width_) * size_t(channels_));
        return;
    }
    // Each gray byte is repeated into all three bytes of the 24-bit pixel.
    for (int x = 0; x < width_; ++x, out += 3) out[0] = out[1] = out[2] = row[x];
}

// Only the overlap is copied: the smaller height and the smaller row length. The inner block
// restores both access modes before the palette is set.
void CopyPixels(TIEBitmap& source, TIEBitmap& target) {
    const int height = std::min(source.Height(), target.Height());
    const size_t bytes = size_t(std::min(source.RowLength(), target.RowLength()));
    {
        TRowAccessScope read(source, iebaRead);
        TRowAccessScope write(target, iebaWrite);
        for (int y = 0; y < height; ++y)
            std::memcpy(target.RowPointer(y), source.RowPointer(y), bytes);
        write.Finish();
    }
    const int colours = std::min(source.PaletteLength(), target.PaletteLength());
    for (int i = 0; i < colours; ++i) target.SetPaletteColor(i, source.GetPaletteColor(i));
}

} // namespace vardelo::resample_detail
