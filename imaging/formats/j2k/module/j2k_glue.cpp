/*
 * Connects OpenJPEG to the library's byte streams and to its reasons for failure. A TJ2kStreamIO
 * is handed as user data to an OpenJPEG stream whose read, write, skip and seek callbacks move the
 * TStream relative to the position saved in `base`, and they note end of data or failure in the
 * io's flags for the caller to inspect after decoding or encoding. The message handlers fill a
 * TJ2kMessages in place. The caller's TJ2kStreamIO and TJ2kMessages must outlive the stream and
 * codec that point at them.
 */
#include "imaging/formats/j2k/module/j2k_glue.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/library_settings.h"

namespace vardelo {

namespace {

// OpenJPEG reads and writes through a buffer of this size.
constexpr OPJ_SIZE_T kBufferBytes = 1 << 16;

// Keeps a message without its line end; never throws.
void Keep(char (&slot)[160], const char* message) {
    if (!message) return;
    // strncpy leaves the copy unterminated when the message has 159 characters or more, so the
    // last byte is terminated by hand and longer messages are cut.
    std::strncpy(slot, message, sizeof slot - 1);
    slot[sizeof slot - 1] = '\0';
    // Trailing newlines, carriage returns and spaces are dropped, so "bad marker\n" is kept as
    // "bad marker".
    size_t n = std::strlen(slot);
    while (n > 0 && (slot[n - 1] == '\n' || slot[n - 1] == '\r' || slot[n - 1] == ' '))
        slot[--n] = '\0';
}

void OnError(const char* message, void* data) {
    auto* m = static_cast<TJ2kMessages*>(data);
    if (m->error[0] == '\0') Keep(m->error, message); // later errors follow from the first
}
void OnWarning(const char* message, void* data) {
    auto* m = static_cast<TJ2kMessages*>(data);
    Keep(m->warning, message);
    try {
        // At most 8 warnings are listed, each text once; the comparison uses the trimmed copy in
        // `warning`, so messages differing only in line ends count as one.
        if (m->warnings.size() < 8 &&
            std::find(m->warnings.begin(), m->warnings.end(), m->warning) == m->warnings.end())
            m->warnings.emplace_back(m->warning);
    } catch (...) {
        // Out of memory for a message: the last one is still in `warning`.
    }
}
void OnInfo(const char*, void*) {}

TJ2kStreamIO& IOOf(void* data) {
    return *static_cast<TJ2kStreamIO*>(data);
}

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    size_t got = 0;
    try {
        got = io.stream->Read(buffer, count);
    } catch (...) {
        io.failed = true;
        got = 0;
    }
    // Zero bytes, whether at the end of the data or after a raised error, go back as
    // (OPJ_SIZE_T)-1, OpenJPEG's end of stream; reachedEnd lets the reader tell a code stream that
    // was cut short.
    if (got == 0) {
        io.reachedEnd = true;
        return OPJ_SIZE_T(-1);
    }
    return got;
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    size_t put = 0;
    try {
        put = io.stream->Write(buffer, count);
    } catch (...) {
        put = 0;
    }
    // A partial write counts as a failure: `failed` is set and OpenJPEG gets -1.
    if (put < count) {
        io.failed = true;
        return OPJ_SIZE_T(-1);
    }
    return put;
}

// Reading: never beyond the end of the data; returns what was skipped, -1 when nothing could be.
OPJ_OFF_T SkipReadFn(OPJ_OFF_T count, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    try {
        const int64_t pos = io.stream->Position();
        const int64_t size = io.stream->Size();
        // Example: base 0, position 100, size 150: a skip of 80 lands at 150 and returns 50; a
        // skip of -200 stops at base and returns -100.
        const int64_t target = std::clamp<int64_t>(pos + count, io.base, std::max(size, pos));
        io.stream->SetPosition(target);
        // No movement for a nonzero count means the skip met the end or the base, which is told as
        // end of data.
        if (target == pos && count != 0) {
            io.reachedEnd = true;
            return -1;
        }
        return target - pos;
    } catch (...) {
        io.failed = true;
        return -1;
    }
}

// Writing: a skip forward leaves a gap that a later write fills.
OPJ_OFF_T SkipWriteFn(OPJ_OFF_T count, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    try {
        const int64_t pos = io.stream->Position();
        // Skips back past base are refused; forward skips are not bounded by the stream's size.
        if (pos + count < io.base) return -1;
        io.stream->SetPosition(pos + count);
        return count;
    } catch (...) {
        io.failed = true;
        return -1;
    }
}

OPJ_BOOL SeekReadFn(OPJ_OFF_T offset, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    try {
        // Offsets count from base and may reach the end exactly: with base 20 and size 120, offset
        // 100 is allowed and 101 refused.
        if (offset < 0 || io.base + offset > io.stream->Size()) return OPJ_FALSE;
        io.stream->SetPosition(io.base + offset);
        return OPJ_TRUE;
    } catch (...) {
        io.failed = true;
        return OPJ_FALSE;
    }
}

OPJ_BOOL SeekWriteFn(OPJ_OFF_T offset, void* data) {
    TJ2kStreamIO& io = IOOf(data);
    try {
        // Unlike the read seek there is no upper bound: the stream may be placed beyond its
        // current end.
        if (offset < 0) return OPJ_FALSE;
        io.stream->SetPosition(io.base + offset);
        return OPJ_TRUE;
    } catch (...) {
        io.failed = true;
        return OPJ_FALSE;
    }
}

} // namespace

