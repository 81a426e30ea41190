// The TGA writer: 1-bit grey, 4- and 8-bit colour-mapped, 8-bit grey, 24-bit and 32-bit
// files, run-length coded at 8 and 24 bits when the record asks for it, always with the
// extension area and footer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/colors.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/common/palette_indexer.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tga/tga_layout.h"

namespace vardelo {

namespace {

// Output layouts, one per pixel depth and TGA image type that WriteTga's switch sets up.
enum class TOutput { Bilevel, Palette4, Palette8, Gray8, Rgb24, Rgba32 };

// Picks the layout from the record's sample layout. One sample of 1, 4 or 8 bits selects bilevel,
// a 16- or 256-entry palette, or grey when TgaGrayLevel is set. Anything else becomes 24-bit
// colour, or 32-bit when the alpha source reports alpha: SamplesPerPixel 3 with alpha present
// gives Rgba32.
TOutput ChooseOutput(const TIOParamsVals& params, bool alpha) {
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1) return TOutput::Bilevel;
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 4) return TOutput::Palette4;
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 8)
        return params.TgaGrayLevel ? TOutput::Gray8 : TOutput::Palette8;
    return alpha ? TOutput::Rgba32 : TOutput::Rgb24;
}

// Builds the fixed header field by field, low byte first. The ID text and its terminating zero
// byte follow it. A colour map is described only as starting at index 0 with 24-bit entries.
void WriteHeader(TStream& stream, const TIOParamsVals& params, const std::string& id,
                 int colorMapLength, int imageType, int width, int height, int depth) {
    uint8_t h[kTgaHeaderSize] = {};
    // The zero byte is counted, so a 5-character ID gives 6.
    h[0] = uint8_t(id.size() + 1);
    h[1] = colorMapLength > 0 ? 1 : 0;
    h[2] = uint8_t(imageType);
    // The colour map length is stored as 16 bits, low byte first: 256 gives 0x00 then 0x01.
    h[5] = uint8_t(colorMapLength);
    h[6] = uint8_t(colorMapLength >> 8);
    // 24 bits per colour map entry, matching the blue, green, red triples that WriteTga writes
    // right after the header.
    h[7] = colorMapLength > 0 ? 24 : 0;
    auto put16 = [&](int at, int v) {
        h[at] = uint8_t(v);
        h[at + 1] = uint8_t(v >> 8);
    };
    put16(8, params.TgaXPos);
    put16(10, params.TgaYPos);
    put16(12, width);
    put16(14, height);
    h[16] = uint8_t(depth);
    // Sets the kTgaTopDown flag; rows are written from y = 0 onward. 32-bit output also declares 8
    // alpha bits in the descriptor's low nibble.
    h[17] = uint8_t(kTgaTopDown | (depth == 32 ? 8 : 0));
    stream.WriteBuffer(h, sizeof h);
    stream.WriteBuffer(id.data(), id.size());
    stream.WriteByte(0);
}

} // namespace

