// CCITT bilevel compression for TIFF: modified Huffman (compression 2), Group 3 one- and
// two-dimensional (3) and Group 4 (4). Rows come in packed, most significant bit leftmost,
// 1 = black.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/formats/tiff/tiff_ccitt.h"

namespace vardelo {

// One strip's encoder: the bits not yet making a whole byte and the reference row carry over
// from row to row.
class TCcittEncoder {
public:
    // fillOrder2: the bits of each byte run from the least significant end.
    // twoDimensional: Group 3 with T4Options bit 0.
    TCcittEncoder(int width, TCcittMode mode, bool twoDimensional, bool fillOrder2);

    // Appends the codes of one row to `out` (whole bytes only; the rest waits for the next row).
    void EncodeRow(const uint8_t* row, std::vector<uint8_t>& out);
    // Ends the strip: the closing EOL (Group 3 two-dimensional) or EOFB (Group 4), then the
    // pending bits padded with zeros to a whole byte.
    void Finish(std::vector<uint8_t>& out);

private:
    void Put(const char* bits);
    void PutBits(unsigned value, int length);
    void PutRun(int run, int color);
    void PadToByte();
    void Flush(std::vector<uint8_t>& out);
    void EncodeOneDimensional();
    void EncodeTwoDimensional();

    int width_;
    TCcittMode mode_;
    bool twoDimensional_, fillOrder2_;
    bool firstRow_ = true;
    uint8_t pending_ = 0; // bits not yet a whole byte, from the most significant end
    int pendingBits_ = 0;
    std::vector<uint8_t> bytes_;     // whole bytes made by the current row
    std::vector<uint8_t> ref_, cur_; // one byte per pixel, 1 = black, plus a white sentinel
};

} // namespace vardelo
