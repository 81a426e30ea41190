// The any-map writer: the binary kinds P4, P5 and P6 only.
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/colors.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/pnm/pnm.h"

namespace vardelo {

namespace {

// Bits is written as P4 and Gray as P5. The other layouts become P6 with one or two bytes per
// sample, and None means no layout fits.
enum class TPxmLayout { Bits, Gray, Rgb8, Rgb16From8, Rgb16, None };

// The record's BitsPerSample and SamplesPerPixel are tested before the pixel format. For example,
// a 24-bit bitmap whose record says 16 bits and 3 samples becomes Rgb16From8, as a 16-bit pixmap
// read without its native format reports.
TPxmLayout LayoutFor(TIEBitmap& bitmap, const TIOParamsVals& params) {
    const TIEPixelFormat pf = bitmap.PixelFormat();
    const int bits = params.BitsPerSample, samples = params.SamplesPerPixel;
    if ((bits == 1 && samples == 1) || pf == ie1g) return TPxmLayout::Bits;
    if (bits == 8 && samples == 1) return TPxmLayout::Gray;
    if (bits == 16 && samples == 3 && pf == ie24RGB) return TPxmLayout::Rgb16From8;
    if (pf == ieRGB48) return TPxmLayout::Rgb16;
    if ((bits == 8 && samples == 3) || pf == ie24RGB) return TPxmLayout::Rgb8;
    return TPxmLayout::None;
}

std::string Header(TPxmLayout layout, int width, int height, const TIOParamsVals& params) {
    // Each comment goes on its own line between the magic and the size, where the reader collects
    // it into PxmComments again.
    std::string s = layout == TPxmLayout::Bits ? "P4 " : layout == TPxmLayout::Gray ? "P5 " : "P6 ";
    for (std::string line : params.PxmComments) {
        // A line break inside a comment would end it and put its rest among the header values.
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        s += "\n# " + line + "\n";
    }
    s += std::to_string(width) + " " + std::to_string(height);
    // P4 has no maxval. The 8-bit layouts write 255 and the 16-bit ones write 65535.
    if (layout == TPxmLayout::Gray || layout == TPxmLayout::Rgb8) s += " 255";
    if (layout == TPxmLayout::Rgb16From8 || layout == TPxmLayout::Rgb16) s += " 65535";
    return s + "\n";
}

// Stores v as a big-endian 16-bit word, the sample order of binary maps whose maxval is above 255.
void PutWord(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

} // namespace

void PxmWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    (void)mask; // no transparency in these formats
    if (bitmap.IsEmpty()) {
        progress.Abort("no image to write");
        return;
    }
    const TPxmLayout layout = LayoutFor(bitmap, params);
    if (layout == TPxmLayout::None) {
        progress.Abort("no PBM, PGM or PPM layout for this pixel format");
        return;
    }
    const int w = bitmap.Width(), h = bitmap.Height();
    stream.WriteString(Header(layout, w, h, params));

    TIEBitmap work;
    TRGB dark, light;
    TIEBitmap& bits =
        layout == TPxmLayout::Bits ? BilevelForWriting(bitmap, work, dark, light) : bitmap;
    const size_t bitBytes = size_t(w + 7) / 8;
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        // An abort stops at a row boundary and leaves the header and the rows written so far in
        // the stream.
        if (progress.Aborted()) return;
        out.clear();
        switch (layout) {
        case TPxmLayout::Bits: {
            // The bitmap's 1 is white, the file's 1 is black.
            const uint8_t* row = bits.RowPointer(y);
            for (size_t i = 0; i < bitBytes; ++i) out.push_back(uint8_t(~row[i]));
            // Clears the padding bits past the last column. With w = 10 the last byte is masked
            // with 0xC0, which keeps its two real pixels.
            if (w % 8) out.back() &= uint8_t(0xFF00 >> (w % 8));
            break;
        }
        case TPxmLayout::Gray:
            RowToRGB(bitmap, y, rgb.data());
            for (const TRGB& c : rgb) out.push_back(GrayOf(c));
            break;
        case TPxmLayout::Rgb8:
            RowToRGB(bitmap, y, rgb.data());
            for (const TRGB& c : rgb) out.insert(out.end(), {c.r, c.g, c.b});
            break;
        case TPxmLayout::Rgb16From8:
            out.resize(size_t(w) * 6);
            RowToRGB(bitmap, y, rgb.data());
            for (int x = 0; x < w; ++x) {
                uint8_t* p = out.data() + size_t(x) * 6;
                // Multiplying by 257 spreads 0..255 over 0..65535 exactly: 255 becomes 65535 and
                // 128 becomes 32896.
                PutWord(p, rgb[size_t(x)].r * 257u);
                PutWord(p + 2, rgb[size_t(x)].g * 257u);
                PutWord(p + 4, rgb[size_t(x)].b * 257u);
            }
            break;
        case TPxmLayout::Rgb16:
            out.resize(size_t(w) * 6);
            for (int x = 0; x < w; ++x) {
                uint16_t r, g, b;
                bitmap.GetPixel48(x, y, r, g, b);
                uint8_t* p = out.data() + size_t(x) * 6;
                PutWord(p, r);
                PutWord(p + 2, g);
                PutWord(p + 4, b);
            }
            break;
        case TPxmLayout::None:
            break;
        }
        // Each row is written whole, so the data length is the height times the row size the
        // header implies.
        stream.WriteBuffer(out.data(), out.size());
        ReportPercent(progress, int(int64_t(y + 1) * 100 / h));
    }
}

} // namespace vardelo
