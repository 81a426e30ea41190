// Nearest-neighbour stretch: the path every converted file takes, so the column map is built
// once and each pixel size gets its own copy loop, chosen before the row loop starts.
#include <cstring>
#include <vector>

#include "imaging/proc/nearest_map.h"
#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {
namespace {

// Copies one target row from one source row through the column map. Each copier owns the
// map in the form its loop wants (byte offsets, or byte index and bit shift).
struct TCopy1 {
    const int32_t* map;
    int count;
    void operator()(const uint8_t* s, uint8_t* d) const {
        for (int j = 0; j < count; ++j) d[j] = s[map[j]];
    }
};

struct TCopy2 {
    const int32_t* map;
    int count;
    void operator()(const uint8_t* s, uint8_t* d) const {
        for (int j = 0; j < count; ++j) std::memcpy(d + 2 * j, s + map[j], 2);
    }
};

// Three-byte pixels move as one four-byte load and store; the extra byte lands where the
// next pixel goes and is overwritten. Only the tail, where the fourth byte would leave the
// row, is copied three bytes at a time.
struct TCopy3 {
    const int32_t* map;
    int count;
    int wide; // leading pixels for which the four-byte move stays inside both rows
    void operator()(const uint8_t* s, uint8_t* d) const {
        int j = 0;
        for (; j < wide; ++j) {
            uint32_t v;
            std::memcpy(&v, s + map[j], 4);
            std::memcpy(d + 3 * j, &v, 4);
        }
        for (; j < count; ++j) std::memcpy(d + 3 * j, s + map[j], 3);
    }
};

struct TCopy4 {
    const int32_t* map;
    int count;
    void operator()(const uint8_t* s, uint8_t* d) const {
        for (int j = 0; j < count; ++j) std::memcpy(d + 4 * j, s + map[j], 4);
    }
};

struct TCopy6 {
    const int32_t* map;
    int count;
    void operator()(const uint8_t* s, uint8_t* d) const {
        for (int j = 0; j < count; ++j) std::memcpy(d + 6 * j, s + map[j], 6);
    }
};

// Bits are gathered eight at a time into whole target bytes; the bits of the last byte that
// lie beyond the image width keep what they held.
struct TCopyBits {
    const int32_t* byteOf;
    const uint8_t* shiftOf;
    int count;
    void operator()(const uint8_t* s, uint8_t* d) const {
        const int whole = count >> 3;
        int j = 0;
        for (int k = 0; k < whole; ++k) {
            unsigned acc = 0;
            for (int b = 0; b < 8; ++b, ++j) acc = (acc << 1) | ((s[byteOf[j]] >> shiftOf[j]) & 1u);
            d[k] = uint8_t(acc);
        }
        const int rest = count & 7;
        if (rest) {
            unsigned acc = 0;
            for (int b = 0; b < rest; ++b, ++j)
                acc = (acc << 1) | ((s[byteOf[j]] >> shiftOf[j]) & 1u);
            acc <<= 8 - rest;
            const unsigned keep = 0xFFu >> rest;
            d[whole] = uint8_t((d[whole] & keep) | acc);
        }
    }
};

// Copies the pixels of a row that another target row already holds (same source row),
// leaving padding bits of a 1-bit row alone.
void CopyUsedBytes(const uint8_t* from, uint8_t* to, int width, int bitsPerPixel) {
    const int64_t bits = int64_t(width) * bitsPerPixel;
    const size_t whole = size_t(bits >> 3);
    std::memcpy(to, from, whole);
    const int rest = int(bits & 7);
    if (rest) {
        const unsigned keep = 0xFFu >> rest;
        to[whole] = uint8_t((to[whole] & keep) | (from[whole] & ~keep));
    }
}

template <class TCopier>
void StretchRows(TIEBitmap& source, TIEBitmap& target, const TCopier& copy, bool sameColumns,
                 const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    const int bpp = source.BitsPerPixel();
    const double ry = IENearestStep(sh, dh);
    const double percentPerRow = 100.0 / (dh + 0.5);
    // Rows handed out by a file-backed store die at the next request, so a repeated source
    // row can only be served from the previous target row when the target lives in memory.
    const bool reuseRows = target.Location() != ieTempFile;

    TRowAccessScope read(source, iebaRead);
    TRowAccessScope write(target, iebaWrite);
    const uint8_t* previous = nullptr;
    int previousY = -1;
    for (int i = 0; i < dh; ++i) {
        const int sy = IENearestSource(ry, i, sh);
        uint8_t* d = target.RowPointer(i);
        if (reuseRows && sy == previousY) {
            CopyUsedBytes(previous, d, dw, bpp);
        } else {
            const uint8_t* s = source.RowPointer(sy);
            if (sameColumns)
                CopyUsedBytes(s, d, sw, bpp);
            else
                copy(s, d);
        }
        previous = d;
        previousY = sy;
        if (progress.Active()) progress.Report(int(i * percentPerRow));
    }
    write.Finish();
}

} // namespace

void StretchNearest(TIEBitmap& source, TIEBitmap& target, const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;

    const int bpp = source.BitsPerPixel();
    const double rx = IENearestStep(sw, dw);
    std::vector<int32_t> column(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j) column[size_t(j)] = IENearestSource(rx, j, sw);
    const bool sameColumns = sw == dw;

    if (source.PixelFormat() == ie8p)
        for (int i = 0; i < source.PaletteLength(); ++i)
            target.SetPaletteColor(i, source.GetPaletteColor(i));

    if (bpp == 1) {
        std::vector<uint8_t> shift(static_cast<size_t>(dw));
        for (int j = 0; j < dw; ++j) {
            shift[size_t(j)] = uint8_t(7 - (column[size_t(j)] & 7));
            column[size_t(j)] >>= 3;
        }
        StretchRows(source, target, TCopyBits{column.data(), shift.data(), dw}, sameColumns,
                    progress);
        return;
    }

    const int bytes = bpp / 8;
    for (int32_t& c : column) c *= bytes;
    switch (bytes) {
    case 1:
        StretchRows(source, target, TCopy1{column.data(), dw}, sameColumns, progress);
        break;
    case 2:
        StretchRows(source, target, TCopy2{column.data(), dw}, sameColumns, progress);
        break;
    case 3: {
        const int64_t sourceRow = source.RowLength(), targetRow = target.RowLength();
        int wide = 0;
        while (wide < dw - 1 && column[size_t(wide)] + 4 <= sourceRow &&
               int64_t(wide) * 3 + 4 <= targetRow)
            ++wide;
        StretchRows(source, target, TCopy3{column.data(), dw, wide}, sameColumns, progress);
        break;
    }
    case 4:
        StretchRows(source, target, TCopy4{column.data(), dw}, sameColumns, progress);
        break;
    case 6:
        StretchRows(source, target, TCopy6{column.data(), dw}, sameColumns, progress);
        break;
    default:
        break;
    }
}

} // namespace vardelo::resample_detail
