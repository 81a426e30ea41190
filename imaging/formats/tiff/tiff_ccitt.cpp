/*
 * Decodes CCITT bilevel strips one row at a time. Two binary code trees, one per colour, are built
 * once from the code tables. They turn the bit stream into entries: terminating runs 0–63, make-up
 * 64–90, extended make-up 91–103, then EOL and zero-prefixed codes. DecodeRow dispatches by mode
 * to the one- or two-dimensional decoder, which paints black runs into cur_. It then packs cur_
 * into the caller's row and swaps it into ref_, the reference row for the next row. bitPos_ and
 * junk_ persist between calls, so rows must be decoded in order from the strip's start.
 */
#include "imaging/formats/tiff/tiff_ccitt.h"
#include "imaging/formats/tiff/tiff_ccitt_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vardelo {

namespace {

// Entries 105–107 stand for 8, 9 and 10 zeros then a 1. Entries 108–127 stand for 12 to 31 zeros
// then a 1.
constexpr int kEntryEol = 104;       // 000000000001
constexpr int kFirstIgnored = 105;   // 8, 9, 10 zero bits and a 1
constexpr int kFirstFilledEol = 108; // 12..31 zero bits and a 1
constexpr int kEntries = 128;
constexpr int kNoCode = -1;
constexpr int kEndOfData = -2;

// Pixels of an entry. Terminating entries count as is. Make-up entries give (entry − 63) × 64, so
// 64 → 64 and 90 → 1728. Extended entries give 1792 plus 64 per step, so 103 → 2560.
int RunOfEntry(int entry) {
    if (entry < 64) return entry;
    if (entry < 91) return (entry - 63) * 64;
    return 1792 + (entry - 91) * 64;
}

// Binary decoding tree: node 0 is the root; a child > 0 is a node, < 0 is leaf -(entry + 1),
// 0 is no code.
struct TTree {
    std::vector<std::array<int, 2>> nodes{{0, 0}};

    // Walks the bits from the root, creating nodes as needed; the last bit stores the leaf.
    void Insert(const std::string& bits, int entry) {
        int node = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            const int b = bits[i] - '0';
            if (i + 1 == bits.size()) {
                nodes[size_t(node)][size_t(b)] = -(entry + 1);
            } else {
                int next = nodes[size_t(node)][size_t(b)];
                if (next <= 0) {
                    next = int(nodes.size());
                    nodes.push_back({0, 0});
                    nodes[size_t(node)][size_t(b)] = next;
                }
                node = next;
            }
        }
    }
};

// Both colours also share the extended make-up codes, EOL and the zero-prefixed codes, so Lookup
// recognises these in either colour.
struct TTrees {
    TTree colour[2]; // 0 white, 1 black
    TTrees() {
        for (int c = 0; c < 2; ++c) {
            const auto* term = c ? kBlackTerminating : kWhiteTerminating;
            const auto* makeUp = c ? kBlackMakeUp : kWhiteMakeUp;
            for (int i = 0; i < 64; ++i) colour[c].Insert(term[i], i);
            for (int i = 0; i < 27; ++i) colour[c].Insert(makeUp[i], 64 + i);
            for (int i = 0; i < 13; ++i) colour[c].Insert(kExtendedMakeUp[i], 91 + i);
            colour[c].Insert("000000000001", kEntryEol);
            for (int z = 8; z <= 10; ++z)
                colour[c].Insert(std::string(size_t(z), '0') + "1", kFirstIgnored + z - 8);
            // Lookup reads at most 32 bits, so 31 zeros and a 1 is the longest code it can match.
            for (int z = 12; z <= 31; ++z)
                colour[c].Insert(std::string(size_t(z), '0') + "1", kFirstFilledEol + z - 12);
        }
    }
};

// Built on first use, never changed afterwards, so threads share it freely.
const TTrees& Trees() {
    static const TTrees trees;
    return trees;
}

bool IsEol(int entry) {
    return entry == kEntryEol || entry >= kFirstFilledEol;
}

