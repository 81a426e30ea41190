// The TIFF reader: directory chain, tags into the decoding state and the parameter record,
// strips and tiles, and the conversion of decoded rows into the bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/errors.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/trunc.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/common/missing_data.h"
#include "imaging/formats/common/tiff_directory.h"
#include "imaging/formats/common/tiff_exif.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/tiff/tiff_jpeg.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_row_source.h"
#include "imaging/proc/row_access.h"
#include "imaging/proc/row_convert.h"

namespace vardelo {

namespace {

// Thumbnail reads refuse an image wider or taller than this before any pixel buffer is made.
constexpr int kMaxThumbnailSide = 400;

// The decoding state of one image, filled from its directory.
struct TTIFFVars {
    int64_t ImageWidth = 0, ImageLength = 0;
    int SamplesPerPixel = 1;
    int BitsPerSample = 1;
    int64_t RowsPerStrip = 0;
    // A value of -1 means the tag is absent; ReadTiffImpl treats the image as tiled when either
    // side is positive.
    int64_t TileWidth = -1, TileLength = -1;
    // Defaults to 2 (RGB). ReadTiffImpl rewrites it to 0 for one-sample 1-bit images with
    // compression 1 to 4 that claim RGB.
    int Photometric = 2;
    int PlanarConfig = 1;
    int Orientation = 1;
    int Compression = 1;
    // Offsets count from the stream base. With separate planes, each plane's blocks follow one
    // another in these lists.
    std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
    std::vector<TRGB> ColorMap;
    int Predictor = 1;
    std::vector<uint8_t> JPEGTables;
    int T4Options = 0, T6Options = 0;
    int FillOrder = 1;
    int JPEGProc = 0;
    uint32_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
    int ExtraSamples = 0;
    // Set to 2 by 2 when tag 530 is missing or a factor is 0; ConvertRow decodes only 2 by 1.
    int YCbCrSubsampleHoriz = 2, YCbCrSubsampleVert = 2;
    bool LittleEndian = true;
    bool MolliShift = false; // 12-bit gray data in 16-bit samples
    // Filled in ReadTiffImpl from the record's decoder, then the library default, then
    // TiffLzwDecode.
    TTiffLzwDecoder LzwDecoder = nullptr;
};

// Maps a Compression tag value to the record's constant. Code 3 is 2-D fax when bit 0 of T4Options
// is set, else 1-D; unlisted codes give tcUnknown.
int CompressionValue(int code, int t4) {
    switch (code) {
    case 1:
        return tcNone;
    case 2:
        return tcCcittRle;
    case 3:
        return (t4 & 1) ? tcG3Fax2D : tcG3Fax1D;
    case 4:
        return tcG4Fax;
    case 5:
        return tcLzw;
    case 6:
        return tcOldJpeg;
    case 7:
        return tcJpeg;
    case 32773:
        return tcPackBits;
    case 32946:
        return tcZip;
    case 8:
        return tcDeflate;
    default:
        return tcUnknown;
    }
}

// Codes 2, 3 and 4 are the fax codings, which give one bit per pixel and decode without unpacking.
bool IsCcitt(int compression) {
    return compression >= 2 && compression <= 4;
}

// The most bytes of samples one byte of coded data can give under a compression; 0 where there
// is no useful ceiling (a blank fax row costs one bit whatever its width; JPEG has progressive
// and arithmetic modes), so that only the pixel limit bounds the image.
int64_t BestBytesPerCodedByte(int compression) {
    switch (compression) {
    case 1:
        return 1;
    case 32773:
        return 64; // a 2-byte run packet repeats one byte 128 times
    case 5:
        return 4096 * 8 / 12; // a 12-bit code names at most 4096 bytes
    case 8:
    case 32946:
        return 1032; // deflate's own best ratio
    default:
        return 0;
    }
}

// Everything one decode pass needs besides the bytes of the current strip.
struct TDecoder {
    TIEBitmap& bmp;
    TTIFFVars& v;
    TIOParamsVals& params;
    TProgressRecord& progress;
    TIEMask* mask; // null: no alpha wanted
    bool ignoreAlpha;
    TIEPixelFormat format;
    // ReadTiffImpl sizes both to blockWidth * 2 * max(samples, 4) + 16 bytes, enough for a row of
    // 16-bit samples. ConvertRow alternates between them so a step never reads and writes the same
    // buffer.
    std::vector<uint8_t> work, work2; // unpacked samples
    // Sized to 8 bytes per pixel of the block width plus 16, which covers RGB48 at 6 bytes and
    // CMYK at 4.
    std::vector<uint8_t> out;         // one converted row before it goes into the bitmap
    // One alpha byte per pixel of the current row; StoreRow copies it only when rowHasAlpha is
    // set.
    std::vector<uint8_t> alphaRow;
    bool rowHasAlpha = false;

    // Bytes in a row, rounded up to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 =
    // 2 bytes.
    int64_t PackedRowLength(int64_t width, int samples) const {
        return (width * samples * v.BitsPerSample + 7) / 8;
    }

