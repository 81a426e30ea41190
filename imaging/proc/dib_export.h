// A rectangle of an image as a packed device-independent bitmap: the 40-byte information
// header, the colour table and the rows bottom-up, each padded to 4 bytes. The TIFF writer
// stores imaging annotations in this form.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/bitmap.h"

namespace vardelo {

// Copies the pixels x1 <= x < x2, y1 <= y < y2 (clipped to the image). ie1g gives a 1-bit
// bitmap with a black and white table, ie8g and ie8p an 8-bit bitmap with 256 entries (a gray
// ramp for ie8g), ie24RGB a 24-bit bitmap; other formats are converted to ie24RGB first (in
// a copy). Resolution in pixels per metre = Trunc(dpi * 39.3700787). Empty when the
// rectangle holds no pixel.
std::vector<uint8_t> IECopyBitmapToDIB(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX,
                                       int dpiY);

} // namespace vardelo
