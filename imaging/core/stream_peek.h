// Small helpers for content tests: look at a stream's next bytes and leave its position alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/core/stream.h"

namespace vardelo {

// Puts the stream back where it was when the guard was made.
class TIEPositionGuard {
public:
    explicit TIEPositionGuard(TStream& stream) : stream_(stream), start_(stream.Position()) {}
    ~TIEPositionGuard() {
        try {
            stream_.SetPosition(start_);
        } catch (...) {
            // A stream that cannot seek back has nothing left to protect.
        }
    }
    TIEPositionGuard(const TIEPositionGuard&) = delete;
    TIEPositionGuard& operator=(const TIEPositionGuard&) = delete;
    int64_t Start() const { return start_; }

private:
    TStream& stream_;
    int64_t start_;
};

// Reads up to `count` bytes from the current position and moves back; returns the bytes read.
inline size_t PeekBytes(TStream& stream, void* buffer, size_t count) {
    TIEPositionGuard guard(stream);
    return stream.Read(buffer, count);
}

// Bytes from the current position to the end.
inline int64_t BytesLeft(TStream& stream) {
    return stream.Remaining();
}

// The stream's first bytes read as a zero-terminated string of at most 5 characters: this is
// how the tag of a stream header ("JFIF", "PCX2", "TIFF") is recognised.
inline std::string PeekTag(TStream& stream) {
    uint8_t head[5] = {};
    const size_t got = PeekBytes(stream, head, sizeof head);
    std::string s;
    for (size_t i = 0; i < got && head[i] != 0; ++i) s += char(head[i]);
    return s;
}

inline uint16_t GetU16LE(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint16_t GetU16BE(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t GetU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t GetU32BE(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace vardelo