    // Turns one packed row of `width` pixels into bitmap pixels in `out`. False when this
    // combination has no decoding path.
    bool ConvertRow(const uint8_t* src, int width);
    void StoreRow(int y, int x, int width);
};

// Swaps nibbles, then bit pairs, then single bits, reversing the bit order: 0x01 becomes 0x80 and
// 0xC0 becomes 0x03.
uint8_t ReverseBits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool TDecoder::ConvertRow(const uint8_t* src, int width) {
    const int spp = v.SamplesPerPixel; // separate planes arrive interleaved
    const int bits = v.BitsPerSample;
    const size_t packed = size_t(PackedRowLength(width, spp));
    const size_t samples = size_t(width) * size_t(spp);
    const uint8_t* row = src;
    // Reset for each row, so a branch without alpha never inherits the previous row's flag.
    rowHasAlpha = false;
    // 1. FillOrder 2 in uncompressed bilevel data.
    if (v.FillOrder == 2 && v.Compression == 1 && bits == 1) {
        for (size_t i = 0; i < packed; ++i) work[i] = ReverseBits(row[i]);
        // Later steps now read the reversed bytes from work.
        row = work.data();
    }
    // 2./3. Samples narrower than a byte become one byte each (bilevel stays packed, except
    // for palette images, whose indices are needed one by one).
    const bool unpack =
        (bits >= 2 && bits <= 7 && !IsCcitt(v.Compression)) || (bits == 1 && v.Photometric == 3);
    if (unpack) {
        // Unpacked samples go to whichever work buffer does not hold the current row.
        uint8_t* dst = row == work.data() ? work2.data() : work.data();
        // All ones in the low `bits` bits: 3 bits give 0b111.
        const unsigned mask = (1u << bits) - 1;
        size_t bit = 0;
        for (size_t i = 0; i < samples; ++i, bit += size_t(bits)) {
            // Up to 7 bits may straddle two bytes; read 16 bits, most significant first.
            const size_t byte = bit >> 3;
            const unsigned hi = row[byte];
            // The byte after the last one is read as 0, so the 16-bit read never runs past the
            // packed row.
            const unsigned lo = byte + 1 < packed ? row[byte + 1] : 0;
            // Example with 4-bit samples at bit 12: byte is 1, the shift is 16 - 4 - 4 = 8, and
            // the mask keeps the low nibble of byte 1.
            dst[i] = uint8_t((((hi << 8) | lo) >> (16 - bits - (bit & 7))) & mask);
        }
        row = dst;
    }
    // 4. Horizontal differencing.
    if (v.Predictor == 2 && (v.Compression == 5 || v.Compression == 8 || v.Compression == 32946)) {
        // Differencing runs in place in a work buffer. A row still in src, which is const, is
        // first copied into work.
        uint8_t* dst = row == work.data()    ? work.data()
                       : row == work2.data() ? work2.data()
                                             : work.data();
        if (dst != row) std::memcpy(dst, row, packed);
        if (bits == 8) {
            // Each sample adds the same sample of the previous pixel. With 3 samples, bytes 10 20
            // 30 1 2 3 become 10 20 30 11 22 33.
            for (size_t i = size_t(spp); i < samples; ++i)
                dst[i] = uint8_t(dst[i] + dst[i - size_t(spp)]);
        } else if (bits == 16) {
            for (size_t i = size_t(spp); i < samples; ++i) {
                uint8_t* p = dst + i * 2;
                const uint8_t* q = p - size_t(spp) * 2;
                // 16-bit samples are read and written back in the file's byte order, and the sum
                // wraps modulo 65536.
                const uint16_t a =
                    v.LittleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
                const uint16_t b =
                    v.LittleEndian ? uint16_t(q[0] | q[1] << 8) : uint16_t(q[0] << 8 | q[1]);
                const uint16_t s = uint16_t(a + b);
                p[0] = v.LittleEndian ? uint8_t(s) : uint8_t(s >> 8);
                p[1] = v.LittleEndian ? uint8_t(s >> 8) : uint8_t(s);
            }
        }
        row = dst;
    }
    // 5. Gray levels of narrow samples spread over 0..255.
    const int ph = v.Photometric;
    if ((ph == 0 || ph == 1) && unpack && (bits == 4 || bits == 2 || bits == 7)) {
        // Each factor maps the largest sample to 255: 15 * 17 and 3 * 85. 7-bit samples are
        // doubled, so 127 becomes 254.
        const int factor = bits == 4 ? 17 : bits == 2 ? 85 : 2;
        uint8_t* dst = const_cast<uint8_t*>(row); // row is one of our work buffers here
        for (size_t i = 0; i < samples; ++i) dst[i] = uint8_t(dst[i] * factor);
    }

    uint8_t* o = out.data();
    // The 24-bit colour branches write TRGB pixels through this view of out.
    TRGB* rgb = reinterpret_cast<TRGB*>(o);
    const int spp0 = v.SamplesPerPixel;
    auto u16 = [&](const uint8_t* p) {
        return v.LittleEndian ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
    };
    // An index past the end of the colour map gives a default-constructed TRGB.
    auto colour = [&](int index) {
        return index < int(v.ColorMap.size()) ? v.ColorMap[size_t(index)] : TRGB{};
    };
    // The first branch that matches photometric, samples per pixel and bit depth writes the row
    // into out. A layout that no branch matches gives false.
    if (ph == 2 && (spp0 == 3 || spp0 == 4) && bits == 8) {
        // Four 8-bit samples keep the fourth as alpha only when a mask is wanted; otherwise the
        // fourth is dropped in the branch below.
        if (spp0 == 4 && !ignoreAlpha && mask) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + x * 4;
                rgb[x] = MakeRGB(p[0], p[1], p[2]);
                alphaRow[size_t(x)] = p[3];
            }
            rowHasAlpha = true;
        } else if (spp0 == 3) {
            // Three 8-bit samples convert as a whole row from the rlRGB layout to rlBGR.
            IEConvertColorFunction(row, rlRGB, o, &params, width, rlBGR);
        } else {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + x * 4;
                rgb[x] = MakeRGB(p[0], p[1], p[2]);
            }
        }
    } else if (ph == 2 && (spp0 == 3 || spp0 == 4) && bits == 16) {
        // RGB48 keeps all 16 bits of the first three samples, stored low byte first whatever the
        // file's byte order.
        if (format == ieRGB48) {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint16_t s = u16(row + (size_t(x) * size_t(spp0) + size_t(c)) * 2);
                    o[x * 6 + c * 2] = uint8_t(s);
                    o[x * 6 + c * 2 + 1] = uint8_t(s >> 8);
                }
        } else if (spp0 == 3) {
            // Three 16-bit samples convert as a row; the source layout follows the file's byte
            // order.
            IEConvertColorFunction(row, v.LittleEndian ? rlRGB48 : rlRGB48Swapped, o, &params,
                                   width, rlBGR);
        } else {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * 8;
                // Without RGB48 output, each 16-bit sample keeps only its high byte.
                rgb[x] = MakeRGB(uint8_t(u16(p) >> 8), uint8_t(u16(p + 2) >> 8),
                                 uint8_t(u16(p + 4) >> 8));
            }
        }
        // The fourth sample is alpha as in 8-bit rows; its high byte is kept like the colours'.
        if (spp0 == 4 && !ignoreAlpha && mask) {
            for (int x = 0; x < width; ++x)
                alphaRow[size_t(x)] = uint8_t(u16(row + size_t(x) * 8 + 6) >> 8);
            rowHasAlpha = true;
        }
    } else if (ph == 2 && spp0 == 1 && bits == 16) {
        for (int x = 0; x < width; ++x) {
            // One 16-bit sample under photometric 2 is read as 5-5-5 packed colour, low byte
            // first. Each field times 8 spans 0 to 248, so 0x7FFF gives 248, 248, 248.
            const uint16_t w = uint16_t(row[x * 2] | row[x * 2 + 1] << 8);
            rgb[x] = MakeRGB(uint8_t(((w >> 10) & 31) * 8), uint8_t(((w >> 5) & 31) * 8),
                             uint8_t((w & 31) * 8));
        }
    } else if (ph == 3 && spp0 == 2 && bits == 8) {
        for (int x = 0; x < width; ++x) {
            rgb[x] = colour(row[x * 2]);
            // The second sample is inverted into alpha, so 0 becomes 255.
            if (mask && !ignoreAlpha) alphaRow[size_t(x)] = uint8_t(255 - row[x * 2 + 1]);
        }
        rowHasAlpha = mask && !ignoreAlpha;
    } else if (ph == 3 && spp0 == 1 && bits <= 8) {
        // An ie8p bitmap takes the indices unchanged; ReadTiffImpl set its palette from the colour
        // map.
        if (format == ie8p)
            std::memcpy(o, row, size_t(width));
        else
            for (int x = 0; x < width; ++x) rgb[x] = colour(row[x]);
    } else if ((ph == 0 || ph == 1) && spp0 == 1 &&
               (bits == 8 || bits == 4 || bits == 2 || bits == 7)) {
        for (int x = 0; x < width; ++x) {
            // Photometric 0 is white-is-zero, so its samples are inverted to make 0 black.
            const uint8_t g = ph == 0 ? uint8_t(255 - row[x]) : row[x];
            if (format == ie8g)
                o[x] = g;
            else
                rgb[x] = TRGB{g, g, g};
        }
    } else if ((ph == 0 || ph == 1) && spp0 == 2 && bits == 8) {
        for (int x = 0; x < width; ++x) {
            const uint8_t g = ph == 0 ? uint8_t(255 - row[x * 2]) : row[x * 2];
            rgb[x] = TRGB{g, g, g};
            if (mask && !ignoreAlpha) alphaRow[size_t(x)] = row[x * 2 + 1];
        }
        rowHasAlpha = mask && !ignoreAlpha;
    } else if ((ph == 0 || ph == 1) && spp0 == 1 && bits == 16) {
        for (int x = 0; x < width; ++x) {
            uint16_t s = u16(row + x * 2);
            if (format == ie16gray) {
                if (ph == 0) s = uint16_t(65535 - s);
                o[x * 2] = uint8_t(s);
                o[x * 2 + 1] = uint8_t(s >> 8);
            } else {
                if (ph == 0) s = uint16_t(65535 - s);
                // The high byte is kept. MolliShift data shifts by 4 instead and is clamped to
                // 255, so 4095 gives 255.
                const uint8_t g = uint8_t(std::min(255, s >> (v.MolliShift ? 4 : 8)));
                rgb[x] = TRGB{g, g, g};
            }
        }
    } else if ((ph == 0 || ph == 1) && spp0 == 1 && bits == 1) {
        // A row is inverted when it is white-is-zero or fax coded, but not both. StoreRow reads a
        // set bit as white.
        const bool invert = (ph == 0) != IsCcitt(v.Compression);
        // The packed row's byte count: 10 pixels give 2 bytes.
        const size_t n = size_t(width + 7) / 8;
        for (size_t i = 0; i < n; ++i) o[i] = invert ? uint8_t(~row[i]) : row[i];
    } else if (ph == 5 && spp0 >= 4 && (bits == 8 || bits == 16)) {
        // The first four samples of each pixel go to work2 as 255 minus the sample, taking the
        // high byte of 16-bit samples. Any further samples are dropped.
        uint8_t* cmyk = work2.data();
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t i = size_t(x) * size_t(spp0) + size_t(c);
                const uint8_t s = bits == 8 ? row[i] : uint8_t(u16(row + i * 2) >> 8);
                cmyk[x * 4 + c] = uint8_t(255 - s);
            }
        // ieCMYK output takes those bytes unchanged; other formats convert them to BGR.
        if (format == ieCMYK)
            std::memcpy(o, cmyk, size_t(width) * 4);
        else
            IEConvertColorFunction(cmyk, rlCMYK, o, &params, width, rlBGR);
    } else if (ph == 8 && spp0 == 3 && bits == 8) {
        IEConvertColorFunction(row, rlCIELab, o, &params, width, rlBGR);
    } else if (ph == 6 && spp0 == 3 && bits == 8 && v.YCbCrSubsampleHoriz == 2 &&
               v.YCbCrSubsampleVert == 1) {
        // 2-by-1 YCbCr comes as 4-byte groups of Y0 Y1 Cb Cr for two pixels. Each pixel becomes Y
        // Cb Cr in work2 with the pair's shared chroma; with an odd width the last group's second
        // luma is unused.
        uint8_t* ycc = work2.data();
        for (int x = 0; x < width; x += 2) {
            const uint8_t* g = row + size_t(x / 2) * 4;
            ycc[x * 3] = g[0], ycc[x * 3 + 1] = g[2], ycc[x * 3 + 2] = g[3];
            if (x + 1 < width) ycc[x * 3 + 3] = g[1], ycc[x * 3 + 4] = g[2], ycc[x * 3 + 5] = g[3];
        }
        IEConvertColorFunction(ycc, rlYCbCr, o, &params, width, rlBGR);
    } else {
        // The caller stops the block here, leaving its remaining rows at their fill.
        return false;
    }
    return true;
}

