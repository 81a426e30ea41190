#include "imaging/formats/tiff/tiff_lzw.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace vardelo {

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4097;
constexpr size_t kBufferedRows = 50;
constexpr size_t kBufferBytes = size_t(4) << 20;
// Decoded bytes kept behind the row being built: long strings of recent codes are copied from
// there in one go instead of being spelled out through their prefixes.
constexpr size_t kHistory = size_t(64) << 10;
// Long strings are copied in 16-byte blocks that may read and write up to 15 bytes past their
// end.
constexpr size_t kBlock = 16;
// Room past the row being built: its last string may be the longest one, plus a block's overrun.
constexpr size_t kTail = size_t(kTableSize) + kBlock;

// A table entry is one 8-byte word, in memory order the string's first 6 bytes (zero past its
// end) and its length: a string of up to 6 bytes is written with one 8-byte store (the two
// bytes past it are overwritten by what follows), and the whole table stays in the first-level
// cache. Longer strings keep, apart, their prefix code and last byte (so they can always be
// spelled backwards) and where they were last written in the buffer.
constexpr int kHead = 6;
constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr uint64_t kHeadBits = kLittle ? 0x0000FFFFFFFFFFFFu : 0xFFFFFFFFFFFF0000u;

inline size_t LengthOf(uint64_t entry) {
    return size_t(kLittle ? entry >> 48 : entry & 0xFFFF);
}
inline uint64_t WithLength(uint64_t entry, size_t length) {
    return (entry & kHeadBits) | (kLittle ? uint64_t(length) << 48 : uint64_t(length));
}
inline uint8_t FirstOf(uint64_t entry) {
    return uint8_t(kLittle ? entry : entry >> 56);
}
// Byte i (i < 6) of the string in its entry.
inline uint64_t HeadByte(uint8_t byte, size_t i) {
    return uint64_t(byte) << (kLittle ? 8 * i : 56 - 8 * i);
}

// A buffer position as kept for a string; positions beyond 2 GiB (rows that long) are not
// kept and their strings are spelled out instead.
inline int32_t Where(size_t pos) {
    return pos <= size_t(INT32_MAX) ? int32_t(pos) : -1;
}

// Copies n bytes (n >= 1) from an earlier place of the same buffer (src + n <= dst) in 16-byte
// blocks; bytes past dst + n are overwritten with whatever followed the source.
inline void CopyBlocks(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    do {
        uint8_t block[kBlock];
        std::memcpy(block, src + i, kBlock);
        std::memcpy(dst + i, block, kBlock);
        i += kBlock;
    } while (i < n);
}

struct TLzwDecoderState final : TIELzwState {
    const uint8_t* source = nullptr;
    size_t sourceLength = 0;
    size_t sourcePos = 0; // next byte to load into `bits`
    uint64_t bits = 0;    // loaded bits not yet taken (see Decode)
    int bitCount = 0;
    bool oldStyle = false; // least significant bit first, no early width change
    int rowLength = 0;
    int width = 9;
    int nextCode = kFirstFree;
    int previous = -1;
    int32_t previousAt = -1; // where `previous` was written, -1 when unknown
    bool afterClear = false;
    bool ended = false; // End of Information or no more bits
    bool failed = false;
    bool padded = false;            // the row handed out last was completed with zeros
    std::unique_ptr<uint8_t[]> out; // history, the rows handed out next, room for a string
    size_t capacity = 0;
    size_t start = 0; // the row handed out next
    size_t fill = 0;  // end of the decoded bytes
    size_t handedOut = 0;
    uint64_t table[kTableSize];
    // Of strings longer than 6 bytes only:
    int32_t at[kTableSize];     // where last written, -1 when not in the buffer any more
    int16_t prefix[kTableSize]; // the string without its last byte
    uint8_t last[kTableSize];

    void Init() {
        for (int i = 0; i < 256; ++i) table[i] = WithLength(HeadByte(uint8_t(i), 0), 1);
    }