// Writes the header, the optional colour map, every row (raw or run-length packed) and then the
// extension area. Only 24-bit colour and 1-bit bitmaps are accepted. The record's TgaCompressed
// and colour map fields are updated to match what was actually written.
void WriteTga(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask) {
    const TIEPixelFormat format = bitmap.PixelFormat();
    if (bitmap.IsEmpty() || (format != ie24RGB && format != ie1g)) {
        progress.Abort(bitmap.IsEmpty() ? "no image to write"
                                        : "TGA writer takes only 24-bit colour or 1-bit images");
        return;
    }
    // Width and height go into 16-bit header fields.
    if (bitmap.Width() > 0xFFFF || bitmap.Height() > 0xFFFF) {
        progress.Abort("TGA holds at most 65535 x 65535 pixels");
        return;
    }
    // Kept so that WriteTgaExtension can compute its offsets from where this file began.
    const int64_t start = stream.Position();
    const TAlphaSource alpha(bitmap, mask);
    const TOutput output = ChooseOutput(params, alpha.Present());

    TIEBitmap work;
    TIEBitmap* image = &bitmap;
    std::unique_ptr<TPaletteIndexer> indexer;
    // The defaults describe uncompressed 24-bit true colour (type 2); each case of the switch
    // overrides them for its layout.
    int depth = 24, imageType = 2, colorMapLength = 0;
    bool rle = params.TgaCompressed;
    switch (output) {
    case TOutput::Bilevel: {
        TRGB dark, light;
        // Rows are read from the bitmap this returns, which may be `work`. The dark and light
        // colours are not used afterwards.
        image = &BilevelForWriting(bitmap, work, dark, light);
        depth = 1;
        imageType = 3;
        // 1-bit, 4-bit and 32-bit output are never run-length coded, and the record is told so
        // that it reflects the file.
        rle = false;
        params.TgaCompressed = false;
        break;
    }
    case TOutput::Palette4:
        indexer = std::make_unique<TPaletteIndexer>(bitmap, 16);
        depth = 4;
        imageType = 1;
        colorMapLength = 16;
        rle = false;
        params.TgaCompressed = false;
        break;
    case TOutput::Palette8:
        indexer = std::make_unique<TPaletteIndexer>(bitmap, 256);
        depth = 8;
        // Type 9 is run-length colour-mapped; type 1 is uncompressed colour-mapped.
        imageType = rle ? 9 : 1;
        colorMapLength = 256;
        break;
    case TOutput::Gray8:
        // Grey output still goes through an indexer. Each row's indices are turned into grey
        // levels, and no colour map is written since colorMapLength stays 0.
        indexer = std::make_unique<TPaletteIndexer>(bitmap, 256);
        depth = 8;
        // Type 11 is run-length grey; type 3 is uncompressed grey.
        imageType = rle ? 11 : 3;
        break;
    case TOutput::Rgba32:
        depth = 32;
        imageType = 2;
        rle = false;
        params.TgaCompressed = false;
        break;
    case TOutput::Rgb24:
        imageType = rle ? 10 : 2;
        break;
    }
    // Only palette layouts store their palette in the record, and the colour map loop below reads
    // it back from there.
    if (colorMapLength > 0) {
        params.ColorMap = indexer->Palette();
        params.ColorMapCount = colorMapLength;
    }

    // The ID length is one byte and the zero byte after the text counts in it.
    const std::string id = params.TgaDescriptor.substr(0, kTgaMaxIdText);
    const int w = image->Width(), h = image->Height();
    WriteHeader(stream, params, id, colorMapLength, imageType, w, h, depth);
    // Each colour map entry is written as blue, green, red.
    for (int i = 0; i < colorMapLength; ++i) {
        const TRGB c = params.ColorMap[size_t(i)];
        const uint8_t e[3] = {c.b, c.g, c.r};
        stream.WriteBuffer(e, 3);
    }

    // Per-row buffers are sized once. `row` allows 4 bytes per pixel, the most any layout needs:
    // the 32-bit one.
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    std::vector<uint8_t> row(size_t(w) * 4);
    std::vector<uint8_t> packed;
    const std::vector<TRGB>* palette = indexer ? &indexer->Palette() : nullptr;
    for (int y = 0; y < h; ++y) {
        const uint8_t* data = row.data();
        size_t length = 0;
        int pixelBytes = 0;
        switch (output) {
        case TOutput::Bilevel:
            // The bilevel row is copied so that its padding bits can be cleared without touching
            // the bitmap.
            data = image->RowPointer(y);
            length = size_t((w + 7) / 8);
            std::memcpy(row.data(), data, length);
            // Bits beyond the width stay clear.
            if (w % 8) row[length - 1] &= uint8_t(0xFF00 >> (w % 8));
            data = row.data();
            break;
        case TOutput::Palette4:
            indexer->IndexRow(y, indices.data());
            // Two pixels per byte, even x in the high nibble: w = 5 gives 3 bytes, and the last
            // byte's low nibble stays 0.
            length = size_t((w + 1) / 2);
            std::fill_n(row.begin(), length, uint8_t(0));
            for (int x = 0; x < w; ++x)
                row[size_t(x / 2)] |=
                    uint8_t((x & 1) ? indices[size_t(x)] : indices[size_t(x)] << 4);
            break;
        case TOutput::Palette8:
        case TOutput::Gray8:
            indexer->IndexRow(y, indices.data());
            if (output == TOutput::Gray8)
                for (uint8_t& v : indices) v = GrayOf((*palette)[v]);
            data = indices.data();
            length = size_t(w);
            pixelBytes = 1;
            break;
        case TOutput::Rgb24:
            RowToRGB(*image, y, rgb.data());
            data = reinterpret_cast<const uint8_t*>(rgb.data());
            length = size_t(w) * 3;
            pixelBytes = 3;
            break;
        case TOutput::Rgba32:
            RowToRGB(*image, y, rgb.data());
            for (int x = 0; x < w; ++x) {
                uint8_t* p = row.data() + size_t(x) * 4;
                p[0] = rgb[size_t(x)].b;
                p[1] = rgb[size_t(x)].g;
                p[2] = rgb[size_t(x)].r;
                // The alpha byte follows blue, green and red for each pixel.
                p[3] = alpha.At(x, y);
            }
            length = size_t(w) * 4;
            break;
        }
        // Only the 8-bit and 24-bit layouts set pixelBytes, so only they are packed. Packets
        // restart on every row.
        if (rle && pixelBytes > 0) {
            packed.clear();
            EncodeTgaRleRow(data, w, pixelBytes, packed);
            stream.WriteBuffer(packed.data(), packed.size());
        } else {
            stream.WriteBuffer(data, length);
        }
        // Widened to 64 bits so that (y + 1) * 100 cannot overflow for tall images.
        ReportPercent(progress, int(int64_t(y + 1) * 100 / h));
        // An abort here returns before the extension area and footer are written.
        if (progress.Aborted()) return;
    }
    WriteTgaExtension(stream, start, params);
}

} // namespace vardelo
