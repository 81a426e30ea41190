// Turns the engine's bitmaps into QImages for drawing. The platform bitmap stores rows
// bottom-up, 24-bit pixels as blue-green-red and 1-, 4- and 8-bit pixels through a colour
// table; QImage wants top-down rows, so every conversion copies row by row.
#pragma once

#include <QImage>

namespace vardelo {

class TIEBitmap;
class TPlatformBitmap;

// A null QImage for an empty bitmap or a depth nothing here draws (15/16 bits).
QImage ToQImage(const TPlatformBitmap& bitmap);

// Through the platform bitmap when the image lives in one, pixel by pixel otherwise.
QImage ToQImage(TIEBitmap& bitmap);

} // namespace vardelo
