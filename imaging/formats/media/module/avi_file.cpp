// Video frames through FFmpeg: the first video stream of an AVI container, its frame count and
// delay, and one frame decoded from the key frame before it.
#include "imaging/formats/media/module/avi_file.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/core/colors.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/library_settings.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace vardelo {

namespace {

using namespace ffmpeg;

constexpr char kFormatName[] = "AVI";

AVStream* VideoStream(const TAviFile& avi) {
    AVFormatContext* fc = avi.Demuxer.Context();
    return fc && avi.StreamIndex >= 0 ? fc->streams[avi.StreamIndex] : nullptr;
}

int FindVideoStream(AVFormatContext* fc) {
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return int(i);
    return -1;
}

// Opens the container and finds its first video stream.
bool OpenContainer(TAviFile& avi, std::string& why) {
    avi.Stream->SetPosition(avi.Start);
    if (!avi.Demuxer.Open(*avi.Stream, "avi", std::min<int64_t>(IEMaxImagePixels(), INT_MAX), why))
        return false;
    avi.StreamIndex = FindVideoStream(avi.Demuxer.Context());
    if (avi.StreamIndex < 0) {
        why = "the video file has no video stream";
        avi.Demuxer.Close();
        return false;
    }
    return true;
}

// The packets of the video stream, when the container gives no count. Bounded by the data.
int64_t CountPackets(TAviFile& avi) {
    TPacketPtr packet(av_packet_alloc());
    if (!packet) return 0;
    int64_t count = 0;
    while (av_read_frame(avi.Demuxer.Context(), packet.get()) >= 0) {
        if (packet->stream_index == avi.StreamIndex) ++count;
        av_packet_unref(packet.get());
    }
    return count;
}

// Frames are numbered in units of the stream's time base, which for this container is the
// header's scale / rate: one unit per frame.
int64_t FrameNumber(const AVStream* st, int64_t timestamp) {
    const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return timestamp - first;
}

// 1000 / (rate / scale), truncated; 0 for a stream without a rate.
int FrameDelay(const AVStream* st) {
    const AVRational tb = st->time_base;
    if (tb.num <= 0 || tb.den <= 0) return 0;
    return int(std::min<int64_t>(INT_MAX, int64_t(1000) * tb.num / tb.den));
}

// The bit count of the stored frame: the header's, or one that fits the decoded pixel format.
int FrameBitCount(const AVCodecParameters* par) {
    if (par->bits_per_coded_sample > 0) return par->bits_per_coded_sample;
    switch (par->format) {
    case AV_PIX_FMT_MONOWHITE:
    case AV_PIX_FMT_MONOBLACK:
        return 1;
    case AV_PIX_FMT_PAL8:
    case AV_PIX_FMT_GRAY8:
        return 8;
    case AV_PIX_FMT_RGB555LE:
    case AV_PIX_FMT_BGR555LE:
        return 15;
    default:
        return 24;
    }
}

void SetBitsFor(int bitCount, TIOParamsVals& params) {
    switch (bitCount) {
    case 1:
        params.BitsPerSample = 1, params.SamplesPerPixel = 1;
        break;
    case 4:
        params.BitsPerSample = 4, params.SamplesPerPixel = 1;
        break;
    case 8:
        params.BitsPerSample = 8, params.SamplesPerPixel = 1;
        break;
    case 15:
        params.BitsPerSample = 5, params.SamplesPerPixel = 3;
        break;
    default:
        params.BitsPerSample = 8, params.SamplesPerPixel = 3;
        break;
    }
}

// Frames can be found by seeking when each key frame decodes alone and frames come out in the
// order they are stored: not for palette frames (a palette change travels with an earlier
// frame) nor for codecs that reorder frames (the container's stamps are decode order).
bool CanSeek(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    return par->format != AV_PIX_FMT_PAL8 && par->video_delay == 0 &&
           (par->bits_per_coded_sample == 0 || par->bits_per_coded_sample > 8);
}

class TFrameDecoder {
public:
    bool Open(const AVStream* st, std::string& why, const TLogCapture& log) {
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) {
            why = std::string("no decoder for the video's codec ") +
                  avcodec_get_name(st->codecpar->codec_id);
            return false;
        }
        context_.reset(avcodec_alloc_context3(codec));
        if (!context_) return why = "out of memory", false;
        if (const int err = avcodec_parameters_to_context(context_.get(), st->codecpar); err < 0)
            return why = Reason("cannot set up the video decoder", err, log), false;
        context_->thread_count = 1;
        context_->max_pixels = std::min<int64_t>(IEMaxImagePixels(), INT_MAX);
        if (const int err = avcodec_open2(context_.get(), codec, nullptr); err < 0)
            return why = Reason("cannot open the video decoder", err, log), false;
        return true;
    }
    AVCodecContext* Context() const { return context_.get(); }

private:
    TCodecContextPtr context_;
};