void BindJ2kMessages(opj_codec_t* codec, TJ2kMessages& messages) {
    opj_set_error_handler(codec, OnError, &messages);
    opj_set_warning_handler(codec, OnWarning, &messages);
    // OnInfo ignores its data, so none is passed.
    opj_set_info_handler(codec, OnInfo, nullptr);
}

TJ2kStream MakeJ2kReadStream(TJ2kStreamIO& io) {
    io.base = io.stream->Position();
    TJ2kStream s(opj_stream_create(kBufferBytes, OPJ_STREAM_READ));
    if (!s) return s;
    // No free function is given: `io` stays the caller's and must outlive the stream object.
    opj_stream_set_user_data(s.get(), &io, nullptr);
    // The length is what remains from base, not the whole stream; a negative Remaining becomes 0.
    opj_stream_set_user_data_length(s.get(),
                                    OPJ_UINT64(std::max<int64_t>(0, io.stream->Remaining())));
    opj_stream_set_read_function(s.get(), ReadFn);
    opj_stream_set_skip_function(s.get(), SkipReadFn);
    opj_stream_set_seek_function(s.get(), SeekReadFn);
    return s;
}

TJ2kStream MakeJ2kWriteStream(TJ2kStreamIO& io) {
    io.base = io.stream->Position();
    TJ2kStream s(opj_stream_create(kBufferBytes, OPJ_STREAM_WRITE));
    if (!s) return s;
    opj_stream_set_user_data(s.get(), &io, nullptr);
    opj_stream_set_write_function(s.get(), WriteFn);
    opj_stream_set_skip_function(s.get(), SkipWriteFn);
    opj_stream_set_seek_function(s.get(), SeekWriteFn);
    return s;
}

void SetJ2kThreads(opj_codec_t* codec) {
    // Without an explicit count OpenJPEG would follow the OPJ_NUM_THREADS environment variable;
    // zero keeps all work on the caller's thread.
    const int threads = opj_has_thread_support() ? IECodecThreads() : 1;
    // For example, a setting of 4 with thread support hands 4 threads to OpenJPEG; a setting of 1,
    // or a build without threads, hands 0.
    opj_codec_set_threads(codec, threads > 1 ? threads : 0);
}

} // namespace vardelo
