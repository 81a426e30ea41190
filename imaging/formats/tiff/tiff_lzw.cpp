#include "imaging/formats/tiff/tiff_lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vardelo {

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kTableSize = 4097;
constexpr size_t kBufferedRows = 50;
constexpr size_t kBufferBytes = size_t(4) << 20;

// A table entry is its prefix code and last byte; strings are spelled backwards through the
// prefixes, so the table needs no allocation per code.
struct TEntry {
    int16_t prefix = -1;
    uint8_t last = 0;
    uint8_t first = 0;
    uint16_t length = 0;
};

struct TLzwDecoderState final : TIELzwState {
    const uint8_t* source = nullptr;
    size_t sourceLength = 0;
    size_t bitPos = 0;
    bool oldStyle = false; // least significant bit first, no early width change
    int rowLength = 0;
    int width = 9;
    int nextCode = kFirstFree;
    int previous = -1;
    bool ended = false; // End of Information or no more bits
    bool failed = false;
    std::vector<uint8_t> out; // kBufferedRows rows plus room for the longest string
    size_t fill = 0;
    size_t handedOut = 0; // bytes of the last returned row, dropped at the next call
    TEntry table[kTableSize];

    void Reset() {
        width = 9;
        nextCode = kFirstFree;
    }

    // The next code, or -1 when the strip has no whole code left.
    int ReadCode() {
        if (bitPos + size_t(width) > sourceLength * 8) return -1;
        int code = 0;
        if (!oldStyle) {
            for (int i = 0; i < width; ++i, ++bitPos)
                code = (code << 1) | ((source[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
        } else {
            for (int i = 0; i < width; ++i, ++bitPos)
                code |= ((source[bitPos >> 3] >> (bitPos & 7)) & 1) << i;
        }
        return code;
    }

    void Output(int code) {
        const TEntry& e = table[code];
        uint8_t* end = out.data() + fill + e.length;
        for (int c = code; c >= 0; c = table[c].prefix) *--end = table[c].last;
        fill += e.length;
    }

    // Adds previous's string + byte; false when the table is full.
    bool Add(uint8_t byte) {
        if (nextCode >= kTableSize) return false;
        TEntry& e = table[nextCode];
        const TEntry& p = table[previous];
        e.prefix = int16_t(previous);
        e.last = byte;
        e.first = p.first;
        e.length = uint16_t(p.length + 1);
        ++nextCode;
        const int switchAt = oldStyle ? (1 << width) : (1 << width) - 1;
        if (nextCode >= switchAt && width < 12) ++width;
        return true;
    }

    // Decodes until one row is buffered, the data ends or the table breaks.
    void Decode() {
        const size_t limit = out.size() - kTableSize; // room for the longest string
        while (fill < size_t(rowLength) && fill <= limit && !ended && !failed) {
            int code = ReadCode();
            if (code < 0 || code == kEndOfInformation) {
                ended = true;
                break;
            }
            if (code == kClear) {
                Reset();
                code = ReadCode();
                if (code < 0 || code == kEndOfInformation) {
                    ended = true;
                    break;
                }
                if (code > 255) {
                    failed = true;
                    break;
                }
                Output(code);
                previous = code;
                continue;
            }
            if (previous < 0) previous = code > 255 ? -1 : code;
            if (previous < 0) {
                failed = true;
                break;
            }
            if (code < nextCode) {
                Output(code);
                if (!Add(table[code].first)) failed = true;
            } else {
                // The string being defined by this very code: previous + its own first byte.
                if (!Add(table[previous].first)) {
                    failed = true;
                    break;
                }
                code = nextCode - 1;
                Output(code);
            }
            previous = code;
        }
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
        s->out.resize(size_t(rowLength) * rows + kTableSize);
        for (int i = 0; i < 256; ++i) s->table[i] = TEntry{-1, uint8_t(i), uint8_t(i), 1};
        state = std::move(fresh);
    }
    if (s->failed) return nullptr;
    // Drop the row handed out last; keep what was decoded beyond it.
    if (s->handedOut) {
        std::memmove(s->out.data(), s->out.data() + s->handedOut, s->fill - s->handedOut);
        s->fill -= s->handedOut;
        s->handedOut = 0;
    }
    s->Decode();
    if (s->failed) return nullptr;
    if (s->fill == 0) return nullptr;
    if (s->fill < size_t(rowLength)) {
        std::memset(s->out.data() + s->fill, 0, size_t(rowLength) - s->fill);
        s->fill = size_t(rowLength);
    }
    s->handedOut = size_t(rowLength);
    return s->out.data();
}

bool TiffLzwFailed(const TIELzwState* state) {
    const auto* s = dynamic_cast<const TLzwDecoderState*>(state);
    return !s || s->failed;
}

} // namespace vardelo