    // Moves the history before `start` and everything decoded after it to the buffer's front,
    // when the next row and its string might not fit any more.
    void MakeRoom() {
        if (start + size_t(rowLength) + kTail <= capacity) return;
        const size_t shift = start - std::min(start, kHistory);
        std::memmove(out.get(), out.get() + shift, fill - shift);
        start -= shift;
        fill -= shift;
        const auto moved = [shift](int32_t& pos) {
            pos = pos < 0 || size_t(pos) < shift ? -1 : int32_t(size_t(pos) - shift);
        };
        for (int c = kFirstFree; c < nextCode; ++c) moved(at[c]);
        moved(previousAt);
    }

    // Writes a long string that is not in the buffer: backwards through the prefixes down to
    // the 6 bytes its entry holds.
    void Spell(uint8_t* dst, int code) const {
        int c = code;
        for (size_t n = LengthOf(table[c]); n > size_t(kHead); --n, c = prefix[c])
            dst[n - 1] = last[c];
        std::memcpy(dst, &table[c], kHead);
    }

    // Decodes until one row is buffered past `start`, the data ends or the table breaks. The
    // state is worked on in locals (byte stores could alias members) and stored on the way out.
    template <bool OldStyle> void Decode() {
        uint8_t* const buf = out.get();
        uint64_t* const tab = table;
        const uint8_t* const src = source;
        const size_t srcLength = sourceLength;
        size_t srcPos = sourcePos;
        uint64_t acc = bits;
        int count = bitCount;
        int w = width;
        int next = nextCode;
        int prev = previous;
        int32_t prevAt = previousAt;
        size_t pos = fill;
        const size_t want = start + size_t(rowLength);
        // Standard strips fill `acc` from its most significant end, old-style ones from its
        // least. The whole-word load may take a byte in part; loading it again later adds the
        // very same bits, so the word is simply loaded before every code while 8 bytes remain.
        while (pos < want) {
            if (srcPos + 8 <= srcLength) {
                uint64_t word;
                std::memcpy(&word, src + srcPos, 8);
                if constexpr (OldStyle)
                    acc |= word << count;
                else
                    acc |= __builtin_bswap64(word) >> count;
                srcPos += size_t(63 - count) >> 3;
                count |= 56;
            } else if (count < w) {
                while (count <= 56 && srcPos < srcLength) {
                    const uint64_t byte = src[srcPos++];
                    acc |= OldStyle ? byte << count : byte << (56 - count);
                    count += 8;
                }
                if (count < w) {
                    ended = true;
                    break;
                }
            }
            int code;
            if constexpr (OldStyle) {
                code = int(acc & ((uint64_t(1) << w) - 1));
                acc >>= w;
            } else {
                code = int(acc >> (64 - w));
                acc <<= w;
            }
            count -= w;

            if (code == kEndOfInformation) {
                ended = true;
                break;
            }
            if (afterClear) {
                // The first code after Clear is a plain byte and defines nothing.
                if (code > 255) {
                    failed = true;
                    break;
                }
                afterClear = false;
                buf[pos] = uint8_t(code);
                prev = code;
                prevAt = Where(pos);
                ++pos;
                continue;
            }
            if (code == kClear) {
                w = 9;
                next = kFirstFree;
                afterClear = true;
                continue;
            }
            if (prev < 0) {
                // A strip that does not start with Clear starts with a plain byte.
                if (code > 255) {
                    failed = true;
                    break;
                }
                prev = code;
            }
            if (next >= kTableSize) {
                // No room for the code this one defines: the table is broken.
                failed = true;
                break;
            }
            // The new code: previous's string, written at prevAt, followed by the first byte of
            // this code's string (or, for the code being defined right now, of its own).
            const bool known = code < next;
            const uint64_t p = tab[prev];
            const uint64_t e = known ? tab[code] : p;
            const uint8_t byte = FirstOf(e);
            const size_t prevLength = LengthOf(p);
            const uint64_t head = prevLength < size_t(kHead) ? p | HeadByte(byte, prevLength) : p;
            const uint64_t added = WithLength(head, prevLength + 1);
            tab[next] = added;
            if (prevLength >= size_t(kHead)) {
                at[next] = prevAt;
                prefix[next] = int16_t(prev);
                last[next] = byte;
            }
            if (!known) code = next;
            ++next;
            if (next >= (OldStyle ? (1 << w) : (1 << w) - 1) && w < 12) ++w;

            uint8_t* dst = buf + pos;
            const size_t length = known ? LengthOf(e) : prevLength + 1;
            if (length <= size_t(kHead)) {
                const uint64_t whole = known ? e : added;
                std::memcpy(dst, &whole, 8);
            } else {
                if (known && at[code] >= 0) {
                    CopyBlocks(dst, buf + at[code], length);
                } else if (!known && prevAt >= 0) {
                    // previous's string was the last one written, right before dst.
                    CopyBlocks(dst, buf + prevAt, length - 1);
                    dst[length - 1] = byte;
                } else {
                    Spell(dst, code);
                }
                at[code] = Where(pos);
            }
            prev = code;
            prevAt = Where(pos);
            pos += length;
        }
        sourcePos = srcPos;
        bits = acc;
        bitCount = count;
        width = w;
        nextCode = next;
        previous = prev;
        previousAt = prevAt;
        fill = pos;
    }
};

} // namespace

