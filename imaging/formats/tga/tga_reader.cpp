// The TGA reader: image types 1, 2, 3 and their run-length forms 9, 10, 11; pixel depths 1, 4,
// 8, 15, 16, 24 and 32; colour maps of 15/16, 24 and 32-bit entries from any first index; both
// row orders and right-to-left rows; the image ID and the extension area.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tga/tga_layout.h"

namespace vardelo {

namespace {

// Bytes the source asks the stream for at a time. The buffer may read past the TGA data, so
// Consumed, not the stream position, tells how far the reader got.
constexpr size_t kReadAhead = 8192;

// The stream through a read-ahead buffer. A request the stream cannot fill reports false; the
// bytes it did deliver are in place and nothing beyond them is handed out.
class TTgaSource {
public:
    explicit TTgaSource(TStream& stream) : stream_(stream), buffer_(kReadAhead) {}
    bool Read(uint8_t* out, size_t count) {
        while (count > 0) {
            // A drained buffer is refilled; a refill of zero bytes ends the request with false,
            // leaving what was already copied in out.
            if (pos_ == fill_) {
                fill_ = stream_.Read(buffer_.data(), buffer_.size());
                pos_ = 0;
                if (fill_ == 0) return false;
            }
            const size_t take = std::min(count, fill_ - pos_);
            std::memcpy(out, buffer_.data() + pos_, take);
            pos_ += take;
            consumed_ += int64_t(take);
            out += take;
            count -= take;
        }
        return true;
    }
    // Skipping reads through a 256-byte scratch buffer instead of seeking, so skipped bytes count
    // in Consumed, and a short stream reports false the same way.
    bool Skip(int64_t count) {
        uint8_t scratch[256];
        while (count > 0) {
            const size_t take = size_t(std::min<int64_t>(count, sizeof scratch));
            if (!Read(scratch, take)) return false;
            count -= int64_t(take);
        }
        return true;
    }
    // Bytes handed out so far.
    int64_t Consumed() const { return consumed_; }

private:
    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0, pos_ = 0;
    int64_t consumed_ = 0;
};

struct THeader {
    int idLength, colorMapType, imageType, firstIndex, mapLength, mapEntryBits;
    int xOrigin, yOrigin, width, height, depth, descriptor;
};

// Offsets: ID length 0, map type 1, image type 2, first index 3, map length 5, entry bits 7,
// origin 8 and 10, width 12, height 14, depth 16, descriptor 17; 16-bit fields are little-endian.
THeader ParseHeader(const uint8_t* h) {
    return THeader{h[0],
                   h[1],
                   h[2],
                   GetU16LE(h + 3),
                   GetU16LE(h + 5),
                   h[7],
                   GetU16LE(h + 8),
                   GetU16LE(h + 10),
                   GetU16LE(h + 12),
                   GetU16LE(h + 14),
                   h[16],
                   h[17]};
}

bool KnownType(int t) {
    return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11;
}
bool KnownDepth(int d) {
    return d == 1 || d == 4 || d == 8 || d == 15 || d == 16 || d == 24 || d == 32;
}

// Five bits per field, with the low five going to TRGB's first field; each is shifted left three,
// so 31 becomes 248, and bit 15 is ignored.
TRGB From555(unsigned v) {
    return TRGB{uint8_t((v & 31) << 3), uint8_t(((v >> 5) & 31) << 3),
                uint8_t(((v >> 10) & 31) << 3)};
}

// Run-length packets may run on from one row into the next.
struct TRunState {
    // Units still owed by the current packet. A packet that outlasts a row carries them into the
    // next DecodeRow call.
    int left = 0;
    bool run = false;
    uint8_t value[4] = {};
};

// Fills `raw` with `units` units of `unitBytes` bytes; false when the data ends first.
bool DecodeRow(TTgaSource& source, bool rle, TRunState& state, uint8_t* raw, int units,
               int unitBytes) {
    const size_t ub = size_t(unitBytes);
    if (!rle) return source.Read(raw, size_t(units) * ub);
    int done = 0;
    while (done < units) {
        if (state.left == 0) {
            uint8_t h = 0;
            if (!source.Read(&h, 1)) return false;
            // The low seven header bits give the count minus one: 0x85 is a run of six copies of
            // one value, and 0x05 is six literal units.
            state.left = (h & 0x7F) + 1;
            state.run = (h & 0x80) != 0;
            if (state.run && !source.Read(state.value, ub)) return false;
        }
        // A packet that ends past the row gives only what the row needs; the rest stays in state
        // for the next row.
        const int take = std::min(state.left, units - done);
        if (state.run) {
            for (int k = 0; k < take; ++k)
                std::memcpy(raw + size_t(done + k) * ub, state.value, ub);
        } else if (!source.Read(raw + size_t(done) * ub, size_t(take) * ub)) {
            return false;
        }
        done += take;
        state.left -= take;
    }
    return true;
}

// Reverses the first width bits of a 1-bit row in place, working from a copy and clearing the
// padding bits: with width 3, bits abc become cba.
void MirrorBits(uint8_t* row, int width) {
    std::vector<uint8_t> copy(row, row + (width + 7) / 8);
    std::fill(row, row + copy.size(), uint8_t(0));
    for (int x = 0; x < width; ++x) {
        const int from = width - 1 - x;
        if ((copy[size_t(from >> 3)] >> (7 - (from & 7))) & 1)
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

} // namespace

void ReadTga(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask* maskOut) {
    const int64_t start = stream.Position();
    // Runs before the buffered source reads anything. It puts the position back itself, and it
    // resets the extension fields even when the header below turns out truncated.
    ReadTgaExtension(stream, start, params);
    TTgaSource source(stream);
    uint8_t raw[kTgaHeaderSize];
    if (!source.Read(raw, sizeof raw)) {
        progress.Abort("truncated TGA header");
        return;
    }
    const THeader h = ParseHeader(raw);
    params.TgaXPos = h.xOrigin;
    params.TgaYPos = h.yOrigin;
    if (!KnownType(h.imageType) || !KnownDepth(h.depth)) {
        progress.Abort("unsupported TGA image type " + std::to_string(h.imageType) + " or depth " +
                       std::to_string(h.depth));
        return;
    }
    if (h.width == 0 || h.height == 0) {
        progress.Abort("TGA image without pixels");
        return;
    }
    // The ID length is one byte, so at most 255 bytes are read here, between the header and the
    // colour map.
    std::string id(size_t(h.idLength), '\0');
    if (!source.Read(reinterpret_cast<uint8_t*>(id.data()), id.size())) {
        progress.Abort("truncated TGA image ID");
        return;
    }
    params.TgaDescriptor = std::move(id);

    // Indices the colour map leaves out show a colour cube.
    std::array<TRGB, 256> palette;
    std::array<uint8_t, 256> paletteAlpha;
    paletteAlpha.fill(255);
    // Index bits 7-5 step the first field by 32 from 28, bits 4-2 the second, and bits 1-0 the
    // third by 64 from 60: index 0 gives 28, 28, 60 and 255 gives 252, 252, 252.
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = MakeRGB(uint8_t(32 * (i >> 5) + 28), uint8_t(32 * ((i >> 2) & 7) + 28),
                                     uint8_t(64 * (i & 3) + 60));
    bool paletteAlphaUsed = false;
    if (h.colorMapType == 1) {
        const int entryBytes = (h.mapEntryBits + 7) / 8;
        const bool readable = h.mapEntryBits == 15 || h.mapEntryBits == 16 ||
                              h.mapEntryBits == 24 || h.mapEntryBits == 32;
        if (!readable) {
            // Entries of another size are passed over whole, so that the pixels are read from
            // where they start.
            if (!source.Skip(int64_t(h.mapLength) * entryBytes)) {
                progress.Abort("truncated TGA colour map");
                return;
            }
        } else {
            uint8_t e[4] = {};
            for (int i = 0; i < h.mapLength; ++i) {
                if (!source.Read(e, size_t(entryBytes))) {
                    progress.Abort("truncated TGA colour map");
                    return;
                }
                // Entries past the 256 an index can reach are read past and dropped.
                const int slot = h.firstIndex + i;
                // With first index 200 and 100 entries, the entries for slots 256 to 299 are
                // dropped.
                if (slot >= 256) continue;
                if (entryBytes == 2) {
                    palette[size_t(slot)] = From555(GetU16LE(e));
                } else {
                    palette[size_t(slot)] = TRGB{e[0], e[1], e[2]};
                    if (entryBytes == 4) {
                        // Only 32-bit entries carry alpha; having any turns on per-pixel alpha for
                        // indexed pixels.
                        paletteAlpha[size_t(slot)] = e[3];
                        paletteAlphaUsed = true;
                    }
                }
            }
        }
        // The record gets palette slots counted from 0, up to the map length capped at 256,
        // whatever the first index.
        params.ColorMapCount = std::min(h.mapLength, 256);
        params.ColorMap.assign(palette.begin(), palette.begin() + params.ColorMapCount);
        params.TgaGrayLevel = false;
    } else {
        params.ColorMap.clear();
        params.ColorMapCount = 0;
        // Without a colour map, 8-bit pixels are a grey ramp and 1-bit ones black and white; 4-bit
        // pixels keep the colour cube.
        if (h.depth == 8) {
            for (int i = 0; i < 256; ++i) palette[size_t(i)] = MakeRGB(i, i, i);
            params.TgaGrayLevel = true;
        } else if (h.depth == 1) {
            palette[0] = MakeRGB(0, 0, 0);
            palette[1] = MakeRGB(255, 255, 255);
        }
    }

    const bool rle = h.imageType >= 9;
    params.TgaCompressed = rle;
    params.Width = h.width;
    params.Height = h.height;
    switch (h.depth) {
    case 1:
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        break;
    case 4:
        params.BitsPerSample = 4;
        params.SamplesPerPixel = 1;
        break;
    case 8:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 1;
        break;
    case 15:
    case 16:
        params.BitsPerSample = 5;
        params.SamplesPerPixel = 3;
        break;
    case 24:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        break;
    default:
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 4;
    }
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    // With paramsOnly the record is complete here, before any size check or allocation.
    if (paramsOnly) return;

    const int w = h.width, ht = h.height;
    // 1- and 4-bit rows, plain or packed, count whole bytes; the others count pixels.
    const bool byteUnits = h.depth == 1 || h.depth == 4;
    // For width 10 this gives 2 one-byte units at 1 bit and 5 at 4 bits, or 10 units of 2, 3 or 4
    // bytes at 15/16, 24 or 32 bits.
    const int unitBytes = byteUnits ? 1 : (h.depth + 7) / 8;
    const int units = h.depth == 1 ? (w + 7) / 8 : h.depth == 4 ? (w + 1) / 2 : w;
    if (!IECheckImageSize(w, ht, "TGA", progress)) return;
    // A packet of one header byte and one value stands for at most 128 units.
    const double unitsPerByte = rle ? 128.0 / (1 + unitBytes) : 1.0 / unitBytes;
    // Turns units into pixels: plain 1-bit rows of width 10 have 2 units, so 1 × 10 / 2 = 5 pixels
    // per byte.
    const double pixelsPerByte = unitsPerByte * double(w) / double(units);
    // What remains after the header, ID and colour map. It is taken from Consumed because the
    // source may hold read-ahead bytes past that point.
    const int64_t dataBytes = stream.Size() - start - source.Consumed();
    if (!IECheckDataHolds(w, ht, dataBytes, pixelsPerByte, "TGA", progress, w)) return;

    // Only 1-bit images stay 1-bit, and every other depth becomes ie24RGB. The zero fill leaves
    // rows that are never reached at zero.
    bitmap.Reallocate(w, ht, h.depth == 1 ? ie1g : ie24RGB);
    bitmap.FillAll(0);
    // Alpha comes from 32-bit pixels, or from the 32-bit entries of a colour map used by indexed
    // pixels.
    const bool collectAlpha =
        h.depth == 32 || (h.colorMapType == 1 && h.mapEntryBits == 32 && h.depth <= 8);
    TIEMask mask;
    if (collectAlpha) {
        mask.Allocate(w, ht, 8);
        // Opaque by default, so rows left unread after short data stay opaque.
        std::fill(mask.bits.begin(), mask.bits.end(), uint8_t(255));
    }
    std::vector<uint8_t> rowData(size_t(units) * size_t(unitBytes));
    std::vector<TRGB> rgb(static_cast<size_t>(w));
    std::vector<uint8_t> alphaRow(size_t(w), 255);
    TRunState state;
    const bool topDown = (h.descriptor & kTgaTopDown) != 0;
    const bool mirrored = (h.descriptor & kTgaRightToLeft) != 0;
    bool shortData = false, anyAlpha = false;
    int lowestIndex = 255, highestIndex = 0; // of the pixels read, against the colour map
    for (int i = 0; i < ht && !shortData; ++i) {
        // Cleared first so that a row cut short has zeros past the bytes that arrived; that row is
        // still stored.
        std::fill(rowData.begin(), rowData.end(), uint8_t(0));
        shortData = !DecodeRow(source, rle, state, rowData.data(), units, unitBytes);
        // Without the top-down bit the first row read is the bottom one: with height 100, row i =
        // 0 goes to y = 99.
        const int y = topDown ? i : ht - 1 - i;
        uint8_t* out = bitmap.RowPointer(y);
        if (h.depth == 1) {
            std::memcpy(out, rowData.data(), rowData.size());
            if (mirrored) MirrorBits(out, w);
        } else {
            const uint8_t* p = rowData.data();
            for (int x = 0; x < w; ++x) {
                switch (h.depth) {
                case 4:
                case 8: {
                    // At 4 bits the high nibble comes first: x = 3 reads the low nibble of byte 1.
                    const int index = h.depth == 8 ? p[x]
                                      : (x & 1)    ? p[x >> 1] & 15
                                                   : p[x >> 1] >> 4;
                    rgb[size_t(x)] = palette[size_t(index)];
                    // The range of indices seen is kept for the colour-map check after the loop.
                    lowestIndex = std::min(lowestIndex, index);
                    highestIndex = std::max(highestIndex, index);
                    if (paletteAlphaUsed) alphaRow[size_t(x)] = paletteAlpha[size_t(index)];
                    break;
                }
                case 15:
                case 16:
                    rgb[size_t(x)] = From555(GetU16LE(p + 2 * x));
                    break;
                case 24:
                    rgb[size_t(x)] = TRGB{p[3 * x], p[3 * x + 1], p[3 * x + 2]};
                    break;
                default:
                    rgb[size_t(x)] = TRGB{p[4 * x], p[4 * x + 1], p[4 * x + 2]};
                    alphaRow[size_t(x)] = p[4 * x + 3];
                }
            }
            if (mirrored) {
                std::reverse(rgb.begin(), rgb.end());
                std::reverse(alphaRow.begin(), alphaRow.end());
            }
            std::memcpy(out, rgb.data(), size_t(w) * 3);
        }
        if (collectAlpha) {
            std::memcpy(mask.ScanLine(y), alphaRow.data(), size_t(w));
            anyAlpha = anyAlpha || std::any_of(alphaRow.begin(), alphaRow.end(),
                                               [](uint8_t v) { return v != 0; });
        }
        ReportPercent(progress, int(int64_t(i + 1) * 100 / ht));
        // An abort already set on progress stops decoding; the rows after it stay zero, and the
        // mask stays opaque there.
        if (progress.Aborted()) break;
    }
    bitmap.FlushRows();
    // Files whose alpha bytes are all zero mean no transparency at all.
    if (collectAlpha && anyAlpha) {
        FinishMask(mask);
        if (maskOut)
            *maskOut = std::move(mask);
        else
            MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
    }
    // The abort comes after the mask is handed over, so a short file keeps the transparency of the
    // rows it had.
    if (shortData) progress.Abort("TGA pixel data ends too soon");
    // Indices the file's colour map does not cover show the default colours: made up.
    const int mapEnd = h.firstIndex + h.mapLength;
    // Only types 1 and 9 with a colour map are checked, and only once some indexed pixel was read:
    // first index 16 with 32 entries covers 16 to 47, so a pixel of index 5 draws the warning.
    if ((h.imageType == 1 || h.imageType == 9) && h.colorMapType == 1 &&
        lowestIndex <= highestIndex && (lowestIndex < h.firstIndex || highestIndex >= mapEnd) &&
        !progress.Aborted())
        progress.Warn("TGA pixels use colours " + std::to_string(lowestIndex) + " to " +
                      std::to_string(highestIndex) + " but the colour map holds " +
                      std::to_string(h.firstIndex) + " to " + std::to_string(mapEnd - 1));
}

} // namespace vardelo