// Copies `width` converted pixels into bitmap row y at pixel x, clipped to the image.
void TDecoder::StoreRow(int y, int x, int width) {
    // Rows outside the bitmap and blocks that start past its right edge are skipped, which clips
    // tiles that overhang the image.
    if (y < 0 || y >= bmp.Height() || x >= bmp.Width()) return;
    // A 256-wide tile at x = 768 in a 1000-wide image stores 232 pixels.
    const int visible = std::min(width, bmp.Width() - x);
    uint8_t* dst = bmp.RowPointer(y);
    if (format == ie1g) {
        // From a byte-aligned start, whole bytes are copied at once and only the last partial
        // byte's bits are set one by one. Any other start sets every bit singly.
        if ((x & 7) == 0) {
            const int full = visible / 8;
            std::memcpy(dst + x / 8, out.data(), size_t(full));
            for (int i = full * 8; i < visible; ++i) {
                const bool white = (out[size_t(i >> 3)] >> (7 - (i & 7))) & 1;
                const int px = x + i;
                uint8_t& b = dst[px >> 3];
                // Pixel px is bit 7 - px % 8 of byte px / 8, counted from the most significant
                // bit.
                b = white ? uint8_t(b | (0x80 >> (px & 7))) : uint8_t(b & ~(0x80 >> (px & 7)));
            }
        } else {
            for (int i = 0; i < visible; ++i) {
                const bool white = (out[size_t(i >> 3)] >> (7 - (i & 7))) & 1;
                const int px = x + i;
                uint8_t& b = dst[px >> 3];
                b = white ? uint8_t(b | (0x80 >> (px & 7))) : uint8_t(b & ~(0x80 >> (px & 7)));
            }
        }
    } else {
        // Other formats copy the visible pixels at IEBitsPerPixel / 8 bytes each.
        const size_t bpp = size_t(IEBitsPerPixel(format) / 8);
        std::memcpy(dst + size_t(x) * bpp, out.data(), size_t(visible) * bpp);
    }
    if (rowHasAlpha && mask && y < mask->height) {
        uint8_t* a = mask->ScanLine(y);
        std::memcpy(a + x, alphaRow.data(), size_t(visible));
        // One row holding any alpha other than 255 clears full; full is never set back here.
        if (!std::all_of(alphaRow.begin(), alphaRow.begin() + visible,
                         [](uint8_t s) { return s == 255; }))
            mask->full = false;
    }
}

// Reads `count` bytes at `pos`, clipped to the stream.
std::vector<uint8_t> ReadBlock(TStream& s, int64_t pos, uint64_t count) {
    // A position outside the stream gives an empty block. Otherwise the count is clipped to the
    // bytes left, and the result shrinks to what Read returned, so callers compare its size with
    // the length they asked for.
    const int64_t size = s.Size();
    if (pos < 0 || pos >= size) return {};
    count = std::min<uint64_t>(count, uint64_t(size - pos));
    std::vector<uint8_t> b(static_cast<size_t>(count));
    s.SetPosition(pos);
    b.resize(s.Read(b.data(), b.size()));
    return b;
}

// Byte count of block i: its count, or the rest of the stream when missing, 0 or too large.
uint64_t BlockLength(TStream& s, int64_t pos, const std::vector<uint32_t>& counts, size_t i) {
    // Example: a count of 0 at position 1000 of a 5000-byte stream gives 4000. A count no larger
    // than the stream is kept, and ReadBlock still clips it.
    const int64_t left = std::max<int64_t>(0, s.Size() - pos);
    if (i >= counts.size() || counts[i] == 0 || int64_t(counts[i]) > s.Size())
        return uint64_t(left);
    return counts[i];
}

