// LZW compression of TIFF strips: the classic hashed compressor (open addressing over 5003
// slots) with the TIFF conventions: codes most significant bit first, Clear at the start,
// width switched when the next code reaches the current maximum, table reset before 4094.
#include <array>
#include <cstring>

#include "imaging/core/stream.h"
#include "imaging/formats/tiff/tiff_lzw.h"

namespace vardelo {

namespace {

constexpr int kHashSize = 5003;
constexpr int kHashShift = 4; // 5003 doubled until 65536: four doublings, 8 - 4
constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kLastBeforeClear = 4093;
constexpr size_t kBufferSize = 4096;

// A slot holds its key ((byte << 12) + prefix, 20 bits) and its code (12 bits) in one word, so
// a probe is one load. Keys never reach 0xFFFFF (prefixes stay below 4094), so an all-ones word
// is an empty slot.
constexpr uint32_t kKeyMask = 0xFFFFF;
constexpr int kCodeShift = 20;
constexpr uint32_t kEmpty = 0xFFFFFFFF;

struct TLzwEncoderState final : TIELzwState {
    TStream* out = nullptr;
    bool failed = false;
    uint64_t accumulator = 0; // filled from the most significant end
    int accumulated = 0;
    std::array<uint8_t, kBufferSize> buffer{};
    size_t buffered = 0;
    int width = 9;
    int maxCode = 511;
    int nextCode = kFirstFree;
    bool clearPending = false;
    int prefix = -1; // none before the first byte
    std::array<uint32_t, kHashSize> slots;

    void ClearTable() { slots.fill(kEmpty); }

    void FlushBuffer() {
        if (buffered == 0) return;
        if (out->Write(buffer.data(), buffered) != buffered) failed = true;
        buffered = 0;
    }
    void PutCode(int code) {
        accumulator |= uint64_t(code) << (64 - accumulated - width);
        accumulated += width;
        if (accumulated >= 32) {
            // Whole bytes go out four at a time; the buffer always has room for them.
            const uint32_t word = uint32_t(accumulator >> 32);
            uint8_t* p = buffer.data() + buffered;
            p[0] = uint8_t(word >> 24);
            p[1] = uint8_t(word >> 16);
            p[2] = uint8_t(word >> 8);
            p[3] = uint8_t(word);
            buffered += 4;
            accumulator <<= 32;
            accumulated -= 32;
            if (buffered + 4 > kBufferSize) FlushBuffer();
        }
        if (clearPending) {
            clearPending = false;
            width = 9;
            maxCode = 511;
        } else if (nextCode >= maxCode && width < 12) {
            ++width;
            maxCode = (1 << width) - 1;
        }
    }
    void Start(uint8_t first) {
        ClearTable();
        prefix = first;
        PutCode(kClear);
    }

    // Takes the bytes of one row: the longest string in the table is extended byte by byte;
    // when it cannot be, its code goes out and string + byte gets the next code.
    void Add(const uint8_t* bytes, size_t n) {
        uint32_t* const table = slots.data();
        int p = prefix;
        for (size_t i = 0; i < n; ++i) {
            const int c = bytes[i];
            const uint32_t key = (uint32_t(c) << 12) + uint32_t(p);
            int slot = (c << kHashShift) ^ p;
            uint32_t v = table[slot];
            if ((v & kKeyMask) == key) {
                p = int(v >> kCodeShift);
                continue;
            }
            if (v != kEmpty) {
                // Secondary probe; the search also ends at the slot of key 0, which then
                // takes the new string.
                const int step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0) slot += kHashSize;
                    v = table[slot];
                    if ((v & kKeyMask) == key) {
                        found = true;
                        break;
                    }
                } while (v != kEmpty && (v & kKeyMask) != 0);
                if (found) {
                    p = int(v >> kCodeShift);
                    continue;
                }
            }
            PutCode(p);
            p = c;
            if (nextCode > kLastBeforeClear) {
                ClearTable();
                nextCode = kFirstFree;
                clearPending = true;
                PutCode(kClear);
            } else {
                table[slot] = key | uint32_t(nextCode++) << kCodeShift;
            }
        }
        prefix = p;
    }

    void Finish() {
        if (prefix >= 0) PutCode(prefix);
        PutCode(kEndOfInformation);
        for (; accumulated > 0; accumulated -= 8) {
            buffer[buffered++] = uint8_t(accumulator >> 56);
            accumulator <<= 8;
            if (buffered == kBufferSize) FlushBuffer();
        }
        accumulator = 0;
        accumulated = 0;
        FlushBuffer();
    }
};

} // namespace

bool TiffLzwEncode(const uint8_t* row, int rowLength, TStream& out,
                   std::unique_ptr<TIELzwState>& state) {
    if (!row) {
        auto* s = dynamic_cast<TLzwEncoderState*>(state.get());
        bool ok = true;
        if (s) {
            s->out = &out;
            s->Finish();
            ok = !s->failed;
        }
        state.reset();
        return ok;
    }
    auto* s = dynamic_cast<TLzwEncoderState*>(state.get());
    if (!s) {
        state = std::make_unique<TLzwEncoderState>();
        s = static_cast<TLzwEncoderState*>(state.get());
    }
    s->out = &out;
    int i = 0;
    if (s->prefix < 0 && rowLength > 0) s->Start(row[i++]);
    if (i < rowLength) s->Add(row + i, size_t(rowLength - i));
    return !s->failed;
}

} // namespace vardelo

namespace vardelo {

void InstallTiffLzwCoders() {
    if (!IEDefaultTiffLzwDecoder()) IESetDefaultTiffLzwDecoder(&TiffLzwDecode);
    if (!IEDefaultTiffLzwEncoder()) IESetDefaultTiffLzwEncoder(&TiffLzwEncode);
}

void InstallTiffLzwCodersOnce() {
    static const bool installed = (InstallTiffLzwCoders(), true);
    (void)installed;
}

} // namespace vardelo