// Two-dimensional mode codes in the order they are tried.
enum TMode {
    mFill,
    mPass,
    mHorizontal,
    mVL3,
    mVL2,
    mVL1,
    mV0,
    mVR1,
    mVR2,
    mVR3,
    mExt1,
    mExt2,
    mEol
};
struct TModeCode {
    int length;
    unsigned bits;
};
// Code bits are right-aligned in `length`: mHorizontal {3, 0x1} is 001. Because the vertical modes
// run from mVL3 to mVR3 in order, mode − mV0 is the offset from b1.
constexpr TModeCode kModes[] = {{12, 0x000}, {4, 0x1},    {3, 0x1},   {7, 0x02}, {6, 0x02},
                                {3, 0x2},    {1, 0x1},    {3, 0x3},   {6, 0x03}, {7, 0x03},
                                {10, 0x00F}, {12, 0x00F}, {12, 0x001}};

} // namespace

// A negative width becomes 0. ref_ starts all white, standing for the imaginary row above the
// first one.
TCcittDecoder::TCcittDecoder(const uint8_t* data, size_t length, int width, TCcittMode mode,
                             bool fillOrder2, bool twoDimensional, bool fill)
    : data_(data), length_(length), width_(std::max(width, 0)), mode_(mode),
      fillOrder2_(fillOrder2), twoDimensional_(twoDimensional), fill_(fill),
      ref_(size_t(width_), 0), cur_(size_t(width_), 0) {}

// Bits past the end read as 0. fillOrder2 takes bit 0 of each byte first.
int TCcittDecoder::Bit(size_t pos) const {
    if (pos >= length_ * 8) return 0;
    const uint8_t byte = data_[pos >> 3];
    return fillOrder2_ ? (byte >> (pos & 7)) & 1 : (byte >> (7 - (pos & 7))) & 1;
}

unsigned TCcittDecoder::Peek(int bits) const {
    unsigned v = 0;
    for (int i = 0; i < bits; ++i) v = (v << 1) | unsigned(Bit(bitPos_ + size_t(i)));
    return v;
}

// Walks the colour's tree from bitPos_, one bit at a time, for at most 32 bits. Only a complete
// code moves bitPos_, to just past that code. No code, or running out of data, leaves bitPos_
// where it was.
int TCcittDecoder::Lookup(int color) {
    const TTree& tree = Trees().colour[color];
    int node = 0;
    for (int i = 0; i < 32; ++i) {
        const size_t pos = bitPos_ + size_t(i);
        if (pos >= length_ * 8) return kEndOfData;
        const int next = tree.nodes[size_t(node)][size_t(Bit(pos))];
        if (next == 0) return kNoCode;
        if (next < 0) {
            bitPos_ = pos + 1;
            return -next - 1;
        }
        node = next;
    }
    return kNoCode;
}

// Clamped to the row, so runs that reach past the width are cut off.
void TCcittDecoder::Paint(int from, int to, uint8_t color) {
    from = std::clamp(from, 0, width_);
    to = std::clamp(to, 0, width_);
    if (to > from) std::memset(cur_.data() + from, color, size_t(to - from));
}

// Adds make-up codes until a terminating code arrives: white 1792 then 5 gives 1797. Any entry
// from EOL upward, junk or the end of data gives −1. A total beyond 2^24 also gives −1, which
// stops an endless chain of make-ups.
int TCcittDecoder::ReadRun(int color) {
    int total = 0;
    for (;;) {
        const int e = Lookup(color);
        if (e == kNoCode || e == kEndOfData || e >= kEntryEol) return -1;
        total += RunOfEntry(e);
        if (e < 64) return total;
        if (total > (1 << 24)) return -1;
    }
}

