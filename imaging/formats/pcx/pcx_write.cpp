// The PCX writer: 1 bit with its two colours in the header, 4 bits with 16 colours in the
// header, 8 bits with 256 colours after the image, 24 bits in three planes.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_rle.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

namespace {

constexpr int kHeaderSize = 128;
constexpr uint8_t kPaletteMarker = 12;

// The layout for BitsPerSample x SamplesPerPixel (1 whenever BitsPerSample is 1): 1, 4, 8 or
// 24 bits, a depth between them going up to the next one.
int TotalBits(const TIOParamsVals& params) {
    // Examples: 2 bits by 1 sample gives 4, 8 by 3 gives 24, and 16 by 3 (48) also gives 24; 1 bit
    // with 3 samples still gives 1.
    const int total = params.BitsPerSample == 1 ? 1 : params.BitsPerSample * params.SamplesPerPixel;
    if (total <= 1) return 1;
    if (total <= 4) return 4;
    if (total <= 8) return 8;
    return 24;
}

// Little-endian, with values outside 0..65535 clamped rather than wrapped.
void Put16(uint8_t* p, int v) {
    v = std::clamp(v, 0, 0xFFFF);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Palette indices of row y, each one within the palette's `colors` entries.
void IndexRow(TIEBitmap& image, int y, TIEQuantizer& quantizer, const TRGB* palette, int colors,
              std::vector<TRGB>& rgb, std::vector<int32_t>& found, uint8_t* out) {
    const int w = image.Width();
    RowToRGB(image, y, rgb.data());
    quantizer.ColorIndexRow(rgb.data(), w, found.data());
    for (int x = 0; x < w; ++x) {
        int index = found[size_t(x)];
        // Any index outside 0..colors-1 is replaced by the nearest palette entry, so every output
        // byte is a valid index.
        if (index < 0 || index >= colors) index = NearestIndex(palette, colors, rgb[size_t(x)]);
        out[x] = uint8_t(index);
    }
}

} // namespace

void WritePcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
              TProgressRecord& progress) {
    if (bitmap.IsEmpty()) {
        progress.Abort("no image to write");
        return;
    }
    const int w = bitmap.Width(), h = bitmap.Height();
    const int total = TotalBits(params);
    // Bytes of pixel data per plane line: 10 pixels take 2 bytes at 1 bit, 5 at 4 bits, and 10 at
    // 8 or 24 bits; bytesPerLine rounds this up to an even count.
    int lineBytes = total == 1 ? (w + 7) / 8 : total == 4 ? (w + 1) / 2 : w;
    const int bytesPerLine = lineBytes + lineBytes % 2;
    // Width and height are stored as w - 1 and h - 1 in 16 bits, so 65536 is the largest side.
    if (w > 0x10000 || h > 0x10000 || bytesPerLine > 0xFFFF) {
        progress.Abort("PCX holds at most 65535 bytes per line and 65536 rows");
        return;
    }
    const int planes = total == 24 ? 3 : 1;
    const bool rle = params.PcxCompression != 0;

    TIEBitmap work;
    TIEBitmap* image = &bitmap;
    TRGB palette[256] = {};
    std::optional<TIEQuantizer> quantizer;
    if (total == 1) {
        // The two colours go to palette entries 0 and 1, and the rows of the result are copied
        // below as packed bits.
        image = &BilevelForWriting(bitmap, work, palette[0], palette[1]);
    } else {
        if (bitmap.PixelFormat() != ie24RGB) {
            CopyToRGB24(bitmap, work);
            image = &work;
        }
        // Fills the first 16 or 256 palette entries, which the header or the trailing palette then
        // write out.
        if (total != 24)
            quantizer.emplace(*image, 1 << total, std::span<TRGB>(palette, size_t(1) << total));
    }

    uint8_t hd[kHeaderSize] = {};
    hd[0] = 10;
    hd[1] = uint8_t(std::clamp(params.PcxVersion, 0, 255));
    hd[2] = rle ? 1 : 0;
    hd[3] = total == 1 ? 1 : total == 4 ? 4 : 8;
    Put16(hd + 8, w - 1);
    Put16(hd + 10, h - 1);
    Put16(hd + 12, params.DpiX());
    Put16(hd + 14, params.DpiY());
    // At 1 and 4 bits the header's 16-entry palette carries the colours; at 1 bit only entries 0
    // and 1 are set and the rest stay zero.
    if (total <= 4)
        for (int i = 0; i < 16; ++i) {
            hd[16 + 3 * i] = palette[i].r;
            hd[17 + 3 * i] = palette[i].g;
            hd[18 + 3 * i] = palette[i].b;
        }
    hd[65] = uint8_t(planes);
    Put16(hd + 66, bytesPerLine);
    hd[68] = total == 24 ? 0 : 1;
    stream.WriteBuffer(hd, sizeof hd);

    std::vector<uint8_t> lines(size_t(bytesPerLine) * size_t(planes));
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    std::vector<int32_t> found(static_cast<size_t>(w));
    std::vector<uint8_t> encoded;
    for (int y = 0; y < h; ++y) {
        // An abort leaves the header and the rows written so far in the stream.
        ReportPercent(progress, int(int64_t(y) * 100 / h));
        if (progress.Aborted()) return;
        // Clearing first keeps the padding bytes zero and gives the 4-bit OR-ing a zero base.
        std::fill(lines.begin(), lines.end(), 0);
        switch (total) {
        case 1:
            std::memcpy(lines.data(), image->RowPointer(y), size_t(lineBytes));
            // Clears the bits past the last pixel: for w = 10, 0xFF00 >> 2 truncates to 0xC0,
            // which keeps the top two bits of the last byte.
            if (w % 8) lines[size_t(lineBytes) - 1] &= uint8_t(0xFF00 >> (w % 8));
            break;
        case 4:
            IndexRow(*image, y, *quantizer, palette, 16, rgb, found, indices.data());
            // Even x goes into the high nibble, so indices 3 then 5 make the byte 0x35.
            for (int x = 0; x < w; ++x)
                lines[size_t(x / 2)] |=
                    uint8_t(x % 2 ? indices[size_t(x)] : indices[size_t(x)] << 4);
            break;
        case 8:
            IndexRow(*image, y, *quantizer, palette, 256, rgb, found, lines.data());
            break;
        default: {
            const TRGB* px = reinterpret_cast<const TRGB*>(image->RowPointer(y));
            // The row is stored as a red line, then a green one, then a blue one, each
            // bytesPerLine long.
            for (int x = 0; x < w; ++x) {
                lines[size_t(x)] = px[x].r;
                lines[size_t(bytesPerLine + x)] = px[x].g;
                lines[size_t(2 * bytesPerLine + x)] = px[x].b;
            }
        }
        }
        if (rle) {
            encoded.clear();
            // Each plane is encoded from its lineBytes of data, and EncodePcxLine adds the zero
            // that brings an odd length up to bytesPerLine.
            for (int k = 0; k < planes; ++k)
                EncodePcxLine(lines.data() + size_t(k) * size_t(bytesPerLine), size_t(lineBytes),
                              encoded);
            stream.WriteBuffer(encoded.data(), encoded.size());
        } else {
            stream.WriteBuffer(lines.data(), lines.size());
        }
    }
    // At 8 bits the 256-colour palette follows the image, after the marker byte 12.
    if (total == 8) {
        uint8_t tail[1 + 768];
        tail[0] = kPaletteMarker;
        for (int i = 0; i < 256; ++i) {
            tail[1 + 3 * i] = palette[i].r;
            tail[2 + 3 * i] = palette[i].g;
            tail[3 + 3 * i] = palette[i].b;
        }
        stream.WriteBuffer(tail, sizeof tail);
    }
}

void PcxWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    (void)mask; // PCX stores no transparency
    WritePcx(stream, bitmap, params, progress);
}

} // namespace vardelo