const uint8_t* TiffLzwDecode(const uint8_t* strip, size_t stripLength, int rowLength,
                             std::unique_ptr<TIELzwState>& state) {
    if (!strip) {
        state.reset();
        return nullptr;
    }
    auto* s = dynamic_cast<TLzwDecoderState*>(state.get());
    if (!s) {
        if (rowLength <= 0) return nullptr;
        auto fresh = std::make_unique<TLzwDecoderState>();
        s = fresh.get();
        s->source = strip;
        s->sourceLength = stripLength;
        s->rowLength = rowLength;
        s->oldStyle = stripLength >= 2 && strip[0] == 0 && (strip[1] & 1);
        // Up to 50 rows ahead, fewer for very long rows so the buffer stays a few MiB.
        const size_t rows = std::clamp<size_t>(kBufferBytes / size_t(rowLength), 1, kBufferedRows);
        // At least as much room ahead as history kept, so that moving the history happens
        // once per that many decoded bytes however short the rows.
        const size_t ahead = std::max(size_t(rowLength) * rows, kHistory);
        s->capacity = kHistory + ahead + kTail;
        s->out = std::make_unique_for_overwrite<uint8_t[]>(s->capacity);
        s->Init();
        state = std::move(fresh);
    }
    if (s->failed) return nullptr;
    // Drop the row handed out last; what was decoded beyond it stays for the next one.
    s->start += s->handedOut;
    s->handedOut = 0;
    s->MakeRoom();
    if (!s->ended) {
        if (s->oldStyle)
            s->Decode<true>();
        else
            s->Decode<false>();
    }
    if (s->failed) return nullptr;
    const size_t row = size_t(s->rowLength);
    if (s->fill == s->start) return nullptr;
    s->padded = s->fill - s->start < row;
    if (s->padded) {
        std::memset(s->out.get() + s->fill, 0, s->start + row - s->fill);
        s->fill = s->start + row;
    }
    s->handedOut = row;
    return s->out.get() + s->start;
}

bool TiffLzwFailed(const TIELzwState* state) {
    const auto* s = dynamic_cast<const TLzwDecoderState*>(state);
    return !s || s->failed;
}

bool TiffLzwPadded(const TIELzwState* state) {
    const auto* s = dynamic_cast<const TLzwDecoderState*>(state);
    return s && s->padded;
}

} // namespace vardelo
