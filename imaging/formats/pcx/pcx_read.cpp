// The PCX reader: 1, 2 and 4 bits in up to 4 planes through the header palette, 8 bits
// through the 256-colour palette at the end, 8 bits in 3 planes (a fourth, alpha, is skipped).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_rle.h"

namespace vardelo {

namespace {

constexpr int kHeaderSize = 128;
constexpr int kPaletteSize = 768;
// Run-length data at best: 63 bytes for every 2.
constexpr double kRleBytesPerByte = 63.0 / 2;

enum class TPcxLayout {
    None,
    Bilevel,  // 1 bit, 1 plane: the ie1g row as it is
    Indexed,  // 1, 2 or 4 bits in planes of at most 4 bits together: the header palette
    Palette8, // 8 bits, 1 plane: the palette after the image
    Rgb,      // 8 bits, 3 planes (or 4, the last one alpha): red, green, blue
};

TPcxLayout LayoutOf(int bits, int planes) {
    if (bits == 1 && planes == 1) return TPcxLayout::Bilevel;
    if ((bits == 1 || bits == 2 || bits == 4) && planes >= 1 && bits * planes <= 4)
        return TPcxLayout::Indexed;
    if (bits == 8 && planes == 1) return TPcxLayout::Palette8;
    if (bits == 8 && (planes == 3 || planes == 4)) return TPcxLayout::Rgb;
    return TPcxLayout::None;
}

std::vector<TRGB> Palette(const uint8_t* rgb, int count) {
    std::vector<TRGB> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[size_t(i)] = MakeRGB(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return p;
}

// Pixel x of a plane line of `bits` bits per pixel, most significant bits first.
int PlanePixel(const uint8_t* line, int x, int bits) {
    const int bit = x * bits;
    return (line[bit >> 3] >> (8 - bits - (bit & 7))) & ((1 << bits) - 1);
}

} // namespace

void ReadPcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
             TProgressRecord& progress, int64_t dataSize) {
    const int64_t start = stream.Position();
    dataSize = std::min(dataSize, stream.Size() - start);
    uint8_t hd[kHeaderSize];
    if (dataSize < kHeaderSize || stream.Read(hd, kHeaderSize) != kHeaderSize) {
        progress.Abort("truncated PCX header");
        return;
    }
    const int bits = hd[3], planes = hd[65];
    if (hd[0] != 10) {
        progress.Abort("not a PCX file");
        return;
    }
    if (bits > 8) {
        progress.Abort("PCX with " + std::to_string(bits) + " bits per pixel");
        return;
    }
    if (hd[2] > 1) {
        progress.Abort("unknown PCX encoding " + std::to_string(hd[2]));
        return;
    }
    const bool rle = hd[2] == 1;
    const int width = int(GetU16LE(hd + 8)) - int(GetU16LE(hd + 4)) + 1;
    const int height = int(GetU16LE(hd + 10)) - int(GetU16LE(hd + 6)) + 1;
    const int bytesPerLine = GetU16LE(hd + 66);
    int dpiX = GetU16LE(hd + 12), dpiY = GetU16LE(hd + 14);
    if (dpiX == 0 || dpiY == 0) dpiX = dpiY = IEDefaultDpi();
    params.SetDpiX(dpiX);
    params.SetDpiY(dpiY);

    const TPcxLayout layout = LayoutOf(bits, planes);
    int64_t pixelBytes = dataSize - kHeaderSize;
    params.ColorMap.clear();
    params.BitsPerSample = bits;
    params.SamplesPerPixel = planes;
    params.Width = std::max(width, 0);
    params.Height = std::max(height, 0);
    params.PcxVersion = hd[1];
    if (layout == TPcxLayout::Palette8) {
        if (pixelBytes < kPaletteSize) {
            progress.Abort("PCX has no room for its 256-colour palette");
            return;
        }
        uint8_t raw[kPaletteSize];
        stream.SetPosition(start + dataSize - kPaletteSize);
        stream.ReadBuffer(raw, kPaletteSize);
        stream.SetPosition(start + kHeaderSize);
        params.ColorMap = Palette(raw, 256);
        pixelBytes -= kPaletteSize;
    } else if (layout == TPcxLayout::Indexed || layout == TPcxLayout::Bilevel) {
        // Planes of one index (4 planes of 1 bit: a 16-colour image) count as one sample.
        params.BitsPerSample = bits * planes;
        params.SamplesPerPixel = 1;
        params.ColorMap = Palette(hd + 16, 1 << (bits * planes));
    }
    params.ColorMapCount = int(params.ColorMap.size());
    if (width <= 0 || height <= 0) {
        progress.Abort("PCX window is empty (" + std::to_string(width) + "x" +
                       std::to_string(height) + ")");
        return;
    }
    if (preview) return;

    if (layout == TPcxLayout::None) {
        progress.Abort("unsupported PCX layout: " + std::to_string(bits) + " bits in " +
                       std::to_string(planes) + " planes");
        return;
    }
    const int lineNeeded = int((int64_t(width) * bits + 7) / 8);
    if (bytesPerLine < lineNeeded) {
        progress.Abort("PCX lines of " + std::to_string(bytesPerLine) + " bytes cannot hold " +
                       std::to_string(width) + " pixels");
        return;
    }
    const int64_t rowBytes = int64_t(bytesPerLine) * planes;
    if (!IECheckImageSize(width, height, "PCX", progress) ||
        !IECheckDataHolds(width, height, pixelBytes,
                          double(width) / double(rowBytes) * (rle ? kRleBytesPerByte : 1.0), "PCX",
                          progress, width))
        return;

    std::vector<uint8_t> data(static_cast<size_t>(pixelBytes));
    data.resize(stream.Read(data.data(), data.size()));
    TPcxLineDecoder decoder(data, rle);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    const int usedPlanes = layout == TPcxLayout::Rgb ? 3 : planes;
    const std::vector<TRGB>& palette = params.ColorMap;

    bitmap.Reallocate(width, height, layout == TPcxLayout::Bilevel ? ie1g : ie24RGB);
    bool complete = true;
    for (int y = 0; y < height; ++y) {
        ReportPercent(progress, int(int64_t(y) * 100 / height));
        if (progress.Aborted()) { // the rows not reached are black rather than undefined
            for (; y < height; ++y)
                std::memset(bitmap.RowPointer(y), 0, size_t(bitmap.RowLength()));
            break;
        }
        for (int k = 0; k < planes; ++k)
            complete &= decoder.Line(row.data() + size_t(k) * size_t(bytesPerLine),
                                     size_t(bytesPerLine), k < usedPlanes ? size_t(lineNeeded) : 0);
        uint8_t* out = bitmap.RowPointer(y);
        TRGB* rgb = reinterpret_cast<TRGB*>(out);
        switch (layout) {
        case TPcxLayout::Bilevel:
            std::memcpy(out, row.data(), size_t(lineNeeded));
            if (width % 8) out[lineNeeded - 1] &= uint8_t(0xFF00 >> (width % 8));
            break;
        case TPcxLayout::Indexed:
            for (int x = 0; x < width; ++x) {
                int index = 0;
                for (int k = 0; k < planes; ++k)
                    index |= PlanePixel(row.data() + size_t(k) * size_t(bytesPerLine), x, bits)
                             << (k * bits);
                rgb[x] = palette[size_t(index)];
            }
            break;
        case TPcxLayout::Palette8:
            for (int x = 0; x < width; ++x) rgb[x] = palette[row[size_t(x)]];
            break;
        case TPcxLayout::Rgb: {
            const uint8_t* r = row.data();
            const uint8_t* g = r + bytesPerLine;
            const uint8_t* b = g + bytesPerLine;
            for (int x = 0; x < width; ++x) rgb[x] = MakeRGB(r[x], g[x], b[x]);
            break;
        }
        case TPcxLayout::None:
            break;
        }
    }
    bitmap.FlushRows();
    // Lines the data does not hold have been decoded from zeros: every pixel is defined, but
    // the picture is not the whole one.
    if (!complete) progress.Abort("PCX pixel data ends too soon");
}

void PcxReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut) {
    (void)maskOut; // no transparency read from PCX
    ReadPcx(stream, bitmap, params, preview, progress, stream.Size() - stream.Position());
}

} // namespace vardelo
