// The icon writer: a directory, then each size of the image resampled from it, in bitmap form
// (1, 4, 8, 24 or 32 bits with AND rows) or, at 256 x 256, in PNG form.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/common/palette_indexer.h"
#include "imaging/formats/ico/ico.h"
#include "imaging/formats/png/png.h"
#include "imaging/proc/resample.h"

namespace vardelo {

namespace {

// Byte sizes of the directory header and of each directory entry.
constexpr int kDirectoryHeader = 6, kEntrySize = 16;

// Where one written image lies, measured from the directory start, plus what its directory entry
// needs; the directory is filled in from these records after all images are written.
struct TWritten {
    int width, height, depth;
    bool png;
    int64_t offset, size;
};

// Depth 0 is chosen from the sample layout in params and defaults to 8. Any other value not
// listed, such as 24 or 16, gives 24.
int DepthFor(int bitCount, const TIOParamsVals& params) {
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 32:
        return bitCount;
    case 0:
        if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) return 1;
        if (params.SamplesPerPixel == 1 && params.BitsPerSample == 4) return 4;
        if (params.SamplesPerPixel == 3 && params.BitsPerSample == 8) return 24;
        if (params.SamplesPerPixel == 4 && params.BitsPerSample == 8) return 32;
        return 8;
    default:
        return 24;
    }
}

// 96 dpi gives 96 / 2.54 * 100 = 3779.5, which rounds to 3780.
int32_t PelsPerMeter(int dpi) {
    return int32_t(std::lround(dpi / 2.54 * 100.0));
}

void SetBit(uint8_t* row, int x) {
    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// One image in bitmap form: information header, palette, colour rows and AND rows.
void WriteBitmapImage(TStream& stream, TIEBitmap& image, const TAlphaSource& alpha, int depth,
                      const TIOParamsVals& params) {
    const int w = image.Width(), h = image.Height();
    const int64_t rowLen = IERowLength(w, depth), andLen = IERowLength(w, 1);
    // For paletted depths this is the unpadded AND bits (w * h / 8) plus the colour rows; 24 and
    // 32-bit images write 0.
    const int64_t imageSize = depth >= 24 ? 0 : int64_t(w) * h / 8 + h * rowLen;
    stream.WriteU32LE(40);
    stream.WriteU32LE(uint32_t(w));
    // The doubled height covers the colour rows and the AND rows; the reader halves it.
    stream.WriteU32LE(uint32_t(h * 2));
    stream.WriteU16LE(1);
    stream.WriteU16LE(uint16_t(depth));
    stream.WriteU32LE(0);
    stream.WriteU32LE(uint32_t(imageSize));
    stream.WriteU32LE(uint32_t(PelsPerMeter(params.DpiX())));
    stream.WriteU32LE(uint32_t(PelsPerMeter(params.DpiY())));
    stream.WriteU32LE(0);
    stream.WriteU32LE(0);

    std::vector<uint8_t> row(static_cast<size_t>(rowLen));
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    if (depth == 1) {
        // Two palette entries, black then white, each stored as blue, green, red and a reserved
        // byte.
        static constexpr uint8_t kPalette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        stream.WriteBuffer(kPalette, sizeof kPalette);
        for (int y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), uint8_t(0));
            std::memcpy(row.data(), image.RowPointer(y), size_t((w + 7) / 8));
            // Clears the bits past the last pixel. For example, w = 10 masks byte 1 with 0xC0,
            // which keeps the bits for x = 8 and 9.
            if (w % 8) row[size_t(w / 8)] &= uint8_t(0xFF00 >> (w % 8));
            stream.WriteBuffer(row.data(), row.size());
        }
    } else if (depth == 4 || depth == 8) {
        // Index 0 is kept for transparent pixels; the image's colours take the others.
        TPaletteIndexer indexer(image, (1 << depth) - 1);
        uint8_t entry[4] = {};
        stream.WriteBuffer(entry, 4);
        for (const TRGB& c : indexer.Palette()) {
            entry[0] = c.b;
            entry[1] = c.g;
            entry[2] = c.r;
            stream.WriteBuffer(entry, 4);
        }
        for (int y = h - 1; y >= 0; --y) {
            indexer.IndexRow(y, indices.data());
            std::fill(row.begin(), row.end(), uint8_t(0));
            for (int x = 0; x < w; ++x) {
                // Any pixel that is not fully opaque gets index 0; all others shift up by one.
                const uint8_t index = alpha.At(x, y) != 255 ? 0 : uint8_t(indices[size_t(x)] + 1);
                if (depth == 8)
                    row[size_t(x)] = index;
                else
                    row[size_t(x / 2)] |= uint8_t((x & 1) ? index : index << 4);
            }
            stream.WriteBuffer(row.data(), row.size());
        }
    } else {
        for (int y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), uint8_t(0));
            RowToRGB(image, y, rgb.data());
            for (int x = 0; x < w; ++x) {
                const TRGB c = rgb[size_t(x)];
                // Each pixel takes 3 bytes at depth 24 and 4 at depth 32.
                uint8_t* p = row.data() + size_t(x) * size_t(depth / 8);
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                if (depth == 32) p[3] = alpha.At(x, y);
            }
            stream.WriteBuffer(row.data(), row.size());
        }
    }
    std::vector<uint8_t> andRow(static_cast<size_t>(andLen));
    for (int y = h - 1; y >= 0; --y) {
        std::fill(andRow.begin(), andRow.end(), uint8_t(0));
        // 24-bit images get all-zero AND rows, which leaves them opaque. 32-bit images carry
        // transparency in both the alpha bytes and the AND bits.
        if (alpha.Present() && depth != 24)
            for (int x = 0; x < w; ++x)
                if (alpha.At(x, y) != 255) SetBit(andRow.data(), x);
        stream.WriteBuffer(andRow.data(), andRow.size());
    }
}

