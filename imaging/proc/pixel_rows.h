// One row of pixels from one bitmap pixel format to another. The pair is resolved once into
// a function pointer (or two, through a TRGB scratch row), so the row loops carry no
// per-pixel format decisions.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/pixel_format.h"
#include "imaging/core/rgb.h"

namespace vardelo {

// Float gray sample -> 8 or 16 bits by truncation. Values outside 0..1 (and NaN) from a
// damaged file are held at the ends instead of overflowing the integer.
inline uint8_t IEFloatTo8(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    return uint8_t(double(f) * 255.0);
}
inline uint16_t IEFloatTo16(float f) {
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 65535;
    return uint16_t(double(f) * 65535.0);
}

class TIERowFormatConverter {
public:
    // `palette`: the 256 entries of the source palette when `from` is ie8p. Targets ie1g and
    // (from ie24RGB and the colour formats) ie8p need whole-image work and are not rows.
    TIERowFormatConverter(TIEPixelFormat from, TIEPixelFormat to, int width,
                          const TRGB* palette = nullptr);

    // False for a pair this class does not convert.
    bool Valid() const { return direct_ || (toRGB_ && fromRGB_); }

    // Converts `width` pixels; `src` and `dst` must not overlap.
    void Convert(const uint8_t* src, uint8_t* dst);

    using DirectFn = void (*)(const uint8_t* src, uint8_t* dst, int width, const TRGB* palette);
    using ToRGBFn = void (*)(const uint8_t* src, TRGB* dst, int width, const TRGB* palette);
    using FromRGBFn = void (*)(const TRGB* src, uint8_t* dst, int width);

private:
    int width_;
    const TRGB* palette_;
    DirectFn direct_ = nullptr;
    ToRGBFn toRGB_ = nullptr;
    FromRGBFn fromRGB_ = nullptr;
    std::vector<TRGB> scratch_;
};

// Any format's row as TRGB (every format has one); null for ieUndefined.
TIERowFormatConverter::ToRGBFn IERowToRGB(TIEPixelFormat from);

// True for the formats whose pixels are one gray level (ie8p index rules use a gray ramp).
constexpr bool IEIsGrayFormat(TIEPixelFormat f) {
    return f == ie8g || f == ie16gray || f == ie32f;
}

} // namespace vardelo
