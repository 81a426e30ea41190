/*
 * Reads and writes BMP images between a stream and a TIEBitmap, filling and using the
 * TIOParamsVals fields for version, compression, palette, depth and resolution. BmpReadStream
 * parses the file header and one of the core, info or longer headers, then reads the palette. It
 * then either stops (headerOnly) or checks that the stream can hold the claimed pixels before it
 * allocates and decodes rows in one branch per depth. Stored rows are bottom-up unless the height
 * is negative, and TRowMap maps them to bitmap rows. BmpWriteStream writes placeholder headers,
 * the palette and bottom-up rows, then seeks back to patch sizes, data offset and depth, so its
 * stream must allow seeking.
 */
#include "imaging/formats/bmp/bmp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/formats/bmp/bmp_rle.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/common/missing_data.h"
#include "imaging/proc/exact_palette.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

namespace {

// Byte sizes of the file header and of the core (version 2), info and 64-byte headers; the size
// field at the start of each header says which one follows.
constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;
constexpr int kInfoHeaderSize = 40;
constexpr int kV3HeaderSize = 64;

// Run-length data: one delta escape (4 bytes) skipping 255 x 255 pixels.
constexpr int64_t kRlePixelsPerByte = 255 * 255 / 4;

constexpr TRGB kBlack = MakeRGB(0, 0, 0);
constexpr TRGB kWhite = MakeRGB(255, 255, 255);

// Compression codes of the info header; Decodable pairs each with the depths it applies to.
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3 };

// Little-endian readers: bytes 0x34 0x12 give 0x1234; S32 takes the same bits as signed so a
// height can be negative.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t S32(const uint8_t* p) {
    return int32_t(U32(p));
}

// Resolution in dots per inch from pixels per metre, rounded half to even; 0 means unknown.
int DpiFromPelsPerMeter(int32_t ppm) {
    // Example: 2835 pixels per metre gives 2835 / 100 * 2.54 = 72.009, so 72 dpi; any value that
    // rounds to 0, including 0 itself, falls back to IEDefaultDpi().
    const int dpi = int(std::nearbyint(double(ppm) / 100.0 * 2.54));
    return dpi == 0 ? IEDefaultDpi() : dpi;
}

// Inverse conversion for the writer: 96 dpi gives 96 / 2.54 * 100 = 3779.53, written as 3780.
int32_t PelsPerMeterFromDpi(int dpi) {
    return int32_t(std::nearbyint(double(dpi) / 2.54 * 100.0));
}

// One colour channel of a bit-field pixel scaled to 8 bits (no replication of high bits).
struct TBitField {
    // shift is the position of the mask's lowest set bit and length the run of set bits from
    // there; an empty mask leaves both 0 and extracts as 0.
    uint32_t mask = 0;
    int shift = 0, length = 0;
    explicit TBitField(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + length < 32 && ((m >> (shift + length)) & 1)) ++length;
    }
    // Example: mask 0x7C00 has shift 10 and length 5, so a field value of 31 becomes 31 << 3 =
    // 248; fields wider than 8 bits keep their top 8 bits.
    uint8_t Extract(uint32_t pixel) const {
        if (!mask) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        return uint8_t(length >= 8 ? v >> (length - 8) : v << (8 - length));
    }
};

// True only for the depth and compression pairs the reader has a branch for: 1 and 24 bits must be
// uncompressed, 4 and 8 may be run-length, 16 and 32 may use bit fields.
bool Decodable(int bits, uint32_t compression) {
    switch (bits) {
    case 1:
    case 24:
        return compression == kBiRgb;
    case 4:
        return compression == kBiRgb || compression == kBiRle4;
    case 8:
        return compression == kBiRgb || compression == kBiRle8;
    case 16:
    case 32:
        return compression == kBiRgb || compression == kBiBitFields;
    default:
        return false;
    }
}

// Stored row i of a file lands on bitmap row Target(i).
struct TRowMap {
    // Bottom-up files store the last bitmap row first: with height 100, stored row 0 lands on row
    // 99.
    int height;
    bool topDown;
    int Target(int stored) const { return topDown ? stored : height - 1 - stored; }
};

void ReportRow(TProgressRecord& progress, int row, int height) {
    // The product is taken in 64 bits so a row number near INT_MAX times 100 cannot overflow int.
    ReportPercent(progress, int(int64_t(row) * 100 / height));
}

// Reads `count` bytes; true when they were all there.
bool ReadAll(TStream& stream, void* buffer, size_t count) {
    // Callers abort or report short data whenever this returns false.
    return stream.Read(buffer, count) == count;
}

} // namespace

