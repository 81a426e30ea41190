// Run-length coding of 4- and 8-bit bitmap rows (RLE4 and RLE8 of the BMP format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vardelo {

// Where decoded indices go. Rows are counted in storage order from 0; `put` is called only
// for positions inside width x height. `lineDone` is told the rows done at every end of line
// and stops the decoding by returning false.
struct TBmpRleTarget {
    int width = 0, height = 0;
    std::function<void(int storedRow, int x, uint8_t index)> put;
    std::function<bool(int rowsDone)> lineDone;
};

// How far the runs went: `complete` when they reached the end-of-bitmap mark or the end of the
// last row, false when the data ran out first; `rows` is then the rows begun (storage order).
struct TBmpRleEnd {
    bool complete = true;
    int rows = 0;
};

// Decodes `size` bytes of RLE8 (or RLE4) data, with end-of-line, end-of-bitmap, delta and
// absolute runs. Stops at the end of the bitmap, after the last row or when the data ends.
TBmpRleEnd DecodeBmpRle(const uint8_t* data, size_t size, bool rle4, TBmpRleTarget& target);

// Appends one row of `count` indices, run-length encoded and ended by the end-of-line pair.
void EncodeBmpRleRow(const uint8_t* indices, int count, bool rle4, std::vector<uint8_t>& out);

} // namespace vardelo