// One image in PNG form, with its alpha.
void WritePngImage(TStream& stream, TIEBitmap& image, const TAlphaSource& alpha,
                   TProgressRecord& progress) {
    // A default parameter set carries only the layout given here; the alpha goes to WritePng
    // through the mask.
    TIOParamsVals pngParams;
    TIEBitmap rgb;
    CopyToRGB24(image, rgb);
    pngParams.BitsPerSample = 8;
    pngParams.SamplesPerPixel = 3;
    WritePng(stream, rgb, pngParams, progress, alpha.Mask());
}

} // namespace

void WriteIco(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* /*mask*/) {
    // Counts the leading slots with a positive size; the list ends at the first empty slot.
    int n = 0;
    while (n < kIconImageSlots && params.IcoSizes[size_t(n)].Width > 0 &&
           params.IcoSizes[size_t(n)].Height > 0)
        ++n;
    if (n == 0 || bitmap.IsEmpty()) {
        progress.Abort(n == 0 ? "no icon sizes to write" : "no image to write");
        return;
    }
    for (int k = 0; k < n; ++k) {
        const TIEIconSize s = params.IcoSizes[size_t(k)];
        // A directory byte can hold at most 256, stored as 0.
        if (s.Width > 256 || s.Height > 256) {
            progress.Abort("icons hold images of at most 256 x 256 pixels, not " +
                           std::to_string(s.Width) + "x" + std::to_string(s.Height));
            return;
        }
    }
    const int64_t start = stream.Position();
    // Writes a reserved 0 and type 1, then a zeroed directory that is rewritten once the image
    // offsets are known.
    stream.WriteU16LE(0);
    stream.WriteU16LE(1);
    stream.WriteU16LE(uint16_t(n));
    const std::vector<uint8_t> directory(size_t(n) * kEntrySize, 0);
    stream.WriteBuffer(directory.data(), directory.size());
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    // Non-RGB bitmaps are marked as 1-bit, so a zero requested depth resolves to 1.
    if (bitmap.PixelFormat() != ie24RGB) {
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
    }

    std::vector<TWritten> written;
    for (int k = 0; k < n; ++k) {
        ReportPercent(progress, k * 100 / n);
        if (progress.Aborted()) return;
        const TIEIconSize s = params.IcoSizes[size_t(k)];
        TIEBitmap image(s.Width, s.Height, bitmap.PixelFormat());
        // Bilevel bitmaps are resampled without a filter, which keeps them two-valued; other
        // bitmaps use linear filtering.
        IEResampleBitmap(bitmap, image, bitmap.PixelFormat() == ie1g ? rfNone : rfFastLinear,
                         nullptr, nullptr);
        int depth = DepthFor(params.IcoBitCounts[size_t(k)], params);
        // 256 x 256 images are always written as 32-bit PNG, whatever depth was requested.
        const bool png = s.Width == 256 && s.Height == 256;
        if (png) depth = 32;
        const TAlphaSource alpha(image, nullptr);
        // A 1-bit entry of a colour image stores the copy brought to one bit.
        TIEBitmap bilevel;
        TRGB dark, light;
        TIEBitmap& rows = depth == 1 ? BilevelForWriting(image, bilevel, dark, light) : image;
        const int64_t at = stream.Position();
        if (png)
            WritePngImage(stream, image, alpha, progress);
        else
            WriteBitmapImage(stream, rows, alpha, depth, params);
        if (progress.Aborted()) return;
        // The offset is taken from the directory start, to match what the reader expects.
        written.push_back(
            TWritten{s.Width, s.Height, depth, png, at - start, stream.Position() - at});
    }

    const int64_t end = stream.Position();
    stream.SetPosition(start + kDirectoryHeader);
    for (const TWritten& img : written) {
        uint8_t e[kEntrySize] = {};
        e[0] = uint8_t(img.width == 256 ? 0 : img.width);
        e[1] = uint8_t(img.height == 256 ? 0 : img.height);
        // The colour count is 2, 16, or 255 for 8 bits. Deeper images leave it 0 and store 1 plane
        // and their bit count instead.
        if (img.depth <= 8) {
            e[2] = uint8_t(std::min(1 << img.depth, 255));
        } else {
            e[4] = 1;
            e[6] = uint8_t(img.depth);
        }
        for (int i = 0; i < 4; ++i) {
            // The size and offset are stored little-endian, one byte at a time.
            e[8 + i] = uint8_t(img.size >> (8 * i));
            e[12 + i] = uint8_t(img.offset >> (8 * i));
        }
        stream.WriteBuffer(e, sizeof e);
    }
    // Returns to the end, so the stream is left just after the last image.
    stream.SetPosition(end);
}

} // namespace vardelo