// "strip 3 of 12": strip or tile `i` (counted from 0) of `count`.
std::string BlockName(const char* kind, size_t i, size_t count) {
    return std::string(kind) + " " + std::to_string(i + 1) + " of " + std::to_string(count);
}

// Why strip or tile `i` (counted from 0) of `count` gave fewer bytes than it should.
std::string BlockShort(const char* kind, size_t i, size_t count, bool none) {
    const std::string which = BlockName(kind, i, count);
    // none is true when no byte at all could be read, and the message then differs from that of a
    // cut-off block.
    return none ? "TIFF " + which + " lies outside the file" : "truncated TIFF " + which;
}

// Whether the rows of a block go on after row `r`: a damaged code stream fails the image, while
// data that is used up leaves the rest of the block at its fill, which the user is told of.
// `padded` is a row the source completed with zeros; it is kept but counts as missing.
bool BlockGoesOn(TDecoder& d, const TTiffRowSource& source, const std::string& name, int64_t r,
                 int64_t rows, bool padded, bool& warned) {
    // A failed source aborts the whole read, whatever else holds for the row.
    if (source.Failed()) {
        d.progress.Abort("damaged TIFF image data (compression " + std::to_string(d.v.Compression) +
                         ")");
        return false;
    }
    // warned belongs to the calling block, so each block warns of missing data at most once.
    if (!warned && (padded || r < rows)) {
        d.progress.Warn(EndsAfter("TIFF " + name, r, rows));
        warned = true;
    }
    // A zero-padded row still gets converted and stored, while a null row ends the block.
    return padded;
}

// Decodes the rows of one strip or tile (called `name`): rows from row `y`, pixels from `x`,
// `width` wide.
void DecodeBlock(TDecoder& d, const std::vector<uint8_t>& bytes, const std::string& name, int64_t y,
                 int x, int width, int64_t rows) {
    // The coding is rebuilt from the decoding state for each block. The source then gives one
    // packed row of rowLen bytes per Next.
    TTiffStripCoding coding{d.v.Compression, d.v.T4Options, d.v.FillOrder, d.v.LzwDecoder};
    const int64_t rowLen = d.PackedRowLength(width, d.v.SamplesPerPixel);
    TTiffRowSource source(bytes.data(), bytes.size(), int(rowLen), int(rows), width, coding);
    bool warned = false;
    for (int64_t r = 0; r < rows && !d.progress.Aborted(); ++r) {
        const uint8_t* row = source.Next();
        // Bad fax codes are reported but do not stop the block.
        if (source.SawJunk()) d.progress.Warn("TIFF " + name + ": the fax data holds bad codes");
        if ((!row || source.Padded()) &&
            !BlockGoesOn(d, source, name, r, rows, row != nullptr, warned))
            return;
        // A layout with no path in ConvertRow ends the block, and its rows keep their fill.
        if (!d.ConvertRow(row, width)) return;
        d.StoreRow(int(y + r), x, width);
        // Only blocks starting at column 0 count a row, so tiles side by side count each image row
        // once.
        if (x == 0) d.progress.Row();
    }
}

// Interleaves one row of each plane (one sample per pixel, packed) into the row layout of
// contiguous samples, so that separate planes decode exactly as contiguous ones do.
void InterleavePlanes(const std::vector<const uint8_t*>& planes, int width, int bits,
                      uint8_t* out) {
    const size_t spp = planes.size();
    // 8- and 16-bit samples move as whole bytes. With 3 planes of 8 bits, pixel x takes byte x of
    // planes 0, 1 and 2 into out at 3x, 3x + 1 and 3x + 2.
    if (bits == 8 || bits == 16) {
        const size_t bytes = size_t(bits / 8);
        for (size_t p = 0; p < spp; ++p)
            for (size_t x = 0; x < size_t(width); ++x)
                std::memcpy(out + (x * spp + p) * bytes, planes[p] + x * bytes, bytes);
        return;
    }
    // Narrower samples move bit by bit into a zeroed row, so only set bits need writing. With
    // 4-bit samples in 2 planes, pixel 0 of plane 1 lands in bits 4 to 7.
    std::memset(out, 0, (size_t(width) * spp * size_t(bits) + 7) / 8);
    for (size_t p = 0; p < spp; ++p)
        for (size_t x = 0; x < size_t(width); ++x)
            for (int b = 0; b < bits; ++b) {
                const size_t from = x * size_t(bits) + size_t(b);
                const size_t to = (x * spp + p) * size_t(bits) + size_t(b);
                if ((planes[p][from >> 3] >> (7 - (from & 7))) & 1)
                    out[to >> 3] |= uint8_t(0x80 >> (to & 7));
            }
}

// Separate planes: block i of every plane (a strip or a tile, each plane's blocks one after
// the other in the list) gives the rows from row `y`, pixels from `x`, `width` wide. A plane
// whose data ends early leaves the rest of the block at its fill, which the user is told of.
void DecodePlanarBlock(TDecoder& d, TStream& s, int64_t base, const std::vector<uint32_t>& offsets,
                       const std::vector<uint32_t>& counts, const char* kind, size_t i, int64_t y,
                       int x, int width, int64_t rows) {
    const TTIFFVars& v = d.v;
    const size_t spp = size_t(v.SamplesPerPixel);
    // With 3 planes and 30 offsets, perPlane is 10, and block i of plane p is entry i + 10p.
    const size_t perPlane = offsets.size() / spp;
    // Each plane row holds one sample per pixel.
    const int64_t planeRow = d.PackedRowLength(width, 1);
    TTiffStripCoding coding{v.Compression, v.T4Options, v.FillOrder, v.LzwDecoder};
    std::vector<std::vector<uint8_t>> bytes(spp);
    // Every plane has its own source over its own bytes. bytes must stay unchanged while the
    // sources read from it.
    std::vector<std::unique_ptr<TTiffRowSource>> src(spp);
    for (size_t p = 0; p < spp; ++p) {
        const size_t k = i + p * perPlane;
        const int64_t pos = base + offsets[k];
        bytes[p] = ReadBlock(s, pos, BlockLength(s, pos, counts, k));
        src[p] = std::make_unique<TTiffRowSource>(bytes[p].data(), bytes[p].size(), int(planeRow),
                                                  int(rows), width, coding);
    }
    // The interleaved row is the packed row of all samples plus 2 spare bytes.
    std::vector<uint8_t> row(size_t(d.PackedRowLength(width, int(spp))) + 2);
    std::vector<const uint8_t*> planes(spp);
    bool warned = false;
    for (int64_t r = 0; r < rows && !d.progress.Aborted(); ++r) {
        for (size_t p = 0; p < spp; ++p) {
            planes[p] = src[p]->Next();
            // A good row moves on to the next plane. A missing or padded one goes through
            // BlockGoesOn under a name that includes its plane.
            if (planes[p] && !src[p]->Padded()) continue;
            const std::string name = BlockName(kind, i, perPlane) + ", plane " +
                                     std::to_string(p + 1) + " of " + std::to_string(spp);
            if (!BlockGoesOn(d, *src[p], name, r, rows, planes[p] != nullptr, warned)) return;
        }
        InterleavePlanes(planes, width, v.BitsPerSample, row.data());
        if (!d.ConvertRow(row.data(), width)) return;
        d.StoreRow(int(y + r), x, width);
        if (x == 0) d.progress.Row();
    }
}