// Reads alternating runs, white first; only black runs are painted because cur_ starts cleared.
// With rowStarted false, EOLs before the first run are skipped; after that, an EOL ends the row,
// and a black run in progress is painted to the end. The loop goes past the width while a make-up
// still waits for its terminating code.
void TCcittDecoder::DecodeOneDimensional(bool rowStarted) {
    int pos = 0, color = 0;
    bool makeUp = false;
    while ((pos < width_ || makeUp) && !AtEnd()) {
        const int e = Lookup(color);
        if (e == kEndOfData) break;
        if (e == kNoCode) {
            ++bitPos_; // junk: resynchronise one bit further
            junk_ = true;
            continue;
        }
        if (IsEol(e)) {
            if (!rowStarted) continue;
            if (color) Paint(pos, width_, 1);
            break;
        }
        // Entries 105–107, short zero prefixes, are skipped.
        if (e >= kFirstIgnored) continue;
        rowStarted = true;
        const int run = RunOfEntry(e);
        if (color) Paint(pos, pos + run, 1);
        // The cap keeps pos bounded when out-of-step runs keep adding up.
        pos = std::min(pos + run, width_ + 2560);
        makeUp = e >= 64;
        if (!makeUp) color ^= 1;
    }
    // Runs that add up to more than the row are codes read out of step.
    junk_ |= pos > width_;
}

// Uncompressed mode: each code word is a count of zeros ended by a 1. 0–4 zeros mean that many
// white pixels then one black pixel; 5 zeros mean five white pixels; 6–10 zeros exit with zeros −
// 6 white pixels and skip the colour bit. More than 10 zeros, or the end of data, stop. Returns
// the position clamped to the width.
int TCcittDecoder::Uncompressed(int a0) {
    int pos = std::max(a0, 0);
    while (pos < width_ && !AtEnd()) {
        int zeros = 0;
        while (zeros <= 10 && !AtEnd() && Bit(bitPos_) == 0) {
            ++zeros;
            ++bitPos_;
        }
        if (AtEnd() || zeros > 10) break;
        ++bitPos_; // the 1 ending the code word
        if (zeros <= 4) {
            pos += zeros; // white
            Paint(pos, pos + 1, 1);
            ++pos;
        } else if (zeros == 5) {
            pos += 5;
        } else {
            pos += zeros - 6;
            ++bitPos_; // colour of the next run: the caller continues in its own colour
            break;
        }
    }
    return std::min(pos, width_);
}

