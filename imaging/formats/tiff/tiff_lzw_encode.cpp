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
constexpr size_t kBufferSize = 254;

struct TLzwEncoderState final : TIELzwState {
    TStream* out = nullptr;
    bool failed = false;
    uint32_t accumulator = 0; // filled from the most significant end
    int accumulated = 0;
    std::array<uint8_t, kBufferSize> buffer{};
    size_t buffered = 0;
    int width = 9;
    int maxCode = 511;
    int nextCode = kFirstFree;
    bool clearPending = false;
    int prefix = -1; // none before the first byte
    std::array<int32_t, kHashSize> keys;
    std::array<uint16_t, kHashSize> codes{};

    void ClearTable() { keys.fill(-1); }

    void FlushBuffer() {
        if (buffered == 0) return;
        if (out->Write(buffer.data(), buffered) != buffered) failed = true;
        buffered = 0;
    }
    void PutByte(uint8_t b) {
        buffer[buffered++] = b;
        if (buffered == kBufferSize) FlushBuffer();
    }
    void PutCode(int code) {
        accumulator |= uint32_t(code) << (32 - accumulated - width);
        accumulated += width;
        while (accumulated >= 8) {
            PutByte(uint8_t(accumulator >> 24));
            accumulator <<= 8;
            accumulated -= 8;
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
    void Add(uint8_t c) {
        const int32_t key = (int32_t(c) << 12) + prefix;
        int slot = (int(c) << kHashShift) ^ prefix;
        if (keys[size_t(slot)] == key) {
            prefix = codes[size_t(slot)];
            return;
        }
        if (keys[size_t(slot)] >= 0) {
            const int step = slot == 0 ? 1 : kHashSize - slot;
            do {
                slot -= step;
                if (slot < 0) slot += kHashSize;
                if (keys[size_t(slot)] == key) {
                    prefix = codes[size_t(slot)];
                    return;
                }
            } while (keys[size_t(slot)] > 0);
        }
        PutCode(prefix);
        prefix = c;
        if (nextCode > kLastBeforeClear) {
            ClearTable();
            nextCode = kFirstFree;
            clearPending = true;
            PutCode(kClear);
        } else {
            keys[size_t(slot)] = key;
            codes[size_t(slot)] = uint16_t(nextCode++);
        }
    }
    void Finish() {
        if (prefix >= 0) PutCode(prefix);
        PutCode(kEndOfInformation);
        if (accumulated > 0) PutByte(uint8_t(accumulator >> 24));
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
    for (; i < rowLength; ++i) s->Add(row[i]);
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
