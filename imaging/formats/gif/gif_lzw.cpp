/*
 * Decodes and encodes the LZW image data of a GIF frame, and installs these coders as the library
 * defaults. The decoder first reads all of a frame's sub-blocks into memory. TCodeReader then
 * pulls variable-width codes from them, a prefix/suffix table rebuilds each string, and TPixelSink
 * places the bytes into rows in the order RowOrder gives. The encoder walks the rows in that same
 * order, looks up (prefix, pixel) pairs in an open-addressed hash table and sends codes through
 * TCodeWriter, which packs them into sub-blocks. Both sides widen codes and reset on the clear
 * code by matching rules.
 */
#include "imaging/formats/gif/gif_lzw.h"

#include <array>
#include <cstring>
#include <vector>

#include "imaging/core/stream.h"

namespace vardelo {

namespace {

// GIF codes never exceed 12 bits, so the string table holds at most 4096 entries, counting the
// clear and end codes.
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits; // 4096 codes

// Row order of a frame: top to bottom, or the four interlace passes.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // Interlaced rows come in four passes. For height 10 the order is 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

// Reads data sub-blocks up to the zero length byte or the end of the stream. A length that
// runs past the end takes what is there.
std::vector<uint8_t> ReadSubBlocks(TStream& stream) {
    std::vector<uint8_t> data;
    uint8_t block[255];
    for (;;) {
        uint8_t len = 0;
        // A zero length byte is the block terminator, and a failed read ends the data the same
        // way.
        if (stream.Read(&len, 1) != 1 || len == 0) break;
        const size_t got = stream.Read(block, len);
        data.insert(data.end(), block, block + got);
        // A short read means the stream ended inside a block, so the loop stops instead of taking
        // a length byte from past the end.
        if (got < len) break;
    }
    return data;
}

// Delivers decoded indices into the frame, row by row in file order.
class TPixelSink {
public:
    // `indices` must hold width * height bytes. rows_ maps the n-th row delivered to its display
    // row.
    TPixelSink(uint8_t* indices, int width, int height, bool interlaced)
        : indices_(indices), width_(width), rows_(RowOrder(height, interlaced)) {}

