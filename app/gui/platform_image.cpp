/*
 * Converts the engine's bitmaps into QImages for drawing. The platform-bitmap overload picks a
 * QImage format for each bit depth and copies each row through ScanLine. The image overload tries
 * that route first, falls back to reading pixels one by one, then adds transparency from an 8-bit
 * alpha channel. A QImage that cannot be allocated, or an unhandled depth, gives a null image.
 */
#include "app/gui/platform_image.h"

#include <cstring>

#include "imaging/core/bitmap.h"
#include "imaging/core/platform_bitmap.h"

namespace vardelo {
namespace {

// Builds a table of exactly `entries` colours: the bitmap's own colours up to that count and black
// for the rest, so 4 known colours in a 16-entry table leave entries 4 to 15 black. A two-entry
// table for a bitmap with no colours becomes black and white.
QList<QRgb> ColourTable(const TPlatformBitmap& bitmap, int entries) {
    QList<QRgb> table(entries, qRgb(0, 0, 0));
    const auto& colours = bitmap.ColorTable();
    for (int i = 0; i < entries && i < int(colours.size()); ++i)
        table[i] = qRgb(colours[i].r, colours[i].g, colours[i].b);
    if (entries == 2 && colours.empty()) table[1] = qRgb(255, 255, 255);
    return table;
}

} // namespace

QImage ToQImage(const TPlatformBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    const int width = bitmap.Width(), height = bitmap.Height();
    switch (bitmap.BitsPerPixel()) {
    case 24: {
        // BGR888 keeps blue-green-red bytes in the same order as the source, so each row is copied
        // as width*3 bytes; any padding at the end of a source row is not copied.
        QImage image(width, height, QImage::Format_BGR888);
        if (image.isNull()) return {};
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(width) * 3);
        return image;
    }
    case 32: {
        // blue, green, red, unused: the byte order of QImage's RGB32 on a little-endian host
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull()) return {};
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(width) * 4);
        return image;
    }
    case 8: {
        QImage image(width, height, QImage::Format_Indexed8);
        if (image.isNull()) return {};
        image.setColorTable(ColourTable(bitmap, 256));
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(width));
        return image;
    }
    case 4: {
        QImage image(width, height, QImage::Format_Indexed8);
        if (image.isNull()) return {};
        image.setColorTable(ColourTable(bitmap, 16));
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = bitmap.ScanLine(y);
            uint8_t* out = image.scanLine(y);
            // QImage has no 4-bit format, so each byte is split into two 8-bit indexes, high
            // nibble first: x=0 takes in[0]>>4, x=1 takes in[0]&15, and x=5 takes in[2]&15.
            for (int x = 0; x < width; ++x) out[x] = (x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4;
        }
        return image;
    }
    case 1: {
        // most significant bit first in both
        QImage image(width, height, QImage::Format_Mono);
        if (image.isNull()) return {};
        image.setColorTable(ColourTable(bitmap, 2));
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bitmap.ScanLine(y), size_t(width + 7) / 8);
        return image;
    }
    default:
        return {};
    }
}

namespace {

// The picture with its transparency, from the bitmap's alpha channel (0 transparent).
QImage WithAlpha(QImage image, TIEBitmap& bitmap) {
    TIEBitmap* alpha = bitmap.ExistingAlpha();
    // Alpha is applied only from an 8-bit channel of exactly the picture's size; otherwise the
    // picture stays opaque. The picture is converted to ARGB32 first so that each pixel can take
    // its alpha byte.
    if (image.isNull() || !alpha || alpha->Width() != image.width() ||
        alpha->Height() != image.height() || alpha->BitsPerPixel() != 8)
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uint8_t* a = alpha->RowPointer(y);
        for (int x = 0; x < image.width(); ++x)
            out[x] = qRgba(qRed(out[x]), qGreen(out[x]), qBlue(out[x]), a[x]);
    }
    return image;
}

QImage Opaque(TIEBitmap& bitmap) {
    // This is the fast route through the platform bitmap. When it gives a null image, for example
    // at a 15/16-bit depth, the loop below reads every pixel through GetPixelRGB instead.
    if (bitmap.Location() == ieTBitmap && bitmap.VclBitmap()) {
        QImage image = ToQImage(*bitmap.VclBitmap());
        if (!image.isNull()) return image;
    }
    const int width = bitmap.Width(), height = bitmap.Height();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            out[x] = qRgb(c.r, c.g, c.b);
        }
    }
    return image;
}

} // namespace

QImage ToQImage(TIEBitmap& bitmap) {
    if (bitmap.IsEmpty()) return {};
    return WithAlpha(Opaque(bitmap), bitmap);
}

} // namespace vardelo
