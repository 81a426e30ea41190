// Black-and-white projections (rfProjectBW, rfProjectWB) and the gray enlargement and
// reduction of 1-bit images for rfFastLinear, rfBilinear and rfBicubic.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {
namespace {

// Pixels are packed most significant bit first: x = 10 reads bit 5 of byte 1.
inline bool Bit(const uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Marks the source columns that decide a projection: black pixels when black wins, white
// ones when white wins. A 24-bit pixel is black with all three bytes below 128 and white with
// all three above 128, so a middle gray counts as neither.
void MarkRow(const uint8_t* row, bool bits, bool whiteWins, int width, int32_t* prefix) {
    // prefix[x] counts the marked pixels among columns 0..x-1, so the count inside columns a..b is
    // prefix[b + 1] - prefix[a].
    prefix[0] = 0;
    for (int x = 0; x < width; ++x) {
        bool hit;
        if (bits) {
            // A set bit counts when white wins and a clear bit when black wins, matching the bit
            // each case writes below.
            hit = Bit(row, x) == whiteWins;
        } else {
            const uint8_t* p = row + size_t(x) * 3;
            hit = whiteWins ? (p[0] > 128 && p[1] > 128 && p[2] > 128)
                            : (p[0] < 128 && p[1] < 128 && p[2] < 128);
        }
        prefix[x + 1] = prefix[x] + (hit ? 1 : 0);
    }
}

} // namespace

void ProjectBilevel(TIEBitmap& source, TIEBitmap& target, bool whiteWins,
                    const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const bool bits = source.PixelFormat() == ie1g;

    // Block of target pixel (j, i): source columns column[j-1]..column[j] and rows
    // row[i-1]..row[i], starting at 0; neighbouring blocks share their edge.
    const double rx = double(sw) / dw, ry = double(sh) / dh;
    // With sw = 10 and dw = 4, rx = 2.5 gives column = 0, 0, 2, 5, 7, so target column 1 covers
    // source columns 0..2 and target column 2 covers columns 2..5.
    std::vector<int> column(size_t(dw) + 1, 0), rowOf(size_t(dh) + 1, 0);
    for (int j = 0; j < dw; ++j) column[size_t(j) + 1] = std::min(int(j * rx), sw - 1);
    for (int i = 0; i < dh; ++i) rowOf[size_t(i) + 1] = std::min(int(i * ry), sh - 1);

    std::vector<int32_t> prefix(size_t(sw) + 1);
    std::vector<uint8_t> hit(static_cast<size_t>(dw));
    const double percentPerRow = 100.0 / (dh + 0.5);
    const size_t rowBytes = size_t(target.RowLength());

    TRowAccessScope read(source, iebaRead);
    TRowAccessScope write(target, iebaWrite);
    for (int i = 0; i < dh; ++i) {
        // Hits are gathered over all source rows of the block before the target row is written.
        std::fill(hit.begin(), hit.end(), 0);
        for (int y = rowOf[size_t(i)]; y <= rowOf[size_t(i) + 1]; ++y) {
            MarkRow(source.RowPointer(y), bits, whiteWins, sw, prefix.data());
            // The block for target column j includes both of its edge columns, which is why the
            // upper index gets +1 in the prefix lookup.
            for (int j = 0; j < dw; ++j)
                if (prefix[size_t(column[size_t(j) + 1]) + 1] > prefix[size_t(column[size_t(j)])])
                    hit[size_t(j)] = 1;
        }
        uint8_t* d = target.RowPointer(i);
        // The row is first filled with the losing value (0x00 when white wins, 0xFF otherwise),
        // then the hit pixels are switched to the winning bit.
        std::memset(d, whiteWins ? 0x00 : 0xFF, rowBytes);
        for (int j = 0; j < dw; ++j) {
            if (!hit[size_t(j)]) continue;
            const uint8_t mask = uint8_t(0x80u >> (j & 7));
            if (whiteWins)
                d[j >> 3] |= mask;
            else
                d[j >> 3] &= uint8_t(~mask);
        }
        // Progress is reported only for 24-bit sources.
        if (!bits && progress.Active()) progress.Report(int(i * percentPerRow));
    }
    write.Finish();
}

void ResampleBitsToGray(TIEBitmap& source, TIEBitmap& target) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const double xs = double(dw) / sw, ys = double(dh) / sh;

    // At the same size the target goes back to ie1g and the bits are copied, so no gray conversion
    // happens.
    if (xs == 1 && ys == 1) {
        target.Reallocate(sw, sh, ie1g);
        CopyPixels(source, target);
        return;
    }

    TPlaneTarget out(target, 1);
    std::vector<uint8_t> line(static_cast<size_t>(dw));