TIEPixelFormat TargetFormat(const TTIFFVars& v, bool native) {
    const int b = v.BitsPerSample, s = v.SamplesPerPixel, p = v.Photometric;
    // One-sample bilevel images other than palette always become ie1g, even when native formats
    // are off.
    if (b == 1 && s == 1 && p != 3) return ie1g;
    // Without native formats everything else is ie24RGB. With them the matching native format is
    // picked, and unmatched layouts fall back to ie24RGB.
    if (!native) return ie24RGB;
    if (b == 8 && s == 1 && p == 3) return ie8p;
    if (b == 8 && s == 1 && (p == 0 || p == 1)) return ie8g;
    if (b == 16 && s == 1 && (p == 0 || p == 1)) return ie16gray;
    if (b == 8 && s > 3 && p == 5) return ieCMYK;
    if (b == 16 && s == 4 && p == 5) return ieCMYK;
    if (b == 16 && s == 3 && p == 2) return ieRGB48;
    return ie24RGB;
}

void ReadColorMap(const TiffDirectory& dir, TTIFFVars& v) {
    v.ColorMap.clear();
    if (!dir.Has(320) || v.BitsPerSample > 16) return;
    // The map has 2^bits entries per channel, stored as all reds, then all greens, then all blues.
    const size_t entries = size_t(1) << v.BitsPerSample;
    const std::vector<uint32_t> values = dir.IntegerArray(320);
    // A map shorter than 3 * 2^bits leaves ColorMap empty, and palette pixels then take default
    // colours.
    if (values.size() < entries * 3) return;
    const uint32_t largest = *std::max_element(values.begin(), values.begin() + long(entries * 3));
    // A map whose largest value is below 256 is read as 8-bit values. Otherwise the high byte is
    // kept, so 65535 gives 255.
    auto level = [&](uint32_t x) { return uint8_t(largest < 256 ? x : (x >> 8)); };
    v.ColorMap.resize(entries);
    for (size_t i = 0; i < entries; ++i)
        v.ColorMap[i] =
            MakeRGB(level(values[i]), level(values[entries + i]), level(values[2 * entries + i]));
}

// Walks the chain from the first directory; returns the offset of directory `wanted` (or -1)
// and counts the directories in `pages`.
int64_t WalkChain(TStream& s, int64_t base, bool le, uint32_t first, int wanted, int& pages) {
    pages = 0;
    int64_t found = -1;
    std::set<uint32_t> seen;
    uint32_t offset = first;
    const int64_t size = s.Size();
    for (;;) {
        // Directory offsets count from base.
        const int64_t pos = base + offset;
        uint8_t b[4];
        s.SetPosition(pos);
        if (s.Read(b, 2) != 2) break;
        // Each directory opens with a 2-byte entry count in the file's byte order. An unreadable
        // or zero count ends the chain without counting that directory.
        const int count = le ? b[0] | b[1] << 8 : b[0] << 8 | b[1];
        if (count == 0) break;
        // Directories are counted from 0, so wanted = 0 finds the first.
        if (pages == wanted) found = offset;
        ++pages;
        seen.insert(offset);
        // Entries take 12 bytes each, and the next directory's 4-byte offset follows them: 10
        // entries at position 8 put it at 8 + 2 + 120 = 130.
        const int64_t nextAt = pos + 2 + int64_t(count) * 12;
        if (nextAt + 4 > size) break;
        s.SetPosition(nextAt);
        if (s.Read(b, 4) != 4) break;
        const uint32_t next = le ? uint32_t(b[0] | b[1] << 8 | b[2] << 16) | uint32_t(b[3]) << 24
                                 : uint32_t(b[0]) << 24 | uint32_t(b[1] << 16 | b[2] << 8 | b[3]);
        // A chain that points back at itself, before the header, past the end or at any
        // directory already visited ends here.
        if (next == offset || next < 8 || base + int64_t(next) >= size || seen.count(next) ||
            pages >= kMaxTiffDirectories)
            break;
        offset = next;
    }
    return found;
}

// Fills the record from the decoding state and the directory's descriptive tags; parameter-only
// reads get the same record.
void FillRecord(const TiffDirectory& dir, const TTIFFVars& v, int pages, TIOParamsVals& p) {
    p.BitsPerSample = v.BitsPerSample;
    p.SamplesPerPixel = v.SamplesPerPixel;
    p.Width = int(v.ImageWidth);
    p.Height = int(v.ImageLength);
    p.TiffLittleEndian = v.LittleEndian;
    p.SetImageCount(pages);
    p.SetOrientation(v.Orientation);
    p.TiffCompression = CompressionValue(v.Compression, v.T4Options);
    // The raw tag value is used here, not v.Photometric, which ReadTiffImpl may have rewritten.
    const int photometricCode = int(dir.Integer(262, 2));
    if (photometricCode >= 0 && photometricCode <= 6)
        p.TiffPhotometric = photometricCode;
    else if (photometricCode == 8)
        p.TiffPhotometric = tpCIELab;
    // After that rewrite, a bilevel image tagged RGB is recorded as tpWhiteIsZero.
    if (v.Photometric == 0 && photometricCode == 2) p.TiffPhotometric = tpWhiteIsZero;
    p.TiffPlanarConfig = v.PlanarConfig;
    p.TiffFillOrder = v.FillOrder;
    p.TiffDocumentName = dir.Ascii(269);
    p.TiffImageDescription = dir.Ascii(270);
    p.TiffPageName = dir.Ascii(285);
    // Tag 297 holds the page number, then the page count.
    p.TiffPageNumber = int(dir.IntegerAt(297, 0));
    p.TiffPageCount = int(dir.IntegerAt(297, 1));
    ReadTiffImageTags(dir, p);
    p.ColorMap = v.ColorMap;
    p.ColorMapCount = int(v.ColorMap.size());
    if (dir.Has(33723)) {
        const std::vector<uint8_t> iptc = dir.Bytes(33723);
        ParseIptcBlock(iptc.data(), iptc.size(), p.IptcInfo);
    } else {
        p.IptcInfo.Clear();
        p.IptcInfo.UserChanged = false;
    }
    const TiffDirEntry* xmp = dir.Find(700);
    // An XMP entry of another type leaves the record's packet untouched, while no entry at all
    // clears it.
    if (xmp && (xmp->Type == ttByte || xmp->Type == ttUndefined)) {
        const std::vector<uint8_t> b = dir.Bytes(*xmp);
        p.XmpPacket.assign(b.begin(), b.end());
    } else if (!xmp) {
        p.XmpPacket.clear();
    }
    if (dir.Has(32932)) p.GetImagingAnnotations().Data = dir.Bytes(32932);
    if (dir.Has(34675)) {
        const std::vector<uint8_t> icc = dir.Bytes(34675);
        p.GetInputICC().LoadFromBuffer(icc.data(), icc.size());
    }
    // A resolution unit of 3 scales by 2.54 into dots per inch, so 118.11 gives 300.
    const double f = p.ExifResolutionUnit == 3 ? 2.54 : 1.0;
    const double xr = dir.Real(282) * f, yr = dir.Real(283) * f;
    // A damaged rational may be NaN or huge: both must still give a defined integer.
    const int dx = IETruncToInt(std::nearbyint(xr));
    const int dy = IETruncToInt(std::nearbyint(yr));
    // A resolution that rounds to 0 or below takes IEDefaultDpi. The unrounded values still go to
    // the Exif fields.
    p.SetDpiX(dx > 0 ? dx : IEDefaultDpi());
    p.SetDpiY(dy > 0 ? dy : IEDefaultDpi());
    p.ExifXResolution = xr;
    p.ExifYResolution = yr;
    p.TiffXPos = IETruncToInt(dir.Real(286) * f);
    p.TiffYPos = IETruncToInt(dir.Real(287) * f);
}

