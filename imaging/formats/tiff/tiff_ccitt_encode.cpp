/*
 * Encodes packed bilevel rows into CCITT codes, where a set bit is coded as black. EncodeRow
 * unpacks one row into cur_ and codes it by mode, one- or two-dimensionally against ref_. PutBits
 * collects bits into bytes_, and only whole bytes are handed to the caller. In Group 3 and Group
 * 4, a partial byte carries over into the next row. Finish must follow the last row: it writes the
 * trailing EOL codes and pads the final byte.
 */
#include "imaging/formats/tiff/tiff_ccitt_encode.h"

#include <algorithm>

#include "imaging/formats/tiff/tiff_ccitt_codes.h"

namespace vardelo {

namespace {

constexpr const char* kEol = "000000000001";
constexpr const char* kPass = "0001";
constexpr const char* kHorizontal = "001";
// Vertical mode codes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr const char* kVertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
constexpr int kMaxMakeUp = 2560;

// Reverses the bit order for FillOrder 2: 0x01 becomes 0x80.
uint8_t Reversed(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// First position at or after `from` whose colour differs from `color`; `width` when none.
int NextChange(const std::vector<uint8_t>& line, int from, int width, uint8_t color) {
    int x = std::max(from, 0);
    while (x < width && line[size_t(x)] == color) ++x;
    return x;
}

} // namespace

// ref_ starts all white, standing for the imaginary row above the first one.
TCcittEncoder::TCcittEncoder(int width, TCcittMode mode, bool twoDimensional, bool fillOrder2)
    : width_(std::max(width, 0)), mode_(mode), twoDimensional_(twoDimensional),
      fillOrder2_(fillOrder2), ref_(size_t(width_) + 1, 0), cur_(size_t(width_) + 1, 0) {}

// Writes the most significant bit of `value` first. Each 8 bits complete one output byte.
void TCcittEncoder::PutBits(unsigned value, int length) {
    for (int i = length - 1; i >= 0; --i) {
        pending_ = uint8_t((pending_ << 1) | ((value >> i) & 1));
        if (++pendingBits_ == 8) {
            bytes_.push_back(fillOrder2_ ? Reversed(pending_) : pending_);
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void TCcittEncoder::Put(const char* bits) {
    for (; *bits; ++bits) PutBits(unsigned(*bits - '0'), 1);
}

// Run 100 gives make-up 64 then terminating 36. Black 2600 gives extended code (2560 − 1792) / 64
// = 12, then terminating 40.
void TCcittEncoder::PutRun(int run, int color) {
    while (run >= 64) {
        const int makeUp = std::min(run / 64 * 64, kMaxMakeUp);
        // 1728 is the longest colour-specific make-up code; longer runs use the shared extended
        // codes, which start at 1792.
        if (makeUp <= 1728)
            Put(color ? kBlackMakeUp[makeUp / 64 - 1] : kWhiteMakeUp[makeUp / 64 - 1]);
        else
            Put(kExtendedMakeUp[(makeUp - 1792) / 64]);
        run -= makeUp;
    }
    Put(color ? kBlackTerminating[run] : kWhiteTerminating[run]);
}

void TCcittEncoder::PadToByte() {
    if (pendingBits_ > 0) PutBits(0, 8 - pendingBits_);
}

void TCcittEncoder::Flush(std::vector<uint8_t>& out) {
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    bytes_.clear();
}

// Alternating runs, white first. A row that begins black gets a zero-length white run first, since
// NextChange returns x itself. A zero-width row writes one white run of length 0.
void TCcittEncoder::EncodeOneDimensional() {
    uint8_t color = 0;
    for (int x = 0; x < width_;) {
        const int end = NextChange(cur_, x, width_, color);
        PutRun(end - x, color);
        x = end;
        color ^= 1;
    }
    if (width_ == 0) PutRun(0, 0);
}

// ITU-T T.4 section 4.2: pass, vertical or horizontal mode from the changing elements of the
// coding line (a0, a1, a2) and the reference line (b1, b2).
void TCcittEncoder::EncodeTwoDimensional() {
    const int w = width_;
    auto pixel = [](const std::vector<uint8_t>& line, int x) { return line[size_t(x)]; };
    int a0 = 0;
    uint8_t color = 0; // colour of a0; the imaginary pixel before the row is white
    int a1 = NextChange(cur_, 0, w, 0);
    int b1 = NextChange(ref_, 0, w, 0);
    while (w > 0) {
        const int b2 = b1 < w ? NextChange(ref_, b1, w, pixel(ref_, b1)) : w;
        // Pass mode when b2 lies left of a1. a0 moves to b2 and the colour stays the same.
        if (b2 < a1) {
            Put(kPass);
            a0 = b2;
        } else if (const int d = a1 - b1; d >= -3 && d <= 3) {
            Put(kVertical[d + 3]);
            a0 = a1;
            color ^= 1;
        } else {
            // Horizontal mode when a1 is more than 3 pixels from b1: two runs, a0 to a1 and a1 to
            // a2.
            const int a2 = a1 < w ? NextChange(cur_, a1, w, pixel(cur_, a1)) : w;
            Put(kHorizontal);
            PutRun(a1 - a0, color);
            PutRun(a2 - a1, color ^ 1);
            a0 = a2;
        }
        if (a0 >= w) break;
        color = pixel(cur_, a0);
        a1 = NextChange(cur_, a0, w, color);
        // b1: past a0, the first reference pixel of the other colour after one of a0's colour.
        b1 = NextChange(ref_, NextChange(ref_, a0, w, uint8_t(color ^ 1)), w, color);
    }
}

void TCcittEncoder::EncodeRow(const uint8_t* row, std::vector<uint8_t>& out) {
    // Unpacks the row, most significant bit first.
    for (int x = 0; x < width_; ++x) cur_[size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    switch (mode_) {
    case TCcittMode::ModifiedHuffman:
        EncodeOneDimensional();
        PadToByte();
        break;
    case TCcittMode::Group3:
        Put(kEol);
        if (twoDimensional_) {
            // The tag bit is 1 for the first row, coded one-dimensionally, and 0 for the later
            // two-dimensional rows.
            PutBits(firstRow_ ? 1 : 0, 1);
            if (firstRow_)
                EncodeOneDimensional();
            else
                EncodeTwoDimensional();
        } else {
            EncodeOneDimensional();
        }
        break;
    case TCcittMode::Group4:
        EncodeTwoDimensional();
        break;
    }
    firstRow_ = false;
    ref_.swap(cur_);
    Flush(out);
}

void TCcittEncoder::Finish(std::vector<uint8_t>& out) {
    // Group 3 two-dimensional output ends with one extra EOL; Group 4 output ends with two. The
    // last byte is then zero-padded.
    if (mode_ == TCcittMode::Group3 && twoDimensional_) Put(kEol);
    if (mode_ == TCcittMode::Group4) {
        Put(kEol);
        Put(kEol);
    }
    PadToByte();
    Flush(out);
}

} // namespace vardelo