    // Growth along either axis takes the interpolation path, even if the other axis shrinks.
    if (dw >= sw || dh >= sh) {
        // Linear interpolation on both axes with 17-bit fractions.
        std::vector<int32_t> x0(static_cast<size_t>(dw)), x1(static_cast<size_t>(dw)),
            fx(static_cast<size_t>(dw));
        for (int j = 0; j < dw; ++j) {
            // f is the source position: with xs = 2, j = 3 gives f = 1.5, a = 1 and a fraction of
            // 65536 (one half of 2^17).
            const double f = j / xs;
            const int a = std::min(int(f), sw - 1);
            x0[size_t(j)] = a;
            x1[size_t(j)] = std::min(a + 1, sw - 1);
            fx[size_t(j)] = int32_t((f - a) * 131072.0);
        }
        TPlaneSource in(source);
        // Horizontally interpolated source rows, the last two asked for.
        std::vector<uint8_t> cache[2] = {std::vector<uint8_t>(static_cast<size_t>(dw)),
                                         std::vector<uint8_t>(size_t(dw))};
        int held[2] = {-1, -1};
        int next = 0;
        // Keeps the two most recently interpolated source rows; next alternates which slot is
        // overwritten, so a row shared by consecutive target rows is interpolated only once.
        auto lineOf = [&](int y) -> const uint8_t* {
            for (int k = 0; k < 2; ++k)
                if (held[k] == y) return cache[k].data();
            const int k = next;
            next ^= 1;
            // TPlaneSource rows are read one byte per pixel, which is why x0 and x1 index the row
            // directly.
            const uint8_t* s = in.Row(y);
            uint8_t* d = cache[k].data();
            for (int j = 0; j < dw; ++j) {
                const int a = s[x0[size_t(j)]], b = s[x1[size_t(j)]];
                // The difference times a 17-bit fraction stays below 2^25, well within int; the
                // arithmetic shift floors a negative product.
                d[j] = uint8_t(a + (((b - a) * fx[size_t(j)]) >> 17));
            }
            held[k] = y;
            return d;
        };
        for (int i = 0; i < dh; ++i) {
            const double f = i / ys;
            const int y0 = std::min(int(f), sh - 1);
            const int fraction = int((f - y0) * 131072.0);
            const uint8_t* top = lineOf(y0);
            const uint8_t* bottom = lineOf(std::min(y0 + 1, sh - 1));
            for (int j = 0; j < dw; ++j)
                line[size_t(j)] = uint8_t(top[j] + (((bottom[j] - top[j]) * fraction) >> 17));
            out.Write(i, line.data());
        }
        out.Finish();
        return;
    }

    // Reduction on both axes: the share of white pixels in each block.
    const double fx = double(sw) / dw, fy = double(sh) / dh;
    std::vector<int32_t> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
    for (int j = 0; j < dw; ++j) {
        // The block is centred on j * fx with half a factor either side, clamped to the image:
        // with fx = 2.5, j = 1 gives columns int(1.25) = 1 to int(3.75) = 3.
        c0[size_t(j)] = std::clamp(int(j * fx - fx / 2), 0, sw - 1);
        c1[size_t(j)] = std::clamp(int(j * fx + fx / 2), 0, sw - 1);
    }
    std::vector<int32_t> prefix(size_t(sw) + 1);
    std::vector<int64_t> count(static_cast<size_t>(dw));
    TRowAccessScope read(source, iebaRead);
    for (int i = 0; i < dh; ++i) {
        const int r0 = std::clamp(int(i * fy - fy / 2), 0, sh - 1);
        // The lower edge adds int(fy) / 2 rather than fy / 2: with fy = 2.5 a block spans i * 2.5
        // - 1.25 to i * 2.5 + 1.
        const int r1 = std::clamp(int(i * fy + int(fy) / 2.0), 0, sh - 1);
        std::fill(count.begin(), count.end(), 0);
        for (int y = r0; y <= r1; ++y) {
            const uint8_t* s = source.RowPointer(y);
            prefix[0] = 0;
            // Prefix counts of set bits, used in the same way as in MarkRow.
            for (int x = 0; x < sw; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + Bit(s, x);
            for (int j = 0; j < dw; ++j)
                count[size_t(j)] +=
                    prefix[size_t(c1[size_t(j)]) + 1] - prefix[size_t(c0[size_t(j)])];
        }
        const int64_t rows = r1 - r0 + 1;
        for (int j = 0; j < dw; ++j)
            line[size_t(j)] =
                uint8_t(255 * count[size_t(j)] / ((c1[size_t(j)] - c0[size_t(j)] + 1) * rows));
        out.Write(i, line.data());
    }
    out.Finish();
}

} // namespace vardelo::resample_detail
