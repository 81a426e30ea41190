// The icon and cursor readers: the directory, then one image in bitmap form (1, 4, 8, 24 or
// 32 bits with its AND rows) or in PNG form.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/common/missing_data.h"
#include "imaging/formats/ico/ico.h"
#include "imaging/formats/png/png.h"

namespace vardelo {

namespace {

// Byte sizes of the directory header, of each directory entry and of the 40-byte bitmap
// information header.
constexpr int kDirectoryHeader = 6, kEntrySize = 16, kInfoHeader = 40;

// One decoded directory entry; in a cursor the planes and bitCount fields hold the hotspot
// instead.
struct TEntry {
    int width, height, colorCount, planes, bitCount;
    uint32_t size, offset;
};

// Entry layout: width, height and colour count bytes, a reserved byte that is skipped, planes and
// bit count as 16-bit values, then the data size and the data offset from the directory start.
TEntry ParseEntry(const uint8_t* e) {
    return TEntry{
        e[0], e[1], e[2], GetU16LE(e + 4), GetU16LE(e + 6), GetU32LE(e + 8), GetU32LE(e + 12)};
}

// Smallest k with 2^k >= count; 0 for no count.
int BitsForColors(int count) {
    // For example, 16 colours give 4, 17 give 5 and 255 give 8.
    int k = 0;
    while (count > 0 && (1 << k) < count) ++k;
    return k;
}

// Converts pixels per metre to dots per inch: 3780 / 100 * 2.54 = 96.01, rounded to 96. Zero or
// negative values fall back to the default.
int DpiOf(int32_t pelsPerMeter) {
    if (pelsPerMeter < 1) return IEDefaultDpi();
    return int(std::lround(pelsPerMeter / 100.0 * 2.54));
}

// Most significant bit first: x = 9 reads (row[1] >> 6) & 1.
bool BitOf(const uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The sizes and depths of the first entries, as the writer takes them back.
void ListSizes(const std::vector<TEntry>& entries, TIOParamsVals& params) {
    // Clears every slot first, so slots past the directory's count read as empty, which ends the
    // writer's list.
    params.IcoSizes.fill(TIEIconSize{});
    params.IcoBitCounts.fill(0);
    const size_t n = std::min<size_t>(entries.size(), kIconImageSlots);
    for (size_t i = 0; i < n; ++i) {
        const TEntry& e = entries[i];
        // A zero byte in the entry stands for 256.
        params.IcoSizes[i] = TIEIconSize{e.width ? e.width : 256, e.height ? e.height : 256};
        // The depth is taken from the bit count, else from the colour count, else assumed to be
        // 24.
        params.IcoBitCounts[i] = e.bitCount     ? e.bitCount
                                 : e.colorCount ? BitsForColors(e.colorCount)
                                                : 24;
    }
}

void ReadIconImage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress, bool preview, TIEMask* maskOut, bool cursor) {
    // Entry offsets are relative to this point, not to the start of the stream.
    const int64_t start = stream.Position();
    uint8_t head[kDirectoryHeader];
    if (stream.Read(head, sizeof head) != sizeof head) {
        progress.Abort("truncated icon directory");
        return;
    }
    // An .ico file that begins with a BMP signature is rewound and handed whole to the BMP reader.
    if (!cursor && head[0] == 'B' && head[1] == 'M') {
        stream.SetPosition(start);
        BmpReadStream(stream, bitmap, stream.Size() - start, true, preview, maskOut, progress,
                      params);
        return;
    }
    // Entries beyond the end of the file are not there to read.
    const int64_t fits = (stream.Size() - start - kDirectoryHeader) / kEntrySize;
    // For example, 100 bytes after the start with 10 entries claimed gives fits = (100 - 6) / 16 =
    // 5, so only 5 entries are read. The max with 0 covers files shorter than the header.
    const int count = int(std::min<int64_t>(GetU16LE(head + 4), std::max<int64_t>(fits, 0)));
    std::vector<uint8_t> raw(size_t(count) * kEntrySize);
    stream.ReadBuffer(raw.data(), raw.size());
    std::vector<TEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(ParseEntry(raw.data() + i * kEntrySize));
    // The sizes are listed before the index is checked, so they are reported even when the
    // requested image does not exist.
    ListSizes(entries, params);

    const int index = params.ImageIndex();
    if (index < 0 || index >= count) {
        progress.Abort("the file holds no image " + std::to_string(index) + " (" +
                       std::to_string(count) + " in its directory)");
        return;
    }
    const TEntry& entry = entries[size_t(index)];
    // Cursor entries hold the hotspot where icons hold planes and bit count.
    if (cursor) {
        params.CurHotSpotX = entry.planes;
        params.CurHotSpotY = entry.bitCount;
    }
    const int64_t dataAt = start + int64_t(entry.offset);
    // An offset below 6 would point into the header itself.
    if (entry.offset < uint32_t(kDirectoryHeader) || dataAt >= stream.Size()) {
        progress.Abort("icon image " + std::to_string(index) + " lies outside the file");
        return;
    }
    stream.SetPosition(dataAt);
    // sig starts zeroed, so a short peek cannot match the PNG signature.
    uint8_t sig[8] = {};
    PeekBytes(stream, sig, sizeof sig);
    if (std::memcmp(sig, "\x89PNG\r\n\x1A\n", 8) == 0) {
        // Images of 256 pixels and more are stored this way today.
        ReadPng(stream, bitmap, params, progress, preview, maskOut);
        return;
    }

    uint8_t h[kInfoHeader];
    if (stream.Read(h, sizeof h) != sizeof h || GetU32LE(h) < kInfoHeader) {
        progress.Abort("icon image " + std::to_string(index) + " has no bitmap header");
        return;
    }
    // Skips what a longer header holds beyond 40 bytes, so the palette read starts right after the
    // header.
    stream.Seek(int64_t(GetU32LE(h)) - kInfoHeader, TSeekOrigin::Current);
    const int32_t headerWidth = int32_t(GetU32LE(h + 4));
    // The stored height covers the colour rows and the AND rows together, so it is halved.
    const int32_t headerHeight = int32_t(GetU32LE(h + 8)) / 2;
    const int headerBits = GetU16LE(h + 14);
    const uint32_t compression = GetU32LE(h + 16);
    const uint32_t colorsUsed = GetU32LE(h + 32);
    params.SetDpiX(DpiOf(int32_t(GetU32LE(h + 24))));
    params.SetDpiY(DpiOf(int32_t(GetU32LE(h + 28))));

    // A cursor's entry bit count is its hotspot Y, so only the header's depth counts. Icons fall
    // back to the entry's bit count and then to its colour count.
    int bits = cursor ? headerBits : (headerBits ? headerBits : entry.bitCount);
    if (bits == 0) bits = BitsForColors(entry.colorCount);
    if (bits == 0) {
        progress.Abort("icon image without a bit depth");
        return;
    }
    // 32 bits become four 8-bit samples, other depths above 8 become three, and smaller depths
    // stay indexed.
    if (bits == 32) {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 4;
    } else if (bits > 8) {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
    } else {
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
    }

    int64_t width = entry.width ? entry.width : headerWidth;
    int64_t height = entry.height ? entry.height : headerHeight;
    // The bitmap's own header wins over a directory entry that disagrees with it.
    if (entry.width != 0 && entry.width != headerWidth && headerWidth > 0 && headerHeight > 0 &&
        headerWidth < 2048 && headerHeight < 2048) {
        width = headerWidth;
        height = headerHeight;
    }

    // The palette: as many entries as the header or the directory names, else 2^bits.
    std::array<TRGB, 256> palette{};
    if (bits <= 8) {
        // For example, 4 bits give 16 entries; a cursor whose colour count is 255 reads 256;
        // colorsUsed 2 at 4 bits reads 2.
        int entriesToRead = 1 << bits;
        if (cursor && entry.colorCount)
            entriesToRead = entry.colorCount == 255 ? 256 : entry.colorCount;
        else if (colorsUsed > 0 && colorsUsed < uint32_t(entriesToRead))
            entriesToRead = int(colorsUsed);
        params.ColorMap.clear();
        for (int i = 0; i < entriesToRead; ++i) {
            uint8_t e[4];
            if (stream.Read(e, 4) != 4) {
                progress.Abort("truncated icon palette");
                return;
            }
            // Entries beyond what an index reaches are read past.
            if (i < 256) {
                // Indices are at most 255, so any palette slot past entriesToRead stays zero,
                // which shows as black.
                palette[size_t(i)] = TRGB{e[0], e[1], e[2]};
                params.ColorMap.push_back(palette[size_t(i)]);
            }
        }
        params.ColorMapCount = int(params.ColorMap.size());
    }
    // The size is set before the preview return, so previews still report it.
    params.Width = int(std::clamp<int64_t>(width, 0, INT32_MAX));
    params.Height = int(std::clamp<int64_t>(height, 0, INT32_MAX));
    if (preview) return;

    // Only uncompressed 1, 4, 8, 24 and 32-bit images are decoded; 16-bit images get their sample
    // layout above but stop here.
    if (compression != 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32)) {
        progress.Abort("unsupported icon image: " + std::to_string(bits) + " bits, compression " +
                       std::to_string(compression));
        return;
    }
    if (width <= 0 || height <= 0) {
        progress.Abort("icon image without pixels");
        return;
    }
    if (!IECheckImageSize(width, height, "icon", progress)) return;
    const int w = int(width), ht = int(height);
    const int64_t rowLen = IERowLength(w, bits);
    const int64_t andLen = IERowLength(w, 1);
    const int64_t colorBytes = rowLen * ht;
    const int64_t left = stream.Remaining();
    // The colour rows must be present in full; the AND rows may run short.
    if (left < colorBytes) {
        progress.Abort("icon claims " + std::to_string(w) + "x" + std::to_string(ht) +
                       " pixels but holds " + std::to_string(left) + " of the " +
                       std::to_string(colorBytes) + " bytes its rows need");
        return;
    }
    std::vector<uint8_t> colors(static_cast<size_t>(colorBytes));
    stream.ReadBuffer(colors.data(), colors.size());
    // Missing AND rows leave every pixel opaque.
    std::vector<uint8_t> andRows(static_cast<size_t>(andLen * ht), 0);
    // 24-bit images read no AND rows at all. For other depths, andPresent is true only when the
    // whole AND block remains in the stream.
    const bool andPresent = bits != 24 && stream.Remaining() >= int64_t(andRows.size());
    // Shrinks the buffer to the bytes actually read, so andRowsRead counts only complete rows. For
    // example, andLen 4 with 10 bytes read gives 2 rows, and the zero padding that follows leaves
    // the rest opaque.
    if (bits != 24) andRows.resize(stream.Read(andRows.data(), andRows.size()));
    const int64_t andRowsRead = int64_t(andRows.size()) / andLen;
    andRows.resize(static_cast<size_t>(andLen * ht), 0);
    int highestIndex = 0; // indices beyond the palette show black