// a0 starts at −1, the imaginary white pixel before the row. changing(i) marks reference pixels
// that differ from their left neighbour (white before pixel 0). findB1 gives the first such pixel
// right of a0 that turns to the colour opposite a0's. nextChange from b1 gives b2.
void TCcittDecoder::DecodeTwoDimensional() {
    int a0 = -1;
    int color = 0;
    bool first = true;
    auto changing = [&](int i) { return ref_[size_t(i)] != (i == 0 ? 0 : ref_[size_t(i - 1)]); };
    auto findB1 = [&]() {
        int i = a0 + 1;
        while (i < width_ && !(changing(i) && ref_[size_t(i)] != color)) ++i;
        return i;
    };
    auto nextChange = [&](int i) {
        ++i;
        while (i < width_ && !changing(i)) ++i;
        return std::min(i, width_);
    };
    while (a0 < width_ && !AtEnd()) {
        int mode = -1;
        const unsigned next12 = Peek(12);
        for (int m = 0; m < int(std::size(kModes)); ++m) {
            if ((next12 >> (12 - kModes[m].length)) == kModes[m].bits) {
                mode = m;
                break;
            }
        }
        bool eol = false;
        const size_t codeStart = bitPos_;
        // Twelve zero bits, or no matching code, skip 12 bits. In Group 3, or with fill, the zeros
        // up to the next 1 are skipped too and the code counts as an EOL. Otherwise decoding
        // carries on after those 12 bits.
        if (mode == mFill || mode < 0) {
            junk_ |= mode < 0;
            bitPos_ += 12;
            if (mode_ == TCcittMode::Group3 || fill_) {
                while (!AtEnd() && Bit(bitPos_) == 0) ++bitPos_;
                ++bitPos_;
                eol = true;
            } else {
                continue;
            }
        } else if (mode == mEol) {
            // An EOL after the row has begun ends the row. It stays unread, so the next call meets
            // it as a leading EOL.
            if (!first) {
                if (color) Paint(a0, width_, 1);
                return; // left unread for the next row
            }
            bitPos_ += 12;
            eol = true;
        }
        if (eol) {
            if (!first) {
                if (color) Paint(a0, width_, 1);
                bitPos_ = codeStart; // the next row starts with this EOL
                return;
            }
            // The bit after a leading EOL tags the row: 1 means one-dimensional, decoded with
            // rowStarted set so that the next EOL ends it; 0 means decoding stays two-dimensional.
            if (Bit(bitPos_++) == 1) {
                DecodeOneDimensional(true);
                return;
            }
            continue;
        }
        bitPos_ += size_t(kModes[mode].length);
        // From here on, an EOL ends the row instead of starting it.
        first = false;
        const int start = std::max(a0, 0);
        switch (mode) {
        // Pass mode: a0 moves to b2, the run keeps a0's colour, and the colour does not change. a0
        // advances by at least 1 so that the loop always makes progress.
        case mPass: {
            const int b2 = nextChange(findB1());
            if (color) Paint(start, b2, 1);
            a0 = std::max(b2, a0 + 1);
            break;
        }
        // Horizontal mode: two runs, first in a0's colour then in the other. A bad run abandons
        // the row and keeps what was painted.
        case mHorizontal: {
            const int r1 = ReadRun(color);
            if (r1 < 0) return;
            const int r2 = ReadRun(color ^ 1);
            if (r2 < 0) return;
            const int a1 = std::min(start + r1, width_);
            const int a2 = std::min(a1 + r2, width_);
            Paint(start, a1, uint8_t(color));
            Paint(a1, a2, uint8_t(color ^ 1));
            a0 = std::max(a2, a0 + 1);
            break;
        }
        case mExt1:
        case mExt2:
            a0 = std::max(Uncompressed(a0), a0 + 1);
            break;
        // Vertical mode: a1 = b1 + offset, so VL2 with b1 = 10 gives 8, clamped to the range from
        // start to the width. The run is painted in a0's colour, then the colour flips.
        default: {
            const int a1 = std::clamp(findB1() + (mode - mV0), start, width_);
            Paint(start, a1, uint8_t(color));
            a0 = a1;
            color ^= 1;
            break;
        }
        }
    }
}

bool TCcittDecoder::DecodeRow(uint8_t* row) {
    const size_t rowBytes = size_t(width_ + 7) / 8;
    std::fill(cur_.begin(), cur_.end(), 0);
    // A row has data when its decoding took bits: the last few bits of a strip can be fill
    // that no code starts in, and the rows after them are not in the file.
    const size_t before = bitPos_;
    size_t after = before;
    if (!AtEnd()) {
        switch (mode_) {
        case TCcittMode::ModifiedHuffman:
            DecodeOneDimensional(false);
            after = bitPos_;
            // Modified Huffman rows each start on a byte boundary. `after` is taken before
            // rounding up, so padding bits alone do not count as data.
            bitPos_ = (bitPos_ + 7) & ~size_t(7);
            break;
        case TCcittMode::Group3:
            if (twoDimensional_)
                DecodeTwoDimensional();
            else
                DecodeOneDimensional(false);
            break;
        case TCcittMode::Group4:
            DecodeTwoDimensional();
            break;
        }
        if (mode_ != TCcittMode::ModifiedHuffman) after = bitPos_;
    }
    // Pack: 1 = white.
    std::memset(row, 0xFF, rowBytes);
    for (int x = 0; x < width_; ++x)
        if (cur_[size_t(x)]) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    // The decoded row becomes the reference for the next row. cur_ takes the old reference and is
    // cleared at the next call.
    ref_.swap(cur_);
    return after > before;
}

} // namespace vardelo