bool IsBmp(TStream& stream) {
    // Needs more than the 14-byte file header after the current position plus the BM signature,
    // and restores the position either way so the caller can read from the same place.
    const int64_t pos = stream.Position();
    uint8_t sig[2] = {};
    const bool ok =
        stream.Size() - pos > 14 && stream.Read(sig, 2) == 2 && sig[0] == 'B' && sig[1] == 'M';
    stream.SetPosition(pos);
    return ok;
}

void BmpReadStream(TStream& stream, TIEBitmap& bitmap, int64_t sizeLimit, bool wantAlpha,
                   bool headerOnly, TIEMask* alphaOut, TProgressRecord& progress,
                   TIOParamsVals& params) {
    // Offsets in the file header, such as the data offset, count from this position, so a BMP need
    // not start at stream offset 0.
    const int64_t start = stream.Position();
    uint8_t fh[kFileHeaderSize] = {};
    if (!ReadAll(stream, fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M') {
        progress.Abort("not a BMP file");
        return;
    }
    const uint32_t fileSize = U32(fh + 2);
    const uint32_t dataOffset = U32(fh + 10);
    // A sizeLimit from the caller wins; otherwise the file's own size field bounds the run-length
    // data below.
    if (fileSize != 0 && sizeLimit == 0) sizeLimit = fileSize;

    uint8_t hs[4] = {};
    if (!ReadAll(stream, hs, 4)) {
        progress.Abort("truncated BMP header");
        return;
    }
    // The size is only peeked: each header branch rereads it as part of its own block, so offsets
    // like h + 4 match the format's layout.
    stream.Seek(-4, TSeekOrigin::Current);
    const uint32_t headerSize = U32(hs);
    // Cleared first so a file without a palette leaves none behind from an earlier image in the
    // same params.
    params.ColorMap.clear();
    params.ColorMapCount = 0;

    int64_t width = 0, height = 0;
    int bits = 0;
    uint32_t compression = kBiRgb;
    uint32_t imageSize = 0;
    bool topDown = false;
    // Default 5-5-5 masks for 16-bit data that has no bit fields: red 0x7C00, green 0x03E0, blue
    // 0x001F.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    // Info-header palette entries are 4 bytes with a reserved fourth; the core header switches
    // this to 3.
    int paletteCount = 0, paletteEntrySize = 4;

    if (headerSize == kCoreHeaderSize) {
        uint8_t h[kCoreHeaderSize];
        if (!ReadAll(stream, h, sizeof h)) {
            progress.Abort("truncated BMP header");
            return;
        }
        params.BmpVersion = 2;
        // Core-header fields are unsigned 16-bit, so width and height are at most 65535 and rows
        // are always bottom-up.
        width = U16(h + 4);
        height = U16(h + 6);
        bits = U16(h + 10);
        params.SetDpiX(IEDefaultDpi());
        params.SetDpiY(IEDefaultDpi());
        if (bits <= 8) paletteCount = 1 << bits;
        paletteEntrySize = 3;
    } else {
        // Width, height, planes and depth need at least 16 bytes.
        if (headerSize < 16) {
            progress.Abort("BMP header of " + std::to_string(headerSize) + " bytes is too short");
            return;
        }
        uint8_t h[kV3HeaderSize] = {};
        // At most the first 64 bytes are kept and any further header bytes are skipped; a shorter
        // header leaves the rest of h zero.
        const size_t take = std::min<uint32_t>(headerSize, kV3HeaderSize);
        if (!ReadAll(stream, h, take)) {
            progress.Abort("truncated BMP header");
            return;
        }
        if (headerSize > kV3HeaderSize)
            stream.Seek(int64_t(headerSize) - kV3HeaderSize, TSeekOrigin::Current);
        // 64-byte headers report version 3, 40-byte ones version 1, and every other size 0.
        params.BmpVersion = headerSize == kV3HeaderSize ? 3 : headerSize == kInfoHeaderSize ? 1 : 0;
        width = S32(h + 4);
        height = S32(h + 8);
        // A negative height marks top-down row order; height is already 64-bit, so negating the
        // smallest int32 cannot overflow.
        if (height < 0) {
            height = -height;
            topDown = true;
        }
        // Depth is the 16-bit field at offset 14; the planes field before it is not checked.
        bits = U16(h + 14);
        compression = U32(h + 16);
        imageSize = U32(h + 20);
        params.SetDpiX(DpiFromPelsPerMeter(S32(h + 24)));
        params.SetDpiY(DpiFromPelsPerMeter(S32(h + 28)));
        uint32_t used = U32(h + 32);
        // A used-colour count over 256 is treated as absent, and an absent count at 8 bits or less
        // means the full 2^bits palette, e.g. 16 colours at 4 bits.
        if (used > 256) used = 0;
        if (used == 0 && bits <= 8) used = 1u << bits;
        paletteCount = int(used);
        if (compression == kBiBitFields) {
            // Headers of 52 bytes or more hold the masks themselves; after a 40-byte header
            // they follow it, ahead of any palette.
            uint8_t m[12] = {};
            // Bit-field masks are red, green and blue at offsets 40, 44 and 48 of the kept header
            // bytes.
            if (headerSize >= 52)
                std::memcpy(m, h + 40, 12);
            else if (!ReadAll(stream, m, 12)) {
                progress.Abort("truncated BMP colour masks");
                return;
            }
            masks[0] = U32(m);
            masks[1] = U32(m + 4);
            masks[2] = U32(m + 8);
        }
    }
    // The palette is read whenever a count is known, even at 16, 24 or 32 bits; the pixels are
    // then reached through dataOffset.
    if (paletteCount > 0) {
        std::vector<uint8_t> raw(size_t(paletteCount) * size_t(paletteEntrySize), 0);
        const size_t got = stream.Read(raw.data(), raw.size());
        // Colours the file does not hold show black.
        if (got < raw.size() && !headerOnly)
            progress.Warn(
                EndsAfter("BMP palette", int64_t(got) / paletteEntrySize, paletteCount, "colours"));
        // ColorMap always gets paletteCount entries, built from the first three bytes of each
        // stored entry in file order.
        params.ColorMap.resize(size_t(paletteCount));
        for (int i = 0; i < paletteCount; ++i) {
            const uint8_t* e = raw.data() + size_t(i) * size_t(paletteEntrySize);
            params.ColorMap[size_t(i)] = TRGB{e[0], e[1], e[2]};
        }
        params.ColorMapCount = paletteCount;
    }
    // Only the two run-length codes count as compressed; bit fields report 0.
    params.BmpCompression = (compression == kBiRle8 || compression == kBiRle4) ? 1 : 0;
    // Sizes are clamped into int for params even when they are too large to decode, so header-only
    // reads can still report them.
    params.Width = int(std::clamp<int64_t>(width, 0, INT32_MAX));
    params.Height = int(std::clamp<int64_t>(height, 0, INT32_MAX));
    switch (bits) {
    case 32:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 4;
        break;
    case 24:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        break;
    case 16:
        // 16-bit pixels are reported as three 5-bit samples whatever their masks.
        params.BitsPerSample = 5;
        params.SamplesPerPixel = 3;
        break;
    default:
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
    }

    // A zero data offset leaves the stream right after the headers and palette.
    if (dataOffset != 0) stream.SetPosition(start + dataOffset);
    const int64_t remaining = stream.Remaining();
    // rleSize is the byte budget for run-length data, from the data start to the end of the file
    // the caller or header claims: start 0, file size 5000 and data at 1078 give 3922; with no
    // limit it is the header's image size.
    int64_t rleSize = sizeLimit > 0 ? start + sizeLimit - stream.Position() : int64_t(imageSize);
    // A size field that leaves no data for the runs is wrong; the data then runs to the end.
    if (rleSize <= 0) rleSize = imageSize > 0 ? int64_t(imageSize) : remaining;
    // Never more than the stream really holds.
    rleSize = std::clamp<int64_t>(rleSize, 0, remaining);

    // Header-only (preview) reads stop here with params filled and the bitmap untouched.
    if (headerOnly) return;
    if (!Decodable(bits, compression)) {
        progress.Abort("unsupported BMP layout: " + std::to_string(bits) + " bits, compression " +
                       std::to_string(compression));
        return;
    }
    // After this check width and height are narrowed to int.
    if (!IECheckImageSize(width, height, "BMP", progress)) return;
    const int w = int(width), h = int(height);
    // rowLen is the stored row length from IERowLength; the readers step through the file in rows
    // of this size.
    const int64_t rowLen = IERowLength(w, bits);
    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    // Pixels the file cannot hold are refused before anything is allocated. Uncompressed rows
    // are exact (the last row may lack its padding). Runs have no strict ceiling, since the
    // end-of-line and delta escapes skip pixels without paying for them; a delta of 4 bytes per
    // 255 x 255 pixels is taken as the most any encoder spends so little.
    if (rle) {
        // kRlePixelsPerByte is 255 * 255 / 4 = 16256 in integer division; IECheckDataHolds weighs
        // the run budget against it before any allocation.
        if (!IECheckDataHolds(w, h, rleSize, kRlePixelsPerByte, "BMP", progress, 255 * 255)) return;
    } else if (const int64_t need = rowLen * (h - 1) + (int64_t(w) * bits + 7) / 8;
               remaining < need) {
        // Example: 10 pixels at 24 bits give 30 bytes in the last row, so three rows need 2 *
        // rowLen + 30 bytes.
        progress.Abort("BMP claims " + std::to_string(w) + "x" + std::to_string(h) +
                       " pixels but holds " + std::to_string(remaining) + " of the " +
                       std::to_string(need) + " bytes its rows need");
        return;
    }

    // Native keeps 4- and 8-bit images as ie8p indices with their palette; otherwise indexed data
    // expands to ie24RGB through lut.
    const bool native = params.NativePixelFormat && (bits == 4 || bits == 8);
    // A two-colour palette other than black and white keeps its colours.
    const bool colored = bits == 1 && params.ColorMapCount == 2 &&
                         !(params.ColorMap[0] == kBlack && params.ColorMap[1] == kWhite) &&
                         !(params.ColorMap[0] == kWhite && params.ColorMap[1] == kBlack);
    // Plain black-and-white 1-bit goes to ie1g, native indexed data to ie8p, and coloured 1-bit
    // plus all 16-, 24- and 32-bit data to ie24RGB.
    bitmap.Reallocate(w, h, bits == 1 && !colored ? ie1g : native ? ie8p : ie24RGB);
    // An index beyond the file's palette shows black.
    TRGB lut[256] = {};
    std::copy_n(params.ColorMap.begin(), std::min<size_t>(params.ColorMap.size(), 256), lut);
    if (native) {
        for (int i = 0; i < params.ColorMapCount && i < 256; ++i)
            bitmap.SetPaletteColor(i, params.ColorMap[size_t(i)]);
        // ColorCount tells how many palette slots the native image uses: 16 at 4 bits, 256 at 8.
        bitmap.ColorCount = bits == 8 ? 256 : 16;
    }
    const TRowMap rows{h, topDown};
    // One stored row, reused by the branches that read a row at a time.
    std::vector<uint8_t> buffer(static_cast<size_t>(rowLen));
    bool shortData = false;

    int highestIndex = 0; // pixels beyond the palette show black: the user hears of it
    // Turns one row of palette indices into the target row, copied as is when native and looked up
    // in lut otherwise, and records the largest index for the closing warning.
    auto putIndexRow = [&](int target, const uint8_t* indices) {
        for (int x = 0; x < w; ++x) highestIndex = std::max<int>(highestIndex, indices[x]);
        uint8_t* out = bitmap.RowPointer(target);
        if (native) {
            std::memcpy(out, indices, size_t(w));
        } else {
            TRGB* rgb = reinterpret_cast<TRGB*>(out);
            for (int x = 0; x < w; ++x) rgb[x] = lut[indices[x]];
        }
    };

    if (rle) {
        // Pixels the runs skip show index 0 (black when not native).
        bitmap.FillAll(0);
        // The whole run budget is read at once; the vector shrinks to what the stream actually
        // gave.
        std::vector<uint8_t> data(static_cast<size_t>(rleSize));
        data.resize(stream.Read(data.data(), data.size()));
        TBmpRleTarget target;
        target.width = w;
        target.height = h;
        // Each decoded pixel goes straight to its mapped row; the decoder passes the stored row
        // number and the column.
        target.put = [&](int stored, int x, uint8_t index) {
            highestIndex = std::max<int>(highestIndex, index);
            uint8_t* out = bitmap.RowPointer(rows.Target(stored));
            if (native)
                out[x] = index;
            else
                reinterpret_cast<TRGB*>(out)[x] = lut[index];
        };
        // Called after each line; returning false once the user aborts stops the decoder.
        target.lineDone = [&](int rowsDone) {
            ReportRow(progress, rowsDone, h);
            return !progress.Aborted();
        };
        const TBmpRleEnd end =
            DecodeBmpRle(data.data(), data.size(), compression == kBiRle4, target);
        // Incomplete run data warns rather than aborts, keeping the rows decoded so far; end.rows
        // says how many.
        if (!end.complete && !progress.Aborted())
            progress.Warn(EndsAfter("BMP run-length data", end.rows, h));
    } else if (bits == 8) {
        // 8-bit data is read in one zero-filled block, so rows missing from a short file come out
        // as index 0.
        std::vector<uint8_t> area(size_t(rowLen) * size_t(h), 0);
        // The last row's padding, rowLen - w bytes, may be absent without counting as short.
        shortData =
            stream.Read(area.data(), area.size()) < area.size() - size_t(rowLen) + size_t(w);
        // All rows are still converted after a short read; the abort comes only after FlushRows.
        for (int i = 0; i < h; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            putIndexRow(rows.Target(i), area.data() + size_t(i) * size_t(rowLen));
        }
    } else if (bits == 4) {
        std::vector<uint8_t> indices(size_t(w) + 1);
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            const size_t got = stream.Read(buffer.data(), buffer.size());
            // A row is short when it lacks any of its (w + 1) / 2 pixel bytes; that row is still
            // converted and the loop then stops.
            shortData = got < size_t((w + 1) / 2);
            for (int x = 0; x < w; ++x) {
                // High nibble first: byte 0x3A gives index 3 at even x and 10 at odd x.
                const uint8_t b = buffer[size_t(x / 2)];
                indices[size_t(x)] = (x & 1) ? (b & 0x0F) : (b >> 4);
            }
            putIndexRow(rows.Target(i), indices.data());
        }
    } else if (bits == 1 && colored) {
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            // Pixels are packed most significant bit first; each bit picks palette entry 0 or 1
            // through lut.
            shortData = stream.Read(buffer.data(), buffer.size()) < size_t((w + 7) / 8);
            TRGB* out = reinterpret_cast<TRGB*>(bitmap.RowPointer(rows.Target(i)));
            for (int x = 0; x < w; ++x) out[x] = lut[(buffer[size_t(x >> 3)] >> (7 - (x & 7))) & 1];
        }
    } else if (bits == 1) {
        // Bits are copied straight into ie1g, which matches a black-then-white palette; a
        // white-then-black palette has every byte inverted instead.
        const bool invert = params.ColorMapCount == 2 && params.ColorMap[0] == kWhite &&
                            params.ColorMap[1] == kBlack;
        // Copies the smaller of the bitmap's and the file's row lengths, since the two paddings
        // can differ.
        const size_t copy = std::min<size_t>(size_t(bitmap.RowLength()), size_t(rowLen));
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            const size_t got = stream.Read(buffer.data(), buffer.size());
            shortData = got < size_t((w + 7) / 8);
            uint8_t* out = bitmap.RowPointer(rows.Target(i));
            std::memcpy(out, buffer.data(), copy);
            if (invert)
                for (size_t k = 0; k < copy; ++k) out[k] = uint8_t(~out[k]);
        }
    } else if (bits == 24) {
        const size_t copy = std::min<size_t>(size_t(bitmap.RowLength()), size_t(rowLen));
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            uint8_t* out = bitmap.RowPointer(rows.Target(i));
            // When file and bitmap rows have the same length the row is read directly into the
            // bitmap, skipping the buffer.
            if (size_t(bitmap.RowLength()) == size_t(rowLen)) {
                shortData = stream.Read(out, size_t(rowLen)) < size_t(w) * 3;
            } else {
                shortData = stream.Read(buffer.data(), buffer.size()) < size_t(w) * 3;
                std::memcpy(out, buffer.data(), copy);
            }
        }
    } else if (bits == 16) {
        // The masks are those of a bit-field header or the 5-5-5 defaults; each pixel is a
        // little-endian 16-bit value.
        const TBitField red(masks[0]), green(masks[1]), blue(masks[2]);
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            shortData = stream.Read(buffer.data(), buffer.size()) < size_t(w) * 2;
            TRGB* out = reinterpret_cast<TRGB*>(bitmap.RowPointer(rows.Target(i)));
            for (int x = 0; x < w; ++x) {
                const uint32_t p = U16(buffer.data() + size_t(x) * 2);
                out[x] = MakeRGB(red.Extract(p), green.Extract(p), blue.Extract(p));
            }
        }
    } else if (bits == 32) {
        TIEMask mask;
        // The mask is allocated only when alpha is wanted; otherwise the fourth byte of each pixel
        // is dropped.
        if (wantAlpha) mask.Allocate(w, h, 8);
        bool allZero = true, allOpaque = true;
        for (int i = 0; i < h && !shortData; ++i) {
            ReportRow(progress, i, h);
            if (progress.Aborted()) break;
            shortData = stream.Read(buffer.data(), buffer.size()) < size_t(w) * 4;
            const int target = rows.Target(i);
            TRGB* out = reinterpret_cast<TRGB*>(bitmap.RowPointer(target));
            uint8_t* alpha = wantAlpha ? mask.ScanLine(target) : nullptr;
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = buffer.data() + size_t(x) * 4;
                // The first three bytes go to the colour as stored, the fourth to the alpha mask.
                out[x] = TRGB{p[0], p[1], p[2]};
                if (alpha) {
                    alpha[x] = p[3];
                    allZero &= p[3] == 0;
                    allOpaque &= p[3] == 255;
                }
            }
        }
        // Fourth bytes that are all 0 or all 255 carry no transparency.
        if (wantAlpha && !allZero && !allOpaque) {
            // A varying alpha goes to alphaOut when the caller gives one, otherwise into the
            // bitmap's own alpha channel.
            FinishMask(mask);
            if (alphaOut)
                *alphaOut = std::move(mask);
            else
                MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
        }
    }
    // Rows are flushed before the short-data abort, so whatever was decoded stays in the bitmap.
    bitmap.FlushRows();
    if (shortData) progress.Abort("BMP pixel data ends too soon");
    // Only 4- and 8-bit data is checked; pixels at or past ColorMapCount were decoded anyway, and
    // the warning names the highest index seen.
    if ((bits == 4 || bits == 8) && highestIndex >= params.ColorMapCount && !progress.Aborted())
        progress.Warn(BeyondPalette("BMP", highestIndex, params.ColorMapCount));
}

void BmpReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut) {
    // The preview flag becomes headerOnly, a sizeLimit of 0 lets the file header's size bound the
    // run-length data, and alpha is kept only when BmpAlphaChannel asks for it.
    BmpReadStream(stream, bitmap, 0, params.BmpAlphaChannel, preview, maskOut, progress, params);
}

// ----------------------------------------------------------------------------------- writer

namespace {

// Entries go out blue, green, red, then a zero reserved byte that the core header omits.
void WritePalette(TStream& stream, const std::vector<TRGB>& palette, bool core) {
    for (const TRGB& c : palette) {
        const uint8_t e[4] = {c.b, c.g, c.r, 0};
        stream.WriteBuffer(e, core ? 3 : 4);
    }
}

// Writes length bytes of pixels, then zero padding up to the stored row length.
void WritePadded(TStream& stream, const uint8_t* data, size_t length, size_t rowLength) {
    static constexpr uint8_t kZeros[4] = {};
    stream.WriteBuffer(data, length);
    if (rowLength > length) stream.WriteBuffer(kZeros, rowLength - length);
}

} // namespace

void BmpWriteStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, const TIEMask* mask) {
    // Version 2 selects the 12-byte core header, whose 16-bit size fields cap the image size.
    const bool core = params.BmpVersion == 2;
    // An empty bitmap is refused before anything is written to the stream.
    if (bitmap.IsEmpty() || (core && (bitmap.Width() > 0xFFFF || bitmap.Height() > 0xFFFF))) {
        progress.Abort(bitmap.IsEmpty() ? "no image to write"
                                        : "BMP core header holds at most 65535 x 65535 pixels");
        return;
    }
    const TAlphaSource alpha(bitmap, mask);
    // Depth is 1 or 4 when asked for, 8 for any other single-sample request, else 32 when the
    // bitmap or the given mask supplies alpha and 24 otherwise.
    int bits;
    if (params.BitsPerSample == 1 || params.BitsPerSample == 4)
        bits = params.BitsPerSample;
    else if (params.SamplesPerPixel == 1)
        bits = 8;
    else
        bits = alpha.Present() ? 32 : 24;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int64_t start = stream.Position();

    // File header, patched at the end.
    uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
    // The file header goes out zeroed after its signature; size and data offset are filled in once
    // the data is written.
    stream.WriteBuffer(fileHeader, sizeof fileHeader);
    const int headerSize = core                     ? kCoreHeaderSize
                           : params.BmpVersion == 3 ? kV3HeaderSize
                                                    : kInfoHeaderSize;
    uint32_t compression = kBiRgb;
    // Run-length compression is used only with a non-core header at 4 or 8 bits; any other depth
    // stays uncompressed.
    if (!core && params.BmpCompression == 1)
        compression = bits == 4 ? kBiRle4 : bits == 8 ? kBiRle8 : kBiRgb;
    if (core) {
        stream.WriteU32LE(kCoreHeaderSize);
        stream.WriteU16LE(uint16_t(w));
        stream.WriteU16LE(uint16_t(h));
        stream.WriteU16LE(1);
        // Patched to bits at the end, together with the sizes.
        stream.WriteU16LE(0); // bits per pixel
    } else {
        stream.WriteU32LE(uint32_t(headerSize));
        // The height is written positive, so the file is bottom-up and the row loops below write
        // the last bitmap row first.
        stream.WriteU32LE(uint32_t(w));
        stream.WriteU32LE(uint32_t(h));
        stream.WriteU16LE(1);
        stream.WriteU16LE(0); // bits per pixel
        stream.WriteU32LE(compression);
        stream.WriteU32LE(0); // image size
        stream.WriteU32LE(uint32_t(PelsPerMeterFromDpi(params.DpiX())));
        stream.WriteU32LE(uint32_t(PelsPerMeterFromDpi(params.DpiY())));
        // At 8 bits or less a full palette of 2^bits colours is always written, e.g. 16 at 4 bits;
        // 0 means none above that.
        stream.WriteU32LE(bits <= 8 ? 1u << bits : 0);
        stream.WriteU32LE(1u << (bits % 32));
        static constexpr uint8_t kZeros[kV3HeaderSize - kInfoHeaderSize] = {};
        // The 64-byte header's further 24 bytes are written as zeros.
        if (headerSize > kInfoHeaderSize)
            stream.WriteBuffer(kZeros, size_t(headerSize - kInfoHeaderSize));
    }

    const int64_t rowLen = IERowLength(w, bits);
    std::vector<uint8_t> out(size_t(rowLen), 0);
    TIEBitmap work;
    // Where pixel data begins; it becomes the file header's data offset.
    int64_t dataStart = 0;
    // Reports progress before each row and tells the loop to stop once aborted.
    auto rowStart = [&](int done) {
        ReportRow(progress, done, h);
        return !progress.Aborted();
    };

    if (bits == 4 || bits == 8) {
        TIEBitmap* image = &bitmap;
        // Indexed output needs ie24RGB, or ie8p when writing 8 bits; any other format is first
        // copied to 24-bit RGB in work.
        if (bitmap.PixelFormat() != ie24RGB && !(bitmap.PixelFormat() == ie8p && bits == 8)) {
            CopyToRGB24(bitmap, work);
            image = &work;
        }
        const int colors = 1 << bits;
        TRGB palette[256] = {};
        // The image's own colours when they fit (a gray image too, whose levels the
        // quantizer's even ramp would move); otherwise the quantizer's palette.
        std::optional<TIEExactPalette> exact;
        // An ie8p image skips the exact palette and falls to the quantizer branch.
        if (image->PixelFormat() != ie8p) exact = TIEExactPalette::Collect(*image, nullptr, colors);
        std::optional<TIEQuantizer> quantizer;
        if (exact) {
            for (int i = 0; i < exact->Count(); ++i) palette[i] = exact->Entries()[size_t(i)].color;
        } else {
            quantizer.emplace(*image, colors, std::span<TRGB>(palette, size_t(colors)));
        }
        // All 2^bits entries are stored, unused ones black, matching the colour count in the
        // header.
        params.ColorMap.assign(palette, palette + colors);
        params.ColorMapCount = colors;
        WritePalette(stream, params.ColorMap, core);
        dataStart = stream.Position();
        std::vector<TRGB> rgb(static_cast<size_t>(w));
        std::vector<uint8_t> indices(static_cast<size_t>(w));
        std::vector<int32_t> found(static_cast<size_t>(w));
        const bool rle = compression != kBiRgb;
        std::vector<uint8_t> encoded;
        for (int done = 0; done < h; ++done) {
            if (!rowStart(done)) break;
            // Bitmap rows go out from the bottom: done 0 writes row h - 1.
            const int y = h - 1 - done;
            if (exact) {
                exact->IndexRow(*image, nullptr, y, indices.data());
            } else if (image->PixelFormat() == ie8p) {
                std::memcpy(indices.data(), image->RowPointer(y), size_t(w));
            } else {
                RowToRGB(*image, y, rgb.data());
                quantizer->ColorIndexRow(rgb.data(), w, found.data());
                for (int x = 0; x < w; ++x) {
                    int index = found[size_t(x)];
                    // An index the quantizer leaves outside the palette is replaced by the nearest
                    // palette colour.
                    if (index < 0 || index >= colors)
                        index = NearestIndex(palette, colors, rgb[size_t(x)]);
                    indices[size_t(x)] = uint8_t(index);
                }
            }
            if (rle) {
                encoded.clear();
                // Each row is encoded on its own; the end-of-bitmap escape follows the last row.
                EncodeBmpRleRow(indices.data(), w, bits == 4, encoded);
                stream.WriteBuffer(encoded.data(), encoded.size());
            } else if (bits == 8) {
                WritePadded(stream, indices.data(), size_t(w), size_t(rowLen));
            } else {
                std::fill(out.begin(), out.end(), 0);
                // Even x takes the high nibble: indices 3 and 10 pack into 0x3A.
                for (int x = 0; x < w; ++x)
                    out[size_t(x / 2)] |=
                        uint8_t((x & 1) ? indices[size_t(x)] : indices[size_t(x)] << 4);
                stream.WriteBuffer(out.data(), out.size());
            }
        }
        // An aborted write gets no end-of-bitmap escape.
        if (rle && !progress.Aborted()) {
            static constexpr uint8_t kEndOfBitmap[2] = {0, 1};
            stream.WriteBuffer(kEndOfBitmap, 2);
        }
    } else if (bits == 1) {
        TRGB dark, light;
        // BilevelForWriting returns the image to write, either bitmap or a converted copy in work,
        // and its two colours, which become palette entries 0 and 1.
        TIEBitmap* image = &BilevelForWriting(bitmap, work, dark, light);
        params.ColorMap = {dark, light};
        params.ColorMapCount = 2;
        WritePalette(stream, params.ColorMap, core);
        dataStart = stream.Position();
        // Only the bytes that hold pixels: the bitmap's own row padding was never written.
        const size_t copy = std::min<size_t>(size_t(w + 7) / 8, size_t(rowLen));
        for (int done = 0; done < h; ++done) {
            if (!rowStart(done)) break;
            std::fill(out.begin(), out.end(), 0);
            // For the masking below: w 10 leaves 2 bits in byte 1, and 0xFF00 >> 2 = 0x3FC0
            // truncates to 0xC0, clearing that byte's low 6 bits.
            std::memcpy(out.data(), image->RowPointer(h - 1 - done), copy);
            // Bits beyond the width stay clear.
            if (w % 8) out[size_t(w / 8)] &= uint8_t(0xFF00 >> (w % 8));
            stream.WriteBuffer(out.data(), out.size());
        }
    } else {
        dataStart = stream.Position();
        std::vector<TRGB> rgb(static_cast<size_t>(w));
        // Alpha is written only at 32 bits with BmpAlphaChannel set; otherwise every fourth byte
        // is 255.
        const bool storeAlpha = bits == 32 && params.BmpAlphaChannel;
        for (int done = 0; done < h; ++done) {
            if (!rowStart(done)) break;
            const int y = h - 1 - done;
            RowToRGB(bitmap, y, rgb.data());
            if (bits == 24) {
                // TRGB rows go out as they are, 3 bytes a pixel, padded to rowLen.
                WritePadded(stream, reinterpret_cast<const uint8_t*>(rgb.data()), size_t(w) * 3,
                            size_t(rowLen));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                uint8_t* p = out.data() + size_t(x) * 4;
                p[0] = rgb[size_t(x)].b;
                p[1] = rgb[size_t(x)].g;
                p[2] = rgb[size_t(x)].r;
                p[3] = storeAlpha ? alpha.At(x, y) : 255;
            }
            stream.WriteBuffer(out.data(), out.size());
        }
    }
    // An aborted write returns before the patching, so the sizes, offset and depth in the headers
    // stay zero.
    if (progress.Aborted()) return;

    // Patch sizes, offset and depth in place.
    const int64_t end = stream.Position();
    stream.SetPosition(start + 2);
    stream.WriteU32LE(uint32_t(end - start));
    stream.SetPosition(start + 10);
    stream.WriteU32LE(uint32_t(dataStart - start));
    // Depth sits at byte 10 of the core header and at byte 14 of the others.
    stream.SetPosition(start + kFileHeaderSize + (core ? 10 : 14));
    stream.WriteU16LE(uint16_t(bits));
    if (!core) {
        stream.SetPosition(start + kFileHeaderSize + 20);
        // The info header's image size is the byte count of the pixel data alone, palette
        // excluded.
        stream.WriteU32LE(uint32_t(end - dataStart));
    }
    // The stream is left at the end of the written file.
    stream.SetPosition(end);
}

void BmpWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    BmpWriteStream(stream, bitmap, params, progress, mask);
}

} // namespace vardelo
