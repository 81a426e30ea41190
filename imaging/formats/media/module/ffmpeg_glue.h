// FFmpeg glue: owning handles, a demuxer reading one of our byte streams, and the library's
// log turned into a reason. Nothing here knows the parameter record or the bitmap.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "imaging/core/stream.h"

namespace vardelo::ffmpeg {

struct TCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TScalePtr = std::unique_ptr<SwsContext, TScaleFree>;

// A demuxer of the named container format over `stream`, from its current position on. The
// stream must outlive it.
class TDemuxer {
public:
    TDemuxer() = default;
    TDemuxer(const TDemuxer&) = delete;
    TDemuxer& operator=(const TDemuxer&) = delete;
    ~TDemuxer() { Close(); }

    // False with `why` set when the container cannot be opened.
    // The probing decoders allocate no frame above `maxPixels`.
    bool Open(TStream& stream, const char* formatName, int64_t maxPixels, std::string& why);
    void Close();
    AVFormatContext* Context() const { return format_; }

private:
    static int ReadPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    TStream* stream_ = nullptr;
    int64_t start_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// While alive, FFmpeg's error messages on this thread are kept instead of printed; the first
// one is the reason a failed call gives.
class TLogCapture {
public:
    TLogCapture();
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;
    ~TLogCapture();
    const std::string& FirstError() const { return first_; }
    // The capture of this thread, if any.
    static TLogCapture* Current();
    void Keep(std::string message);

private:
    std::string first_;
    TLogCapture* outer_;
};

// "what: the library's message" (or the error code's text when the log said nothing).
std::string Reason(const std::string& what, int error, const TLogCapture& log);

// `frame` as blue-green-red rows in `bgr` (a fresh frame; its buffer starts zeroed). False with
// `why` when the conversion cannot be set up or does not write every row.
bool ConvertToBgr(const AVFrame& frame, AVFrame& bgr, std::string& why, const TLogCapture& log);

} // namespace vardelo::ffmpeg
