// libjxl adaptation: handles that free themselves, the thread pool libjxl spreads its work over,
// and the feeder that hands the decoder our byte stream in bounded chunks. Nothing here knows
// about the parameter record or the bitmap; the reader and the writer decide what to do.
//
// libjxl reports errors through return values only; it never jumps and never calls back into
// our streams, so no C++ exception can unwind through its frames.
#pragma once

#include <jxl/decode.h>
#include <jxl/encode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/stream.h"

namespace vardelo {

struct TJxlDecoderDeleter {
    void operator()(JxlDecoder* dec) const { JxlDecoderDestroy(dec); }
};
struct TJxlEncoderDeleter {
    void operator()(JxlEncoder* enc) const { JxlEncoderDestroy(enc); }
};
using TJxlDecoder = std::unique_ptr<JxlDecoder, TJxlDecoderDeleter>;
using TJxlEncoder = std::unique_ptr<JxlEncoder, TJxlEncoderDeleter>;

// libjxl's thread pool, sized by the library-wide codec thread count: none (all work on the
// caller's thread) when that count is 1.
class TJxlThreads {
public:
    TJxlThreads();
    ~TJxlThreads();
    TJxlThreads(const TJxlThreads&) = delete;
    TJxlThreads& operator=(const TJxlThreads&) = delete;
    bool Attach(JxlDecoder* dec) const;
    bool Attach(JxlEncoder* enc) const;
    bool Several() const { return runner_ != nullptr; }

private:
    void* runner_ = nullptr;
};

// Hands the decoder the stream's bytes from its current position, a chunk at a time; bytes the
// decoder has not used yet are kept for the next call. At the stream's end the input is closed.
class TJxlInput {
public:
    explicit TJxlInput(TStream& stream) : stream_(stream), start_(stream.Position()) {}
    // After JXL_DEC_NEED_MORE_INPUT: gives the decoder what it has left plus the next chunk.
    // False when the stream had nothing more to give: the data ends too soon.
    bool More(JxlDecoder* dec);
    // The bytes handed over so far.
    int64_t BytesRead() const { return read_; }
    // The stream back where the feeding began, for another decoder.
    void Rewind() { stream_.SetPosition(start_); }
    TStream& Stream() { return stream_; }

private:
    TStream& stream_;
    int64_t start_;
    std::vector<uint8_t> buffer_;
    int64_t read_ = 0;
    bool ended_ = false;
};

// Reads everything from the stream's position into `out`, a chunk at a time, refusing more than
// `limit` bytes. False when the stream holds more.
bool ReadAllBounded(TStream& stream, std::vector<uint8_t>& out, int64_t limit);

// Writes what the encoder produces to `stream` until it is done. False when the encoder fails
// (`error` says how) or the stream takes fewer bytes than given (`error` JXL_ENC_ERR_OK).
bool DrainJxlEncoder(JxlEncoder* enc, TStream& stream, JxlEncoderError& error);

// The encoder's error code as words.
const char* JxlEncoderErrorText(JxlEncoderError error);

} // namespace vardelo
