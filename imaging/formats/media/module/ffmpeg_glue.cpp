// FFmpeg glue: a demuxer over our byte stream and the log kept per thread.
#include "imaging/formats/media/module/ffmpeg_glue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace vardelo::ffmpeg {

namespace {

// Size of the read buffer handed to avio_alloc_context; Close frees it through io_->buffer, not
// through the pointer Open allocated.
constexpr int kIoBufferSize = 32768;
// The innermost live capture on this thread; captures nest through outer_, and LogCallback writes
// only to this one.
thread_local TLogCapture* current = nullptr;

void LogCallback(void* avcl, int level, const char* format, va_list args) {
    // The callback replaces printing for the whole process, so messages less severe than errors,
    // and any message on a thread with no capture, are dropped rather than printed.
    if (level > AV_LOG_ERROR || !current) return;
    char text[512];
    int prefix = 1;
    // Longer messages are cut to the 512-byte buffer.
    av_log_format_line2(avcl, level, format, args, text, sizeof text, &prefix);
    current->Keep(text);
}

} // namespace

TLogCapture* TLogCapture::Current() {
    return current;
}

void TLogCapture::Keep(std::string message) {
    // Only the first message is kept; later ones are ignored.
    if (!first_.empty()) return;
    // Trailing newlines and spaces are trimmed, e.g. "invalid data\n" becomes "invalid data".
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    first_ = std::move(message);
}

// Captures must be scoped locals destroyed in reverse order on the same thread, because the
// destructor restores outer_ as current.
TLogCapture::TLogCapture() : outer_(current) {
    // The library prints to the terminal unless told otherwise; once for the whole program.
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(LogCallback); });
    current = this;
}

TLogCapture::~TLogCapture() {
    current = outer_;
}

std::string Reason(const std::string& what, int error, const TLogCapture& log) {
    // A logged message wins over the code's text; with neither, as for error >= 0 and an empty
    // log, only `what` is returned.
    if (!log.FirstError().empty()) return what + ": " + log.FirstError();
    if (error < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(error, text, sizeof text);
        return what + ": " + text;
    }
    return what;
}

// Callbacks run inside the library: nothing may be thrown through it.
int TDemuxer::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<TDemuxer*>(opaque);
    try {
        const size_t got = self->stream_->Read(buffer, size_t(size));
        // A read of zero bytes is reported as end of file.
        return got == 0 ? AVERROR_EOF : int(got);
    } catch (...) {
        return AVERROR(EIO);
    }
}

int64_t TDemuxer::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<TDemuxer*>(opaque);
    try {
        // Offsets are relative to start_: with start_ 100 and size 1100 the length is 1000, and
        // SEEK_CUR +50 from stream position 600 gives target 550, setting the stream to 650.
        const int64_t length = self->stream_->Size() - self->start_;
        // AVSEEK_SIZE asks only for the length and must not move the stream.
        if (whence & AVSEEK_SIZE) return length;
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->stream_->Position() - self->start_ + offset;
            break;
        case SEEK_END:
            target = length + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        // Only targets from 0 up to the length are accepted; seeking exactly to the end is
        // allowed.
        if (target < 0 || target > length) return AVERROR(EINVAL);
        self->stream_->SetPosition(self->start_ + target);
        return target;
    } catch (...) {
        return AVERROR(EIO);
    }
}

bool TDemuxer::Open(TStream& stream, const char* formatName, int64_t maxPixels, std::string& why) {
    Close();
    // The capture spans the whole open so every Reason below can quote the library's message.
    TLogCapture log;
    stream_ = &stream;
    start_ = stream.Position();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) {
        why = "out of memory";
        return false;
    }
    // Read-only context: write flag 0 and no write callback; `this` comes back as opaque.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, Seek);
    if (!io_) {
        // io_ was never made, so the buffer must be freed here; after this line Close frees it.
        av_free(buffer);
        why = "out of memory";
        return false;
    }
    format_ = avformat_alloc_context();
    if (!format_) {
        why = "out of memory";
        Close();
        return false;
    }
    format_->pb = io_;
    // The custom IO flag keeps avformat_close_input from freeing pb, which Close frees itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // An unknown name yields null, and the library then probes the format.
    const AVInputFormat* input = av_find_input_format(formatName);
    // On failure the library frees the context it was handed.
    if (const int err = avformat_open_input(&format_, nullptr, input, nullptr); err < 0) {
        // The context is already gone, so Close must not touch it.
        format_ = nullptr;
        why = Reason("cannot open the video", err, log);
        Close();
        return false;
    }
    // Probing decodes frames: one thread, and the caller's pixel limit.
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    for (AVDictionary*& o : options) {
        av_dict_set_int(&o, "max_pixels", maxPixels, 0);
        av_dict_set(&o, "threads", "1", 0);
    }
    const int probed = avformat_find_stream_info(format_, options.data());
    // The dictionaries are freed whether or not probing succeeded.
    for (AVDictionary*& o : options) av_dict_free(&o);
    if (const int err = probed; err < 0) {
        why = Reason("cannot read the video's streams", err, log);
        Close();
        return false;
    }
    return true;
}

bool ConvertToBgr(const AVFrame& frame, AVFrame& bgr, std::string& why, const TLogCapture& log) {
    bgr.format = AV_PIX_FMT_BGR24;
    bgr.width = frame.width;
    bgr.height = frame.height;
    // The comma expression sets `why` and returns false.
    if (av_frame_get_buffer(&bgr, 0) < 0) return why = "out of memory", false;
    // Rows a conversion leaves out must not show what the heap held before.
    for (AVBufferRef* buffer : bgr.buf)
        if (buffer) std::memset(buffer->data, 0, buffer->size);
    const AVPixelFormat format = AVPixelFormat(frame.format);
    TScalePtr scale(sws_getContext(frame.width, frame.height, format, frame.width, frame.height,
                                   AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) {
        const char* name = av_get_pix_fmt_name(format);
        why =
            std::string("cannot convert video frames of pixel format ") + (name ? name : "unknown");
        return false;
    }
    const int rows =
        sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, bgr.data, bgr.linesize);
    if (rows != frame.height) {
        // With 100 of 480 rows written the reason says "(100 of 480 rows)"; a negative result
        // shows as 0 rows and is passed to Reason as the error code.
        why =
            Reason("cannot convert the video frame's pixels (" + std::to_string(std::max(rows, 0)) +
                       " of " + std::to_string(frame.height) + " rows)",
                   std::min(rows, 0), log);
        return false;
    }
    return true;
}

void TDemuxer::Close() {
    if (format_) avformat_close_input(&format_);
    if (io_) {
        // The buffer is freed through io_->buffer because the library may have replaced the one
        // allocated in Open.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    // start_ is left as is; Open sets it again.
    stream_ = nullptr;
}

} // namespace vardelo::ffmpeg
