// The row colour converter: one row of pixels from the sample layout a file carries to the
// layout the bitmap keeps (and back, for writers). Codecs reach it through
// IEConvertColorFunction so that one place decides which converter runs.
#pragma once

#include <cstdint>

namespace vardelo {

class TIOParamsVals;

// Sample layouts of one pixel. The numbers are shared by source and target.
enum TIERowLayout : uint8_t {
    rlRGB = 0,          // red, green, blue bytes (source only)
    rlBGR = 1,          // TRGB: blue, green, red (the ie24RGB pixel)
    rlCMYK = 2,         // 255-C, 255-M, 255-Y, 255-K (the ieCMYK pixel)
    rlCIELab = 4,       // L*2.55, a, b as signed bytes (the ieCIELab pixel)
    rlGray = 5,         // one gray byte (target only)
    rlRGB48 = 6,        // 16-bit red, green, blue, least significant byte first (source only)
    rlRGB48Swapped = 7, // 16-bit red, green, blue, most significant byte first (source only)
    rlYCbCr = 8,        // Y, Cb, Cr bytes (source only)
};

// Converts `count` pixels of `srcLayout` at `src` into `dstLayout` at `dst` (distinct
// buffers; `dst` holds `count` target pixels). Pairs:
//   RGB, BGR, CMYK, CIELab, RGB48, RGB48Swapped, YCbCr -> BGR;  BGR -> CMYK, CIELab, Gray.
// Any other pair writes nothing. `params` is for colour management, which is off.
void ColorConvertRow(const uint8_t* src, TIERowLayout srcLayout, uint8_t* dst,
                     const TIOParamsVals* params, int count, TIERowLayout dstLayout);

using TIEColorConvertRowProc = void (*)(const uint8_t* src, TIERowLayout srcLayout, uint8_t* dst,
                                        const TIOParamsVals* params, int count,
                                        TIERowLayout dstLayout);

// The converter every codec calls. Fixed at build time: the system installs no other.
inline constexpr TIEColorConvertRowProc IEConvertColorFunction = &ColorConvertRow;

} // namespace vardelo