    bool Full() const { return row_ >= rows_.size(); }
    void Put(const uint8_t* s, int n) {
        while (n > 0 && !Full()) {
            // A string may cross row ends, so it is split at each one. Bytes beyond the last row
            // are dropped, so overlong data never writes past the buffer.
            const int take = std::min(n, width_ - col_);
            std::memcpy(indices_ + size_t(rows_[row_]) * size_t(width_) + size_t(col_), s,
                        size_t(take));
            s += take;
            n -= take;
            col_ += take;
            if (col_ == width_) {
                col_ = 0;
                ++row_;
            }
        }
    }

private:
    uint8_t* indices_;
    int width_;
    std::vector<int> rows_;
    size_t row_ = 0;
    int col_ = 0;
};

// Codes packed least significant bit first.
class TCodeReader {
public:
    explicit TCodeReader(const std::vector<uint8_t>& data) : data_(data) {}
    // False when the data holds fewer than `bits` further bits.
    bool Next(int bits, int& code) {
        const size_t totalBits = data_.size() * 8;
        // Codes stop once fewer bits remain than the current width, so trailing padding bits never
        // form a code.
        if (bitPos_ + size_t(bits) > totalBits) return false;
        // A code of at most 12 bits spans at most three bytes.
        const size_t byte = bitPos_ >> 3;
        // Bytes past the end count as zero. A 12-bit code starting at bit 7 of a byte spans bits
        // 7..18, which fits the 24-bit window. Example: bitPos_ 13 with 9 bits reads byte 1,
        // shifts by 5 and masks with 0x1FF.
        uint32_t window = data_[byte];
        if (byte + 1 < data_.size()) window |= uint32_t(data_[byte + 1]) << 8;
        if (byte + 2 < data_.size()) window |= uint32_t(data_[byte + 2]) << 16;
        code = int((window >> (bitPos_ & 7)) & ((1u << bits) - 1));
        bitPos_ += size_t(bits);
        return true;
    }
    // Whole bytes left after the byte holding the last bit read.
    bool BytesLeft() const { return (bitPos_ + 7) / 8 < data_.size(); }

private:
    const std::vector<uint8_t>& data_;
    size_t bitPos_ = 0;
};

} // namespace

TGifLzwEnd GifLzwDecode(TStream& stream, int height, int width, uint8_t* indices, bool interlaced) {
    const int64_t start = stream.Position();
    uint8_t minSize = 0;
    // Code sizes 2..9 give clear codes 4..512. Any other size rewinds the stream for the caller.
    if (stream.Read(&minSize, 1) != 1 || minSize < 2 || minSize > 9) {
        stream.SetPosition(start);
        return TGifLzwEnd::Damaged;
    }
    // The whole frame is read before the size checks, so on every return except Damaged the stream
    // stands after the frame's block terminator.
    const std::vector<uint8_t> data = ReadSubBlocks(stream);
    // A frame with no pixels or no buffer is skipped: its data is consumed and nothing is decoded.
    if (width <= 0 || height <= 0 || !indices) return TGifLzwEnd::Complete;
    if (data.empty()) return TGifLzwEnd::DataEnded;

    // Example: minSize 8 gives clear code 256, end code 257, first free entry 258 and 9-bit codes.
    const int clearCode = 1 << minSize;
    const int endCode = clearCode + 1;
    // Each entry is an earlier entry (prefix) plus one byte (suffix). first caches each string's
    // first byte, so the code == nextFree case needs no chain walk. The stack holds one whole
    // string plus a spare slot.
    std::array<uint16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> first{};
    std::array<uint8_t, kTableSize + 1> stack{};
    for (int i = 0; i < clearCode; ++i) {
        suffix[size_t(i)] = uint8_t(i);
        first[size_t(i)] = uint8_t(i);
    }

    TPixelSink sink(indices, width, height, interlaced);
    TCodeReader reader(data);
    int codeBits = minSize + 1;
    int nextFree = endCode + 1;
    int previous = -1; // no string yet: the next code starts afresh
    int code = 0;

    // Writes the string of `c` (a code below nextFree) and returns its first byte. The
    // string is built backwards from the end of the stack.
    auto emit = [&](int c) -> uint8_t {
        size_t sp = stack.size();
        // The sp > 1 bound keeps one slot for the root byte even if a chain ran longer than the
        // stack.
        while (c >= clearCode && sp > 1) {
            stack[--sp] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[--sp] = uint8_t(c);
        sink.Put(stack.data() + sp, int(stack.size() - sp));
        return stack[sp];
    };

    bool justCleared = false;
    bool badCode = false;
    while (!sink.Full() && reader.Next(codeBits, code)) {
        // Clear resets the width and the table. previous = -1 marks that the next code adds no
        // entry.
        if (code == clearCode) {
            codeBits = minSize + 1;
            nextFree = endCode + 1;
            previous = -1;
            justCleared = true;
            continue;
        }
        if (code == endCode) {
            // A clear code directly followed by the end code while data is left: the frame
            // is damaged rather than empty.
            if (justCleared && reader.BytesLeft()) {
                stream.SetPosition(start);
                return TGifLzwEnd::Damaged;
            }
            break;
        }
        justCleared = false;
        // The first code at the start or after a clear adds no entry. An unknown code here is
        // recorded as bad, and index 0 is written in its place so decoding goes on.
        if (previous == -1) {
            badCode |= code >= nextFree;
            const int c = code >= nextFree ? 0 : code;
            emit(c);
            previous = c;
            continue;
        }
        uint8_t firstByte;
        if (code < nextFree) {
            firstByte = emit(code);
        } else if (code == nextFree && nextFree < kTableSize) {
            // The string being defined: previous string plus its own first byte.
            const uint8_t f = first[size_t(previous)];
            emit(previous);
            sink.Put(&f, 1);
            firstByte = f;
        } else {
            badCode = true; // a code the table cannot hold yet
            break;
        }
        // The new entry is the previous string plus the first byte of the current one. Codes widen
        // when nextFree reaches the current limit: at nextFree 512 with 9 bits, the reader moves
        // to 10 bits. Once 4096 entries exist, nothing is added and the width stays at 12.
        if (nextFree < kTableSize) {
            prefix[size_t(nextFree)] = uint16_t(previous);
            suffix[size_t(nextFree)] = firstByte;
            first[size_t(nextFree)] = first[size_t(previous)];
            ++nextFree;
            if (nextFree == (1 << codeBits) && codeBits < kMaxCodeBits) ++codeBits;
        }
        // With a full table the encoder may defer its clear code; the table simply stays.
        previous = code;
    }
    // BadCode is returned even when the frame was filled.
    if (badCode) return TGifLzwEnd::BadCode;
    // Complete means every row received its bytes, whether or not an end code was seen.
    return sink.Full() ? TGifLzwEnd::Complete : TGifLzwEnd::DataEnded;
}

// ---------------------------------------------------------------------------------- encoder

namespace {

// 5003 slots for fewer than 4096 entries keeps the table well below full.
constexpr int kHashSize = 5003;

// Packs codes least significant bit first and cuts the bytes into sub-blocks of at most 254 bytes,
// each preceded by its length byte.
class TCodeWriter {
public:
    explicit TCodeWriter(TStream& stream) : stream_(stream) {}
    void Put(int code, int bits) {
        // At most 7 bits are pending before a put, so a 12-bit code fits the 32-bit accumulator.
        acc_ |= uint32_t(code) << accBits_;
        accBits_ += bits;
        while (accBits_ >= 8) {
            PutByte(uint8_t(acc_ & 0xFF));
            acc_ >>= 8;
            accBits_ -= 8;
        }
    }
    void Finish() {
        // A partial last byte goes out with its unused high bits zero. Then the open block is
        // flushed and the zero-length terminator is written.
        if (accBits_ > 0) PutByte(uint8_t(acc_ & 0xFF));
        acc_ = 0;
        accBits_ = 0;
        if (blockLen_ > 0) FlushBlock();
        stream_.WriteByte(0);
    }

private:
    void PutByte(uint8_t b) {
        block_[size_t(blockLen_++)] = b;
        if (blockLen_ == 254) FlushBlock();
    }
    void FlushBlock() {
        stream_.WriteByte(uint8_t(blockLen_));
        stream_.WriteBuffer(block_.data(), size_t(blockLen_));
        blockLen_ = 0;
    }

    TStream& stream_;
    uint32_t acc_ = 0;
    int accBits_ = 0;
    std::array<uint8_t, 255> block_{};
    int blockLen_ = 0;
};

} // namespace

bool GifLzwEncode(TStream& stream, int height, int width, int bitsPerPixel, const uint8_t* indices,
                  bool interlaced) {
    if (width <= 0 || height <= 0 || !indices || bitsPerPixel < 1 || bitsPerPixel > 8) return false;
    // GIF's minimum code size is 2, so 1-bit images are coded with 2-bit roots. pixelMask keeps
    // each index inside the root range.
    const int minSize = std::max(bitsPerPixel, 2);
    const int clearCode = 1 << minSize;
    const int endCode = clearCode + 1;
    const uint8_t pixelMask = uint8_t((1 << minSize) - 1);
    stream.WriteByte(uint8_t(minSize));

    // keys holds (pixel << 12) + prefix for each used slot, or -1 when the slot is empty. Since
    // prefix < 4096, each pair has its own key. codes holds the entry's code.
    std::array<int32_t, kHashSize> keys;
    std::array<uint16_t, kHashSize> codes{};
    keys.fill(-1);
    int codeBits = minSize + 1;
    int nextFree = endCode + 1;
    TCodeWriter out(stream);

    // The width check runs right after a code is written, while nextFree still has its value from
    // before this step's entry is added.
    auto put = [&](int code) {
        out.Put(code, codeBits);
        if (nextFree > (1 << codeBits) - 1 && codeBits < kMaxCodeBits) ++codeBits;
    };

    // The data opens with a clear code, so the decoder starts from a known table.
    out.Put(clearCode, codeBits);
    const std::vector<int> rows = RowOrder(height, interlaced);
    int prefix = -1;
    for (const int y : rows) {
        const uint8_t* row = indices + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const int pixel = row[x] & pixelMask;
            // The very first pixel only seeds the prefix.
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            const int32_t key = (int32_t(pixel) << kMaxCodeBits) + prefix;
            // This is the primary slot. On a collision, the probe steps backwards by kHashSize -
            // slot, wrapping around, until it finds the key or stops at an empty slot.
            int slot = (pixel << 4) ^ prefix;
            if (keys[size_t(slot)] == key) {
                prefix = codes[size_t(slot)];
                continue;
            }
            if (keys[size_t(slot)] >= 0) {
                const int step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0) slot += kHashSize;
                    if (keys[size_t(slot)] == key) {
                        found = true;
                        break;
                    }
                } while (keys[size_t(slot)] > 0);
                if (found) {
                    prefix = codes[size_t(slot)];
                    continue;
                }
            }
            // When no entry extends the prefix, the prefix's code goes out and the pixel starts a
            // new string. The new pair takes the slot where the probe stopped.
            put(prefix);
            prefix = pixel;
            if (nextFree < kTableSize) {
                codes[size_t(slot)] = uint16_t(nextFree++);
                keys[size_t(slot)] = key;
            } else {
                // With all 4096 codes used, the table is cleared instead of extended. A clear code
                // goes out at the current width, and coding then restarts at the root width.
                keys.fill(-1);
                out.Put(clearCode, codeBits);
                codeBits = minSize + 1;
                nextFree = endCode + 1;
            }
        }
    }
    // The last open string is written before the end code.
    if (prefix >= 0) put(prefix);
    out.Put(endCode, codeBits);
    out.Finish();
    return true;
}

// ---------------------------------------------------------------------------------- defaults

void InstallGifLzwCoders() {
    // Each default is set only when empty, so coders installed earlier stay in place.
    if (!IEDefaultGifLzwDecoder()) IESetDefaultGifLzwDecoder(&GifLzwDecode);
    if (!IEDefaultGifLzwEncoder()) IESetDefaultGifLzwEncoder(&GifLzwEncode);
}

void InstallGifLzwCodersOnce() {
    // A function-local static is initialized once, even with concurrent callers, so the install
    // runs once per process.
    static const bool installed = (InstallGifLzwCoders(), true);
    (void)installed;
}

TGifLzwDecoder EffectiveGifLzwDecoder(TGifLzwDecoder own) {
    // Returns null when neither the record nor the library has a decoder.
    return own ? own : IEDefaultGifLzwDecoder();
}

TGifLzwEncoder EffectiveGifLzwEncoder(TGifLzwEncoder own) {
    return own ? own : IEDefaultGifLzwEncoder();
}

} // namespace vardelo
