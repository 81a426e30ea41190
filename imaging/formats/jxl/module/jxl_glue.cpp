/*
 * Implements the libjxl glue. A thread pool is created only when the codec thread count exceeds
 * one. An input feeder carries the decoder's unused bytes into the next chunk. A bounded reader
 * takes in a whole stream, and a loop copies encoder output to a stream until the encoder reports
 * success.
 */
#include "imaging/formats/jxl/module/jxl_glue.h"

#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstring>

#include "imaging/core/library_settings.h"

namespace vardelo {

namespace {

// What the decoder is given at once: large enough that the call overhead does not count, small
// enough that a file is never held twice in memory.
constexpr size_t kJxlChunk = size_t(1) << 18;
constexpr size_t kJxlOutChunk = size_t(1) << 16;

} // namespace

TJxlThreads::TJxlThreads() {
    const int threads = IECodecThreads();
    // At one thread or fewer runner_ stays null, and both Attach overloads then succeed without
    // setting a runner.
    if (threads > 1) runner_ = JxlThreadParallelRunnerCreate(nullptr, size_t(threads));
}

TJxlThreads::~TJxlThreads() {
    if (runner_) JxlThreadParallelRunnerDestroy(runner_);
}

bool TJxlThreads::Attach(JxlDecoder* dec) const {
    return !runner_ ||
           JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner_) == JXL_DEC_SUCCESS;
}

bool TJxlThreads::Attach(JxlEncoder* enc) const {
    return !runner_ ||
           JxlEncoderSetParallelRunner(enc, JxlThreadParallelRunner, runner_) == JXL_ENC_SUCCESS;
}

bool TJxlInput::More(JxlDecoder* dec) {
    // ReleaseInput counts the bytes the decoder left unused, which sit at the buffer's end. With
    // 262144 bytes buffered and 100 left, those 100 move to the front and the next chunk follows
    // them.
    const size_t left = std::min(JxlDecoderReleaseInput(dec), buffer_.size());
    if (ended_) return false;
    if (left > 0) std::memmove(buffer_.data(), buffer_.data() + (buffer_.size() - left), left);
    buffer_.resize(left + kJxlChunk);
    const size_t got = stream_.Read(buffer_.data() + left, kJxlChunk);
    buffer_.resize(left + got);
    read_ += int64_t(got);
    if (JxlDecoderSetInput(dec, buffer_.data(), buffer_.size()) != JXL_DEC_SUCCESS) return false;
    if (got == 0) {
        // Closed input lets the decoder finish what runs to the end of the data (a last box of
        // unknown size); asking again after that means the data ends too soon.
        ended_ = true;
        JxlDecoderCloseInput(dec);
    }
    return true;
}

bool ReadAllBounded(TStream& stream, std::vector<uint8_t>& out, int64_t limit) {
    out.clear();
    for (;;) {
        const size_t at = out.size();
        out.resize(at + kJxlChunk);
        const size_t got = stream.Read(out.data() + at, kJxlChunk);
        out.resize(at + got);
        // The size is checked after each read, so up to one chunk past the limit is read before
        // refusing, while exactly limit bytes succeed.
        if (int64_t(out.size()) > limit) return false;
        if (got == 0) return true;
    }
}

bool DrainJxlEncoder(JxlEncoder* enc, TStream& stream, JxlEncoderError& error) {
    std::vector<uint8_t> chunk(kJxlOutChunk);
    for (;;) {
        uint8_t* next = chunk.data();
        size_t avail = chunk.size();
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        // Bytes made by this call are written before the status is judged, so the final call's
        // output is kept too.
        const size_t made = chunk.size() - avail;
        if (made > 0 && stream.Write(chunk.data(), made) != made) {
            error = JXL_ENC_ERR_OK;
            return false;
        }
        if (status == JXL_ENC_SUCCESS) return true;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            error = JxlEncoderGetError(enc);
            return false;
        }
    }
}

const char* JxlEncoderErrorText(JxlEncoderError error) {
    switch (error) {
    case JXL_ENC_ERR_OOM:
        return "out of memory";
    case JXL_ENC_ERR_JBRD:
        return "the JPEG cannot be stored for reconstruction";
    case JXL_ENC_ERR_BAD_INPUT:
        return "the input is not valid";
    case JXL_ENC_ERR_NOT_SUPPORTED:
        return "not supported";
    case JXL_ENC_ERR_API_USAGE:
        return "wrong use of the encoder";
    default:
        return "encoder error";
    }
}

} // namespace vardelo
