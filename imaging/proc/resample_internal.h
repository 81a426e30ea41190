// Pieces shared by the resampling routines: progress reporting, row access around a copy,
// the work buffer between two passes, and row readers and writers that give every filter
// the same 8-bit-per-channel view of 1-bit, 8-bit and 24-bit bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"
#include "imaging/proc/resample.h"

namespace vardelo::resample_detail {

class TResampleProgress {
public:
    TResampleProgress(const TIEProgressEvent* handler, void* sender)
        : handler_(handler && *handler ? handler : nullptr), sender_(sender) {}
    static TResampleProgress None() { return TResampleProgress(nullptr, nullptr); }
    bool Active() const { return handler_ != nullptr; }
    void Report(int percent) const {
        if (handler_) (*handler_)(sender_, percent);
    }

private:
    const TIEProgressEvent* handler_;
    void* sender_;
};

// Gives a bitmap a temporary access mode (read-only source, write-only target) so that a
// file-backed store neither writes back rows it only read nor reads rows about to be
// overwritten. Finish() writes back the last row; the destructor restores the mode.
class TRowAccessScope {
public:
    TRowAccessScope(TIEBitmap& bitmap, uint8_t mode)
        : bitmap_(bitmap), saved_(bitmap.AccessMode()) {
        bitmap_.SetAccessMode(mode);
    }
    ~TRowAccessScope() { bitmap_.SetAccessMode(saved_); }
    TRowAccessScope(const TRowAccessScope&) = delete;
    TRowAccessScope& operator=(const TRowAccessScope&) = delete;
    void Finish() { bitmap_.FlushRows(); }

private:
    TIEBitmap& bitmap_;
    uint8_t saved_;
};

// A plain pixel buffer between two passes: `channels` bytes per pixel, rows top-down.
// Refuses sizes beyond the engine's pixel limit instead of asking for gigabytes. The first pass
// writes every row whole before the second reads it, so the buffer is not cleared first (for a
// photo that clearing alone cost about a twentieth of a filtered conversion).
struct TIEWorkBitmap {
    TIEWorkBitmap(int width, int height, int channels);
    uint8_t* Row(int y) { return bits.get() + size_t(y) * stride; }
    const uint8_t* Row(int y) const { return bits.get() + size_t(y) * stride; }

    int width, height, channels;
    size_t stride;
    std::unique_ptr<uint8_t[]> bits;
};

// Source rows as 8-bit channels: ie24RGB gives 3 channels, ie8g/ie8p 1, ie1g 1 channel
// holding 0 or 255. The pointer is valid until the next call.
class TPlaneSource {
public:
    explicit TPlaneSource(TIEBitmap& bitmap);
    int Channels() const { return channels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint8_t* Row(int y);

private:
    TIEBitmap& bitmap_;
    TRowAccessScope access_;
    int width_, height_, channels_;
    bool bits_;
    std::vector<uint8_t> unpacked_;
};

// Target rows from 8-bit channels: 3 channels into ie24RGB, 1 channel into ie8g or as gray
// into all three bytes of ie24RGB.
class TPlaneTarget {
public:
    TPlaneTarget(TIEBitmap& bitmap, int channels);
    void Write(int y, const uint8_t* row);
    void Finish() { access_.Finish(); }

private:
    TIEBitmap& bitmap_;
    TRowAccessScope access_;
    int width_, channels_;
    bool grayTo24_;
};

// Unpacks `width` pixels of a 1-bit row into bytes 0 or 255.
void UnpackBits(const uint8_t* bits, int width, uint8_t* out);

// Copies the rows of `source` into `target` (same size and format), palette included.
void CopyPixels(TIEBitmap& source, TIEBitmap& target);

// ---- the filter routines; each takes an allocated target of the final size

// Nearest-neighbour stretch between two bitmaps of the same pixel format.
void StretchNearest(TIEBitmap& source, TIEBitmap& target, const TResampleProgress& progress);

// Kernel filters rfTriangle..rfLinear on 3 or 1 channels (source of 1 channel may be ie8g or
// ie1g). Returns false when the source is too small for them (both sides below 2).
bool ResampleKernel(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter,
                    const TResampleProgress& progress);

// 17-bit fixed-point linear interpolation when growing, box mean when shrinking.
void ResampleFastLinear(TIEBitmap& source, TIEBitmap& target, const TResampleProgress& progress);

// Area-weighted rfBilinear / rfBicubic for ie24RGB.
void ResampleArea(TIEBitmap& source, TIEBitmap& target, bool bicubic,
                  const TResampleProgress& progress);

// rfProjectBW / rfProjectWB from ie24RGB or ie1g into ie1g.
void ProjectBilevel(TIEBitmap& source, TIEBitmap& target, bool whiteWins,
                    const TResampleProgress& progress);

// rfFastLinear, rfBilinear and rfBicubic for a 1-bit source into ie24RGB gray.
void ResampleBitsToGray(TIEBitmap& source, TIEBitmap& target);

} // namespace vardelo::resample_detail
