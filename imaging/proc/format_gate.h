// The pixel-format gate every processing operation passes first: is the image in a format
// the operation accepts, and if not, which accepted format is it converted to.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "imaging/core/bitmap.h"

namespace vardelo {

// A set of pixel formats; the empty set accepts every format.
class TIEPixelFormatSet {
public:
    constexpr TIEPixelFormatSet() = default;
    constexpr TIEPixelFormatSet(std::initializer_list<TIEPixelFormat> formats) {
        for (TIEPixelFormat f : formats)
            if (f < kPixelFormatCount) bits_ |= uint16_t(1u << f);
    }
    constexpr bool Contains(TIEPixelFormat f) const {
        return f < kPixelFormatCount && (bits_ >> f) & 1;
    }
    constexpr bool Empty() const { return bits_ == 0; }

private:
    uint16_t bits_ = 0;
};

// Passes when the image's format is accepted. Otherwise, with `autoConvert` (TImageProc's
// AutoConvertFormat), the image is converted to the first accepted format among the
// candidates of its current format, else to the highest-numbered accepted format; the gate
// passes when the image then has that format. An image kept in a platform bitmap is only
// converted to formats such a bitmap holds (ie1g, ie8p, ie8g, ie24RGB).
bool IEGatePixelFormat(TIEBitmap& bitmap, TIEPixelFormatSet accepted, bool autoConvert = true);

// The candidates tried, in order, for an image of format `current`.
std::span<const TIEPixelFormat> IEGateCandidates(TIEPixelFormat current);

} // namespace vardelo