    const TRGB background = cursor ? params.CurBackground : params.IcoBackground;
    bitmap.Reallocate(w, ht, bits == 1 ? ie1g : ie24RGB);
    TIEMask mask;
    mask.Allocate(w, ht, 8);
    // The mask starts fully opaque; only AND bits or alpha bytes make pixels transparent.
    std::fill(mask.bits.begin(), mask.bits.end(), uint8_t(255));
    bool alphaBytesUsed = false;
    for (int i = 0; i < ht; ++i) {
        const int y = ht - 1 - i; // rows are stored bottom-up
        const uint8_t* src = colors.data() + size_t(i) * size_t(rowLen);
        const uint8_t* andRow = andRows.data() + size_t(i) * size_t(andLen);
        uint8_t* out = bitmap.RowPointer(y);
        uint8_t* alpha = mask.ScanLine(y);
        if (bits == 1) {
            const bool whiteBackground = background == MakeRGB(255, 255, 255);
            std::memcpy(out, src, size_t((w + 7) / 8));
            for (int x = 0; x < w; ++x) {
                if (!BitOf(andRow, x)) continue;
                alpha[x] = 0;
                // A transparent 1-bit pixel shows the background where its colour bit is 0, and
                // the opposite of the background where the bit is 1.
                const bool white = BitOf(src, x) != whiteBackground;
                if (white)
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                else
                    out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
            }
        } else {
            TRGB* rgb = reinterpret_cast<TRGB*>(out);
            for (int x = 0; x < w; ++x) {
                switch (bits) {
                case 4:
                case 8: {
                    // In 4-bit rows the high nibble comes first: x = 3 reads src[1] & 15.
                    const int idx = bits == 8 ? src[x]
                                    : (x & 1) ? src[x >> 1] & 15
                                              : src[x >> 1] >> 4;
                    highestIndex = std::max(highestIndex, idx);
                    // A set AND bit makes the pixel transparent and paints it with the background
                    // colour.
                    if (BitOf(andRow, x)) {
                        rgb[x] = background;
                        alpha[x] = 0;
                    } else {
                        rgb[x] = palette[size_t(idx)];
                    }
                    break;
                }
                case 24:
                    rgb[x] = TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                    break;
                default:
                    // In 32-bit images the fourth byte becomes the alpha value.
                    rgb[x] = TRGB{src[4 * x], src[4 * x + 1], src[4 * x + 2]};
                    alpha[x] = src[4 * x + 3];
                    alphaBytesUsed = alphaBytesUsed || src[4 * x + 3] != 0;
                }
            }
        }
        ReportPercent(progress, int(int64_t(i + 1) * 100 / ht));
        if (progress.Aborted()) break;
    }
    // 32-bit images from before alpha existed leave the fourth bytes zero and say everything in
    // the AND rows; images with alpha keep its grades, which the AND rows only approximate.
    if (bits == 32 && !alphaBytesUsed) {
        for (int i = 0; i < ht; ++i) {
            uint8_t* alpha = mask.ScanLine(ht - 1 - i);
            const uint8_t* andRow = andRows.data() + size_t(i) * size_t(andLen);
            // Without a complete AND block, every pixel stays opaque.
            for (int x = 0; x < w; ++x) alpha[x] = andPresent && BitOf(andRow, x) ? 0 : 255;
        }
    }
    bitmap.FlushRows();
    // What the file leaves out is made up: the user is told.
    if (bits != 24 && !(bits == 32 && alphaBytesUsed) && andRowsRead < ht)
        progress.Warn(EndsAfter("icon AND mask", andRowsRead, ht) + "; the rest is opaque");
    if ((bits == 4 || bits == 8) && highestIndex >= params.ColorMapCount)
        progress.Warn(BeyondPalette("icon", highestIndex, params.ColorMapCount));
    FinishMask(mask);
    // A fully opaque mask is dropped for icons; cursors always hand their mask on.
    if (mask.full && !cursor) return;
    // The mask goes to the caller when it asked for one; otherwise it becomes the bitmap's alpha
    // channel.
    if (maskOut)
        *maskOut = std::move(mask);
    else
        MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
}

} // namespace

void ReadIco(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut) {
    ReadIconImage(stream, bitmap, params, progress, preview, maskOut, false);
}

void ReadCur(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut) {
    ReadIconImage(stream, bitmap, params, progress, preview, maskOut, true);
}

} // namespace vardelo
