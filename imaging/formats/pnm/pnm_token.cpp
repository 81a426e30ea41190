/*
 * Splits any-map data into tokens, reading the stream through a 4096-byte buffer whose stream
 * offset is kept in base_. Next returns a header word, or a '#' comment with its text trimmed.
 * NextValue drops the comments. NextSample returns one whitespace-delimited plain sample and
 * discards comments. The destructor seeks the stream to the reader's position, so the bytes
 * buffered but not consumed are given back to the stream.
 */
#include <climits>

#include "imaging/formats/pnm/pnm.h"

namespace vardelo {

namespace {

constexpr size_t kChunk = 4096;
// Tokens are kept up to these lengths; the rest of an absurdly long one is consumed unseen.
constexpr size_t kMaxToken = 4096;
constexpr size_t kMaxComment = 65536;

bool IsAlnum(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && uint8_t(s[b]) <= ' ') ++b;
    while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

} // namespace

TPxmTokenReader::TPxmTokenReader(TStream& stream) : stream_(stream), base_(stream.Position()) {}

TPxmTokenReader::~TPxmTokenReader() {
    try {
        stream_.SetPosition(Position());
    } catch (...) {
        // Nothing sensible to do for a stream that cannot seek.
    }
}

int TPxmTokenReader::Peek() {
    // When the buffer is used up, base_ advances by its size before the refill, so base_ stays the
    // stream offset of buffer_[0]. A short read shrinks the buffer, and an empty one sets end_, so
    // later calls return -1 without reading again.
    if (pos_ == buffer_.size()) {
        if (end_) return -1;
        base_ += int64_t(buffer_.size());
        buffer_.resize(kChunk);
        buffer_.resize(stream_.Read(buffer_.data(), kChunk));
        pos_ = 0;
        if (buffer_.empty()) {
            end_ = true;
            return -1;
        }
    }
    return uint8_t(buffer_[pos_]);
}

int TPxmTokenReader::Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
}

std::string TPxmTokenReader::Next() {
    for (;;) {
        const int c = Get();
        if (c < 0) return {};
        if (c == '#') {
            std::string text;
            for (int d = Get(); d >= 0 && d != '\r' && d != '\n'; d = Get())
                if (text.size() < kMaxComment) text += char(d);
            return "#" + Trimmed(text);
        }
        // Any byte that is neither alphanumeric nor '#' is a separator and is skipped.
        if (!IsAlnum(c)) continue;
        std::string token(1, char(c));
        while (IsAlnum(Peek())) {
            const int d = Get();
            if (token.size() < kMaxToken) token += char(d);
        }
        // Consumes one byte after the token, so after a binary map's maxval the single separator
        // is eaten and the pixel data starts at the next byte.
        Get(); // the separator after a token belongs to it
        return token;
    }
}

std::string TPxmTokenReader::NextValue() {
    for (;;) {
        std::string t = Next();
        if (t.empty() || t[0] != '#') return t;
    }
}

std::string TPxmTokenReader::NextSample() {
    for (;;) {
        const int c = Get();
        if (c < 0) return {};
        if (c == '#') {
            for (int d = Get(); d >= 0 && d != '\r' && d != '\n'; d = Get()) {
            }
            continue;
        }
        if (IsPxmSpace(c)) continue;
        std::string sample(1, char(c));
        for (int d = Peek(); d >= 0 && d != '#' && !IsPxmSpace(d); d = Peek()) {
            Get();
            if (sample.size() < kMaxToken) sample += char(d);
        }
        return sample;
    }
}

bool IsPxmSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Takes digits only. An empty token, any other character, or a value above INT_MAX gives -1; for
// example, "2147483648" returns -1 at its last digit.
int PxmNumber(const std::string& token) {
    if (token.empty()) return -1;
    long long v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
        if (v > INT_MAX) return -1;
    }
    return int(v);
}

} // namespace vardelo