void ReadTiffImpl(TIEBitmap* bitmap, TStream& s, int& pageCount, TIOParamsVals& params,
                  TProgressRecord& progress, const TTiffReadOptions& opt, TIEMask* alphaMask) {
    const int64_t start = s.Position();
    // With RelativeOffsets every offset counts from where reading began, so a TIFF embedded
    // mid-stream still reads.
    const int64_t base = opt.RelativeOffsets ? start : 0;
    uint8_t head[8];
    // The 8-byte header is II or MM for the byte order, then the first directory's offset in bytes
    // 4 to 7.
    if (s.Read(head, 8) != 8 ||
        !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
        progress.Abort("not a TIFF file");
        return;
    }
    const bool le = head[0] == 'I';
    const uint32_t first =
        le ? uint32_t(head[4] | head[5] << 8 | head[6] << 16) | uint32_t(head[7]) << 24
           : uint32_t(head[4]) << 24 | uint32_t(head[5] << 16 | head[6] << 8 | head[7]);
    if (first == 0) {
        progress.Abort("TIFF has no first directory");
        return;
    }
    // The walk finds the wanted page and counts all pages, so the error can name how many pages
    // there are.
    const int64_t at = WalkChain(s, base, le, first, params.ImageIndex(), pageCount);
    if (at < 0) {
        if (pageCount == 0)
            progress.Abort("TIFF first directory cannot be read (offset " + std::to_string(first) +
                           ")");
        else
            progress.Abort("TIFF has no page " + std::to_string(params.ImageIndex() + 1) +
                           " (its directory chain holds " + std::to_string(pageCount) + ")");
        return;
    }
    TiffDirectory dir(s, le, base);
    if (!dir.Load(at)) {
        progress.Abort("TIFF directory at offset " + std::to_string(at) + " cannot be read");
        return;
    }
    // A non-negative TiffSubIndex picks an entry of tag 330. A missing entry or one that will not
    // load keeps the page's own directory.
    if (params.TiffSubIndex >= 0) {
        const int64_t sub = dir.IntegerAt(330, uint32_t(params.TiffSubIndex));
        if (sub > 0) {
            TiffDirectory subDir(s, le, base);
            if (subDir.Load(sub)) dir = subDir;
        }
    }

    TTIFFVars v;
    v.LittleEndian = le;
    v.ImageWidth = dir.Integer(256, 0);
    v.ImageLength = dir.Integer(257, 0);
    v.SamplesPerPixel = int(dir.Integer(277, 1));
    if (const TiffDirEntry* e = dir.Find(258)) {
        const std::vector<uint32_t> bits = dir.IntegerArray(258);
        // A tag with entries but no readable values aborts. A tag whose count is 0 leaves 1 bit
        // per sample.
        if (bits.empty() && e->Count > 0) {
            progress.Abort("TIFF BitsPerSample cannot be read");
            return;
        }
        for (uint32_t b : bits)
            if (b != bits[0]) {
                progress.Abort("TIFF samples of different sizes are not supported");
                return;
            }
        // Clamped to 255 so the int stays small; the layout check below rejects anything over 16.
        v.BitsPerSample = bits.empty() ? 1 : int(std::min<uint32_t>(bits[0], 255));
    }
    v.RowsPerStrip = dir.Integer(278, v.ImageLength);
    // A value of 0xFFFFFFFF or one at or below 0 makes the whole image one strip.
    if (v.RowsPerStrip == 0xFFFFFFFF || v.RowsPerStrip <= 0) v.RowsPerStrip = v.ImageLength;
    v.TileWidth = dir.Integer(322, -1);
    v.TileLength = dir.Integer(323, -1);
    v.Photometric = int(dir.Integer(262, 2));
    v.PlanarConfig = int(dir.Integer(284, 1));
    v.Orientation = int(dir.Integer(274, 1));
    v.Compression = int(dir.Integer(259, 1));
    v.StripOffsets = dir.IntegerArray(273);
    v.StripByteCounts = dir.IntegerArray(279);
    v.TileOffsets = dir.IntegerArray(324);
    v.TileByteCounts = dir.IntegerArray(325);
    ReadColorMap(dir, v);
    v.Predictor = int(dir.Integer(317, 1));
    v.JPEGTables = dir.Bytes(347);
    v.T4Options = int(dir.Integer(292, 0));
    v.T6Options = int(dir.Integer(293, 0));
    v.FillOrder = int(dir.Integer(266, 1));
    v.JPEGProc = int(dir.Integer(512, 0));
    v.JPEGInterchangeFormat = uint32_t(dir.Integer(513, 0));
    v.JPEGInterchangeFormatLength = uint32_t(dir.Integer(514, 0));
    v.ExtraSamples = int(dir.IntegerAt(338, 0));
    // Tag 530 holds horizontal, then vertical subsampling.
    v.YCbCrSubsampleHoriz = int(dir.IntegerAt(530, 0));
    v.YCbCrSubsampleVert = int(dir.IntegerAt(530, 1));
    if (!dir.Has(530)) v.YCbCrSubsampleHoriz = v.YCbCrSubsampleVert = 2;
    if (v.YCbCrSubsampleHoriz == 0) v.YCbCrSubsampleHoriz = 2;
    if (v.YCbCrSubsampleVert == 0) v.YCbCrSubsampleVert = 2;
    // Set only when tag 305 begins with that exact text.
    v.MolliShift = dir.Ascii(305).rfind("Look@Molli v1.1", 0) == 0;
    if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 &&
        v.Compression <= 4 && v.Photometric == 2)
        v.Photometric = 0;

    FillRecord(dir, v, pageCount, params);
    // ExifPresent is set whenever the pointer is positive, even if that directory fails to load.
    if (const int64_t exifAt = dir.Integer(34665, 0); exifAt > 0) {
        TiffDirectory exif(s, le, base);
        if (exif.Load(exifAt)) ReadTiffExifTags(exif, params);
        params.ExifPresent = true;
    }
    if (const int64_t gpsAt = dir.Integer(34853, 0); gpsAt > 0) {
        TiffDirectory gps(s, le, base);
        if (gps.Load(gpsAt)) ReadTiffGpsTags(gps, params);
    }
    // Parameter-only reads stop here with the record filled and the bitmap untouched.
    if (opt.ParamsOnly || !bitmap) return;

    // ---- pixels
    // The record's decoder, else the library default, else the built-in one.
    v.LzwDecoder = params.TiffLzwDecoder ? params.TiffLzwDecoder : IEDefaultTiffLzwDecoder();
    if (!v.LzwDecoder) v.LzwDecoder = &TiffLzwDecode;
    if (v.Compression == 5 && !v.LzwDecoder) {
        progress.Abort("no LZW decoder for this TIFF");
        return;
    }
    // Alpha comes from four samples marked with ExtraSamples 2 (unassociated alpha), from two
    // 8-bit samples, or from four samples under RGB.
    const bool hasAlpha = !opt.IgnoreAlpha && ((v.SamplesPerPixel == 4 && v.ExtraSamples == 2) ||
                                               (v.SamplesPerPixel == 2 && v.BitsPerSample == 8) ||
                                               (v.SamplesPerPixel == 4 && v.Photometric == 2));
    if (opt.Thumbnail && (v.ImageWidth > kMaxThumbnailSide || v.ImageLength > kMaxThumbnailSide)) {
        progress.Abort("TIFF thumbnail of " + std::to_string(v.ImageWidth) + "x" +
                       std::to_string(v.ImageLength) + " pixels is too large for a thumbnail");
        return;
    }
    // Old-style JPEG goes to ReadTiffOldJpeg when JPEGProc is 0 or 1. The bitmap is sized and
    // cleared first only when strip counts exist and the size is allowed, and sized tells the
    // reader which case holds.
    const bool oldJpeg = (v.Compression == 6 || v.JPEGInterchangeFormat != 0) && v.JPEGProc <= 1;
    if (oldJpeg) {
        bool sized = false;
        if (!v.StripByteCounts.empty() && IESizeAllowed(v.ImageWidth, v.ImageLength)) {
            bitmap->Reallocate(int(v.ImageWidth), int(v.ImageLength), ie24RGB);
            bitmap->FillAll(0);
            sized = true;
        }
        TTiffJpegContext jc{s, base, params, progress};
        ReadTiffOldJpeg(*bitmap, jc, v.StripOffsets, v.StripByteCounts, v.RowsPerStrip,
                        v.JPEGInterchangeFormat, v.JPEGInterchangeFormatLength, sized);
        return;
    }
    // A zero or negative size ends the read. IECheckImageSize reports it, except for thumbnails.
    if (v.ImageWidth <= 0 || v.ImageLength <= 0) {
        if (!opt.Thumbnail) IECheckImageSize(v.ImageWidth, v.ImageLength, "TIFF", progress);
        return;
    }
    if (!IECheckImageSize(v.ImageWidth, v.ImageLength, "TIFF", progress)) return;
    if (v.SamplesPerPixel < 1 || v.SamplesPerPixel > 16 || v.BitsPerSample < 1 ||
        v.BitsPerSample > 16) {
        progress.Abort("unsupported TIFF layout: " + std::to_string(v.SamplesPerPixel) +
                       " samples of " + std::to_string(v.BitsPerSample) + " bits");
        return;
    }
    // Fax codings make one bit per pixel, and the rows are laid out for nothing else.
    if (IsCcitt(v.Compression) && (v.BitsPerSample != 1 || v.SamplesPerPixel != 1)) {
        progress.Abort("TIFF fax compression " + std::to_string(v.Compression) + " with " +
                       std::to_string(v.SamplesPerPixel) + " samples of " +
                       std::to_string(v.BitsPerSample) + " bits");
        return;
    }
    // The file must be able to hold the image its header claims at the compression's best
    // ratio; the bound counts the bytes really there, not the strip sizes the file claims.
    if (const int64_t ratio = BestBytesPerCodedByte(v.Compression); ratio > 0) {
        // Example for 8-bit RGB under LZW: 2730 * 8 / 24 = 910 pixels per byte of file.
        const double bitsPerPixel = double(v.BitsPerSample) * v.SamplesPerPixel;
        if (!IECheckDataHolds(v.ImageWidth, v.ImageLength, s.Size() - base,
                              double(ratio) * 8 / bitsPerPixel, "TIFF", progress, 8))
            return;
    }
    // JPEG blocks arrive as ie24RGB whatever the samples are.
    const TIEPixelFormat format =
        v.Compression == 7 ? ie24RGB : TargetFormat(v, params.NativePixelFormat);
    bitmap->Reallocate(int(v.ImageWidth), int(v.ImageLength), format);
    // Only the first 256 colour map entries go into the palette.
    if (format == ie8p)
        for (int i = 0; i < int(v.ColorMap.size()) && i < 256; ++i)
            bitmap->SetPaletteColor(i, v.ColorMap[size_t(i)]);
    TIEAccessScope access(*bitmap, iebaWrite);
    // Rows no strip reaches keep a defined value: white for bilevel, zero otherwise.
    for (int y = 0; y < bitmap->Height(); ++y)
        std::memset(bitmap->RowPointer(y), format == ie1g ? 0xFF : 0, size_t(bitmap->RowLength()));

    std::unique_ptr<TIEMask> ownMask;
    TIEMask* mask = nullptr;
    // The dispatcher always offers a mask; an image without alpha leaves it empty so that no
    // opaque alpha channel is attached to every TIFF.
    if (hasAlpha) {
        if (!alphaMask) {
            ownMask = std::make_unique<TIEMask>();
            alphaMask = ownMask.get();
        }
        // The mask starts all opaque with full set, and rows with real alpha overwrite it.
        alphaMask->Allocate(int(v.ImageWidth), int(v.ImageLength), 8);
        std::fill(alphaMask->bits.begin(), alphaMask->bits.end(), uint8_t(255));
        alphaMask->full = true;
        mask = alphaMask;
    }

    // Either tile tag being positive makes the image tiled. blockWidth then sizes every row
    // buffer.
    const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
    const int64_t blockWidth = tiled ? v.TileWidth : v.ImageWidth;
    // Tiles larger than the image (beyond a generous minimum) serve no purpose but to make
    // buffers huge.
    constexpr int64_t kTileSlack = 8192;
    // For example, a 10000-pixel-wide tile on a 500-pixel image exceeds max(500, 8192) and aborts.
    if (tiled && (!IESizeAllowed(v.TileWidth, v.TileLength) ||
                  v.TileWidth > std::max(v.ImageWidth, kTileSlack) ||
                  v.TileLength > std::max(v.ImageLength, kTileSlack))) {
        progress.Abort("TIFF tiles of " + std::to_string(v.TileWidth) + " x " +
                       std::to_string(v.TileLength) + " pixels do not fit the image");
        return;
    }
    // The four empty braces leave the buffers empty until they are sized below.
    TDecoder d{*bitmap, v, params, progress, mask, opt.IgnoreAlpha, format, {}, {}, {}, {}};
    // Separate planes, one sample per plane; a single sample is the same either way.
    const bool planar = v.PlanarConfig == 2 && v.SamplesPerPixel > 1;
    // Every plane of a block is held at once; no layout the rows are read in has more.
    constexpr int kMaxPlanes = 16;
    if (planar && v.SamplesPerPixel > kMaxPlanes) {
        progress.Abort("TIFF image of more than 16 separate planes");
        return;
    }
    // A 256-pixel block with 3 samples gives 256 * 2 * 4 + 16 = 2064 bytes.
    const size_t workSize = size_t(blockWidth) * 2 * size_t(std::max(v.SamplesPerPixel, 4)) + 16;
    d.work.resize(workSize);
    d.work2.resize(workSize);
    d.out.resize(size_t(blockWidth) * 8 + 16);
    d.alphaRow.resize(size_t(blockWidth) + 16);
    progress.PercentPerRow = 100.0 / double(v.ImageLength);
    progress.RowsDone = 0;

    // Compression 7 goes block by block to ReadTiffJpegBlocks with the shared JPEGTables; the last
    // argument says whether the photometric is RGB.
    if (v.Compression == 7) {
        TTiffJpegContext jc{s, base, params, progress};
        ReadTiffJpegBlocks(*bitmap, jc, tiled ? v.TileOffsets : v.StripOffsets,
                           tiled ? v.TileByteCounts : v.StripByteCounts, int(blockWidth),
                           int(tiled ? v.TileLength : v.RowsPerStrip), tiled, v.JPEGTables,
                           v.Photometric == 2);
    } else if (!TTiffRowSource::Supported(v.Compression)) {
        progress.Abort("unsupported TIFF compression " + std::to_string(v.Compression));
    } else if (tiled) {
        if (format != ie24RGB && format != ie1g && format != ie8g && format != ie8p &&
            format != ie16gray) {
            progress.Abort("unsupported tiled TIFF layout: " + std::to_string(v.SamplesPerPixel) +
                           " samples of " + std::to_string(v.BitsPerSample) + " bits");
            return;
        }
        // Tiled images without tile offsets fall back to the strip lists.
        const auto& offsets = v.TileOffsets.empty() ? v.StripOffsets : v.TileOffsets;
        const auto& counts = v.TileOffsets.empty() ? v.StripByteCounts : v.TileByteCounts;
        // With separate planes, only one plane's share of the list counts as tiles.
        const size_t tiles = planar ? offsets.size() / size_t(v.SamplesPerPixel) : offsets.size();
        int64_t x = 0, y = 0;
        // As with strips, tiles the list does not name are not guessed at.
        const int64_t neededTiles = ((v.ImageWidth + v.TileWidth - 1) / v.TileWidth) *
                                    ((v.ImageLength + v.TileLength - 1) / v.TileLength);
        // Either abort also stops the loop below before its first tile, since the loop checks
        // Aborted.
        if (offsets.empty())
            progress.Abort("TIFF has no tiles");
        else if (int64_t(tiles) < neededTiles)
            progress.Abort("TIFF is missing tiles: " + std::to_string(tiles) + " of " +
                           std::to_string(neededTiles) + " present");
        for (size_t i = 0; i < tiles && y < v.ImageLength && !progress.Aborted(); ++i) {
            if (planar) {
                DecodePlanarBlock(d, s, base, offsets, counts, "tile", i, y, int(x),
                                  int(v.TileWidth), v.TileLength);
            } else {
                const int64_t pos = base + offsets[i];
                const uint64_t length = BlockLength(s, pos, counts, i);
                const std::vector<uint8_t> bytes = ReadBlock(s, pos, length);
                if (!bytes.empty())
                    DecodeBlock(d, bytes, BlockName("tile", i, offsets.size()), y, int(x),
                                int(v.TileWidth), v.TileLength);
                // Rows decoded from the bytes that did arrive stay in the bitmap before the abort.
                if (bytes.size() < length || bytes.empty())
                    progress.Abort(BlockShort("tile", i, offsets.size(), bytes.empty()));
            }
            // Tiles run left to right, then top to bottom, and progress is reported once per row
            // of tiles.
            x += v.TileWidth;
            if (x >= v.ImageWidth) {
                x = 0;
                y += v.TileLength;
                progress.RowsDone = int(std::min(y, v.ImageLength));
                progress.Report();
            }
        }
    } else {
        const size_t strips =
            planar ? v.StripOffsets.size() / size_t(v.SamplesPerPixel) : v.StripOffsets.size();
        // 700 rows at 64 per strip need 11 strips.
        const int64_t needed = (v.ImageLength + v.RowsPerStrip - 1) / v.RowsPerStrip;
        if (int64_t(strips) < needed)
            progress.Abort(strips == 0 ? std::string("TIFF has no strips")
                                       : "TIFF is missing strips: " + std::to_string(strips) +
                                             " of " + std::to_string(needed) + " present");
        for (size_t i = 0; i < strips && !progress.Aborted(); ++i) {
            const int64_t first = int64_t(i) * v.RowsPerStrip;
            // Strips past the image's last row are ignored.
            if (first >= v.ImageLength) break;
            if (planar) {
                DecodePlanarBlock(d, s, base, v.StripOffsets, v.StripByteCounts, "strip", i, first,
                                  0, int(v.ImageWidth),
                                  std::min(v.RowsPerStrip, v.ImageLength - first));
                continue;
            }
            const int64_t pos = base + v.StripOffsets[i];
            const uint64_t length = BlockLength(s, pos, v.StripByteCounts, i);
            const std::vector<uint8_t> bytes = ReadBlock(s, pos, length);
            if (!bytes.empty())
                DecodeBlock(d, bytes, BlockName("strip", i, strips), first, 0, int(v.ImageWidth),
                            std::min(v.RowsPerStrip, v.ImageLength - first));
            // Rows decoded so far stay; the rest keep their fill.
            if (bytes.size() < length || bytes.empty())
                progress.Abort(BlockShort("strip", i, std::max<int64_t>(int64_t(strips), needed),
                                          bytes.empty()));
        }
    }
    // Only a mask made here is moved into the bitmap's alpha by MaskToAlpha; a mask passed in
    // stays as filled.
    if (ownMask) MaskToAlpha(*bitmap->AlphaBitmap(), ownMask.get());
    // Orientation is applied only when the read did not abort.
    if (params.TiffAdjustOrientation && !progress.Aborted())
        ApplyExifOrientation(*bitmap, v.Orientation);
}

} // namespace

void TiffReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                TProgressRecord& progress, bool preview, TIEMask* maskOut) {
    int pages = 0;
    TTiffReadOptions options;
    // A preview fills only the parameter record.
    options.ParamsOnly = preview;
    options.RelativeOffsets = true; // the same as absolute for a file read from its start
    ReadTiff(&bitmap, stream, pages, params, progress, options, maskOut);
}

void ReadTiff(TIEBitmap* bitmap, TStream& stream, int& pageCount, TIOParamsVals& params,
              TProgressRecord& progress, const TTiffReadOptions& options, TIEMask* alphaMask) {
    // Reset first, so the count is defined even when the read throws. Library exceptions and
    // allocation failures then become aborts with a message.
    pageCount = 0;
    try {
        ReadTiffImpl(bitmap, stream, pageCount, params, progress, options, alphaMask);
    } catch (const EIEException& e) {
        progress.Abort(e.what());
    } catch (const std::bad_alloc&) {
        progress.Abort("not enough memory for this TIFF");
    }
}

} // namespace vardelo