// Decodes until the frame numbered `index` comes out; `seeked`: the demuxer stands at a key
// frame before it, so frames are told by their time stamps, else by their place from the start.
// A packet that fails to decode keeps its frame's place: what comes out is frame `index` of the
// stream or a failure, never a later frame. `cutShort`: the packet last sent before the frame
// came out (its own, for decoders that do not hold frames back) was shorter than the file said.
bool DecodeUntil(TAviFile& avi, AVCodecContext* decoder, int index, bool seeked, AVFrame* out,
                 bool& cutShort, std::string& why, const TLogCapture& log) {
    AVFormatContext* fc = avi.Demuxer.Context();
    const AVStream* st = VideoStream(avi);
    TPacketPtr packet(av_packet_alloc());
    if (!packet) return why = "out of memory", false;
    const std::string name = "video frame " + std::to_string(index);
    int64_t place = 0; // frames and failed packets so far
    bool draining = false;
    int lastError = 0;
    const auto undecodable = [&](int err) {
        why = Reason(name + " cannot be decoded", err, log);
        return false;
    };
    // A decode that failed takes a place; the one asked for fails the load.
    const auto failedPlace = [&](int err) {
        lastError = err;
        return !seeked && place++ == index;
    };
    bool lastPacketShort = false;
    for (;;) {
        // Everything the decoder has ready first.
        for (;;) {
            const int err = avcodec_receive_frame(decoder, out);
            if (err == AVERROR(EAGAIN)) break;
            if (err == AVERROR_EOF || (err < 0 && draining)) {
                if (lastError < 0) return undecodable(lastError);
                why = name + " is missing from the file";
                return false;
            }
            if (err < 0) {
                if (failedPlace(err)) return undecodable(err);
                break;
            }
            const int64_t ts = out->best_effort_timestamp;
            const int64_t number = seeked && ts != AV_NOPTS_VALUE ? FrameNumber(st, ts) : place;
            ++place;
            if (number == index) {
                cutShort = lastPacketShort;
                return true;
            }
            av_frame_unref(out);
            if (number > index) { // the frame asked for never came out
                if (lastError < 0) return undecodable(lastError);
                why = name + " is missing from the file";
                return false;
            }
        }
        if (draining) continue;
        const int read = av_read_frame(fc, packet.get());
        if (read < 0) {
            draining = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (packet->stream_index == avi.StreamIndex) {
            lastPacketShort = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
            const int err = avcodec_send_packet(decoder, packet.get());
            if (err < 0 && err != AVERROR(EAGAIN) && failedPlace(err)) {
                av_packet_unref(packet.get());
                return undecodable(err);
            }
        }
        av_packet_unref(packet.get());
    }
}

// A frame that came out of damaged data loads, saying so: concealed errors, data cut short, or
// anything the library complained of on the way to it.
void WarnOfDamage(const AVFrame& frame, int index, bool cutShort, const TLogCapture& log,
                  TProgressRecord& progress) {
    const std::string name = "video frame " + std::to_string(index);
    if ((frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags)
        progress.Warn(name + " is damaged; the decoder filled in what it could not read");
    if (cutShort) progress.Warn(name + " is cut short in the file");
    if (!log.FirstError().empty())
        progress.Warn("errors while decoding up to " + name + ": " + log.FirstError());
}

void CopyToBitmap(const AVFrame* bgr, bool bilevel, TIEBitmap& bitmap) {
    bitmap.Reallocate(bgr->width, bgr->height, bilevel ? ie1g : ie24RGB);
    for (int y = 0; y < bgr->height; ++y) {
        const uint8_t* in = bgr->data[0] + int64_t(y) * bgr->linesize[0];
        uint8_t* row = bitmap.RowPointer(y);
        if (!bilevel) {
            std::memcpy(row, in, size_t(bgr->width) * 3);
            continue;
        }
        std::memset(row, 0, size_t(bgr->width + 7) / 8);
        for (int x = 0; x < bgr->width; ++x, in += 3)
            if (GrayOf(in[2], in[1], in[0]) >= 128) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

} // namespace

int OpenAviFile(TAviFile& avi, TStream& stream, TIOParamsVals& params, TProgressRecord& progress) {
    CloseAviFile(avi);
    params.SetImageCount(0);
    avi.Stream = &stream;
    avi.Start = stream.Position();
    std::string why;
    if (!OpenContainer(avi, why)) {
        CloseAviFile(avi);
        progress.Abort(why);
        return 0;
    }
    const AVStream* st = VideoStream(avi);
    int64_t length = st->nb_frames;
    if (length <= 0) {
        length = CountPackets(avi);
        // Reading to the end leaves the demuxer there; a fresh one starts at the beginning.
        if (!OpenContainer(avi, why)) {
            CloseAviFile(avi);
            progress.Abort(why);
            return 0;
        }
    }
    if (length <= 0) {
        CloseAviFile(avi);
        progress.Abort("the video has no frames");
        return 0;
    }
    avi.Length = int(std::min<int64_t>(length, INT_MAX));
    params.SetImageCount(avi.Length);
    params.AviFrameCount = avi.Length;
    params.AviFrameDelay = 0;
    return avi.Length;
}

void AviStreamParams(const TAviFile& avi, TIOParamsVals& params) {
    const AVStream* st = VideoStream(avi);
    if (!st) return;
    params.SetImageCount(avi.Length);
    params.AviFrameCount = avi.Length;
    params.AviFrameDelay = FrameDelay(st);
    params.Width = st->codecpar->width;
    params.Height = st->codecpar->height;
    SetBitsFor(FrameBitCount(st->codecpar), params);
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.ColorMap.clear();
    params.ColorMapCount = 0;
}

void LoadAviFrame(TAviFile& avi, int index, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress) {
    const AVStream* st = VideoStream(avi);
    if (!st) return progress.Abort("no video is open");
    if (index < 0 || index >= avi.Length)
        return progress.Abort("the video has " + std::to_string(avi.Length) +
                              " frames; there is no frame " + std::to_string(index));
    const AVCodecParameters* par = st->codecpar;
    if (!IECheckImageSize(par->width, par->height, kFormatName, progress)) return;
    const int bitCount = FrameBitCount(par);

    TLogCapture log;
    std::string why;
    TFrameDecoder decoder;
    if (!decoder.Open(st, why, log)) return progress.Abort(why);
    TFramePtr frame(av_frame_alloc());
    TFramePtr bgr(av_frame_alloc());
    if (!frame || !bgr) return progress.Abort("out of memory");
    // From the key frame at or before the one asked for where the frames can be told by their
    // time stamps; otherwise, or when that does not find it, counted from the start.
    bool found = false;
    bool cutShort = false;
    if (index > 0 && CanSeek(st)) {
        const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        if (av_seek_frame(avi.Demuxer.Context(), avi.StreamIndex, first + index,
                          AVSEEK_FLAG_BACKWARD) >= 0)
            found =
                DecodeUntil(avi, decoder.Context(), index, true, frame.get(), cutShort, why, log);
        if (!found) {
            if (!OpenContainer(avi, why) || !decoder.Open(VideoStream(avi), why, log))
                return progress.Abort(why);
            st = VideoStream(avi);
        }
    }
    if (!found &&
        !DecodeUntil(avi, decoder.Context(), index, false, frame.get(), cutShort, why, log))
        return progress.Abort(why);
    if (!IECheckImageSize(frame->width, frame->height, kFormatName, progress)) return;
    if (!ConvertToBgr(*frame, *bgr, why, log)) return progress.Abort(why);
    WarnOfDamage(*frame, index, cutShort, log, progress);

    AviStreamParams(avi, params);
    CopyToBitmap(bgr.get(), bitCount == 1, bitmap);
    params.Width = frame->width;
    params.Height = frame->height;
}

void CloseAviFile(TAviFile& avi) {
    avi.Demuxer.Close();
    avi.StreamIndex = -1;
    avi.Length = 0;
}

} // namespace vardelo
