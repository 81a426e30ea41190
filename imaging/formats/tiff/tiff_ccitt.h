// CCITT bilevel decompression for TIFF: modified Huffman (compression 2), Group 3 one- and
// two-dimensional (3) and Group 4 (4). Rows come out packed, most significant bit leftmost,
// 1 = white, 0 = black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardelo {

enum class TCcittMode { ModifiedHuffman, Group3, Group4 };

// One strip's decoder: bit position and reference row carry over from row to row.
class TCcittDecoder {
public:
    // fillOrder2: the bits of each byte run from the least significant end.
    // twoDimensional: Group 3 with T4Options bit 0. fill: Group 4 with T4Options bit 2.
    TCcittDecoder(const uint8_t* data, size_t length, int width, TCcittMode mode, bool fillOrder2,
                  bool twoDimensional, bool fill);

    // Decodes the next row into `row` (at least (width + 7) / 8 bytes). Returns false when the
    // strip had no data left for this row, not even one code (the row is then all white).
    bool DecodeRow(uint8_t* row);
    // Whether a row so far held bits that are no code: the decoder skipped them and went on, so
    // the pixels around them are guesses.
    bool SawJunk() const { return junk_; }

private:
    int Bit(size_t pos) const;
    unsigned Peek(int bits) const; // the next `bits` bits, zeros past the end
    bool AtEnd() const { return bitPos_ >= size_t(length_) * 8; }
    int Lookup(int color);  // entry index of the next code, -1 none, -2 end of data
    int ReadRun(int color); // make-up codes and a terminating code; -1 on EOL, junk, end
    void Paint(int from, int to, uint8_t color);
    void DecodeOneDimensional(bool rowStarted);
    void DecodeTwoDimensional();
    int Uncompressed(int a0);

    const uint8_t* data_;
    size_t length_;
    int width_;
    TCcittMode mode_;
    bool fillOrder2_, twoDimensional_, fill_;
    size_t bitPos_ = 0;
    bool junk_ = false;
    std::vector<uint8_t> ref_, cur_; // one byte per pixel, 1 = black
};

} // namespace vardelo
