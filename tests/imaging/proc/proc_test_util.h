// Small fixtures shared by the processing tests: images built in the test, raw pixel bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/core/bitmap.h"

namespace vardelo::testing {

// Forces the temporary-file store for anything larger than `bytes` while in scope.
struct ScopedFileThreshold {
    // Saves the current override so the destructor puts it back when the scope ends.
    explicit ScopedFileThreshold(int64_t bytes) : old(IEFileThresholdOverride()) {
        IESetFileThresholdOverride(bytes);
    }
    ~ScopedFileThreshold() { IESetFileThresholdOverride(old); }
    int64_t old;
};

// Sets the location before Reallocate, so the new rows are created in the requested store.
inline void Allocate(TIEBitmap& b, int w, int h, TIEPixelFormat f,
                     TIEBitmapLocation location = ieHeapMemory) {
    b.SetLocation(location);
    b.Reallocate(w, h, f);
}

// Whole bytes per pixel; for ie1g this truncates 1 / 8 to 0, which is why the pixel helpers treat
// ie1g apart.
inline int BytesPerPixel(TIEPixelFormat f) {
    return kBitsPerPixel[f] / 8;
}

// The bytes of pixel (x, y); for ie1g one byte, 0 or 1.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b, int x, int y) {
    const uint8_t* row = b.RowPointer(y);
    // ie1g packs eight pixels per byte, most significant bit first: pixel x = 10 is bit 7 - 2 = 5
    // of byte 1.
    if (b.PixelFormat() == ie1g) return {uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1)};
    const int n = BytesPerPixel(b.PixelFormat());
    return std::vector<uint8_t>(row + x * n, row + (x + 1) * n);
}

inline void SetPixelBytes(TIEBitmap& b, int x, int y, const std::vector<uint8_t>& bytes) {
    uint8_t* row = b.RowPointer(y);
    if (b.PixelFormat() == ie1g) {
        // Same bit order as PixelBytes; only bytes[0] is read, and any nonzero value sets the bit.
        const uint8_t mask = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = bytes[0] ? (row[x >> 3] | mask) : (row[x >> 3] & uint8_t(~mask));
        return;
    }
    // Copies bytes.size() bytes, so the caller must pass exactly one pixel's worth.
    std::memcpy(row + x * BytesPerPixel(b.PixelFormat()), bytes.data(), bytes.size());
}

inline void FillRGB(TIEBitmap& b, const std::function<TRGB(int x, int y)>& color) {
    for (int y = 0; y < b.Height(); ++y) {
        // Treats each row as packed TRGB, so the image must be ie24RGB.
        TRGB* row = reinterpret_cast<TRGB*>(b.RowPointer(y));
        for (int x = 0; x < b.Width(); ++x) row[x] = color(x, y);
    }
    b.FlushRows();
}

inline std::vector<uint8_t> Float32Bytes(float f) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &f, 4);
    return v;
}

// Each word is written low byte first, so {0x1234} gives 0x34, 0x12.
inline std::vector<uint8_t> Word16Bytes(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> v;
    for (uint16_t w : words) {
        v.push_back(uint8_t(w));
        v.push_back(uint8_t(w >> 8));
    }
    return v;
}

} // namespace vardelo::testing
