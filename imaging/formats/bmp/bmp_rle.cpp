#include "imaging/formats/bmp/bmp_rle.h"

#include <algorithm>

namespace vardelo {

TBmpRleEnd DecodeBmpRle(const uint8_t* data, size_t size, bool rle4, TBmpRleTarget& target) {
    int x = 0, row = 0;
    size_t p = 0;
    // Stopped by the caller or by the end-of-bitmap mark: nothing is missing that the file
    // meant to give.
    const TBmpRleEnd stopped{true, target.height};
    auto put = [&](uint8_t index) {
        if (x < target.width) target.put(row, x, index);
        if (x <= target.width) ++x; // further pixels of the row are dropped
    };
    while (p + 1 < size && row < target.height) {
        const uint8_t n = data[p], v = data[p + 1];
        p += 2;
        if (n > 0) {
            for (int k = 0; k < n; ++k) put(rle4 ? ((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
        } else if (v == 0) { // end of line
            ++row;
            x = 0;
            if (target.lineDone && !target.lineDone(row)) return stopped;
        } else if (v == 1) { // end of bitmap
            return stopped;
        } else if (v == 2) { // delta
            if (p + 1 >= size) break;
            x = std::min(x + data[p], target.width);
            row += data[p + 1];
            p += 2;
        } else { // absolute run of v pixels, padded to an even number of bytes
            const size_t bytes = rle4 ? (size_t(v) + 1) / 2 : v;
            const size_t avail = std::min(bytes, size - p);
            for (size_t k = 0; k < size_t(v); ++k) {
                const size_t byte = rle4 ? k / 2 : k;
                if (byte >= avail) break;
                const uint8_t b = data[p + byte];
                put(rle4 ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            p += bytes + (bytes & 1);
        }
    }
    // Encoders end with end-of-line and end-of-bitmap; a last row that is full counts as done
    // even without them.
    const bool complete = row >= target.height || (row == target.height - 1 && x >= target.width);
    return {complete, std::min(row, target.height)};
}

namespace {

// Pending literals of RLE8 or RLE4, written in groups of at most 255.
void FlushLiterals(const uint8_t* lit, int count, bool rle4, std::vector<uint8_t>& out) {
    while (count > 0) {
        const int n = std::min(count, 255);
        if (n == 1) {
            out.push_back(1);
            out.push_back(rle4 ? uint8_t(lit[0] << 4) : lit[0]);
        } else if (n == 2) {
            if (rle4) {
                out.push_back(2);
                out.push_back(uint8_t((lit[0] << 4) | (lit[1] & 0x0F)));
            } else {
                out.push_back(1);
                out.push_back(lit[0]);
                out.push_back(1);
                out.push_back(lit[1]);
            }
        } else {
            out.push_back(0);
            out.push_back(uint8_t(n));
            size_t bytes = 0;
            if (rle4) {
                for (int k = 0; k < n; k += 2) {
                    const uint8_t hi = uint8_t(lit[k] << 4);
                    const uint8_t lo = k + 1 < n ? uint8_t(lit[k + 1] & 0x0F) : 0;
                    out.push_back(hi | lo);
                    ++bytes;
                }
            } else {
                out.insert(out.end(), lit, lit + n);
                bytes = size_t(n);
            }
            if (bytes & 1) out.push_back(0);
        }
        lit += n;
        count -= n;
    }
}

} // namespace

void EncodeBmpRleRow(const uint8_t* indices, int count, bool rle4, std::vector<uint8_t>& out) {
    const uint8_t mask = rle4 ? 0x0F : 0xFF;
    int i = 0, litStart = 0;
    while (i < count) {
        if (i + 1 < count && (indices[i] & mask) == (indices[i + 1] & mask)) {
            FlushLiterals(indices + litStart, i - litStart, rle4, out);
            const uint8_t v = indices[i] & mask;
            int run = 1;
            while (i + run < count && run < 255 && (indices[i + run] & mask) == v) ++run;
            out.push_back(uint8_t(run));
            out.push_back(rle4 ? uint8_t((v << 4) | v) : v);
            i += run;
            litStart = i;
        } else {
            ++i;
            if (i - litStart == 255) {
                FlushLiterals(indices + litStart, 255, rle4, out);
                litStart = i;
            }
        }
    }
    FlushLiterals(indices + litStart, i - litStart, rle4, out);
    out.push_back(0);
    out.push_back(0);
}

} // namespace vardelo
