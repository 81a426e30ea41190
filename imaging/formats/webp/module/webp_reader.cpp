// The WebP reader: still files through libwebp's decoder, animations through its animation
// decoder (frames composed on the canvas as a viewer shows them), the container's metadata
// chunks through its demuxer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/pixel_format.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/webp/module/webp_codec.h"
#include "imaging/formats/webp/module/webp_glue.h"
#include "imaging/formats/webp/module/webp_metadata.h"
#include "imaging/formats/webp/webp.h"

namespace vardelo {

namespace {

using namespace webp;

// A header's size is held against the bytes that must code it before libwebp allocates its
// output. A lossy frame spends a few bits on every 16x16 macroblock however flat the picture:
// cwebp needs a byte for about 560 pixels of one flat grey. A lossless one codes a flat picture
// in ever fewer bits per pixel as it grows (cwebp -z 9: 704 bytes for 4096x4096 grey, about
// 24000 pixels a byte, some 48000 at the largest size). Both ratios below leave a wide margin
// above what an encoder reaches; an animation's frames may be of either kind.
constexpr double kLossyPixelsPerByte = double(1 << 16);
constexpr double kLosslessPixelsPerByte = double(1 << 18);

// The file's bytes: the RIFF chunk as far as its header sizes it and the stream holds it. What
// follows the chunk belongs to someone else; a chunk cut short is left to libwebp to judge.
bool ReadRiff(TStream& stream, std::vector<uint8_t>& bytes, TProgressRecord& progress) {
    uint8_t head[12];
    if (PeekBytes(stream, head, sizeof head) != sizeof head || !IsWebp(stream)) {
        progress.Abort("not a WebP file");
        return false;
    }
    const int64_t riffEnd = int64_t(GetU32LE(head + 4)) + 8;
    bytes.resize(size_t(std::clamp<int64_t>(stream.Remaining(), 0, riffEnd)));
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return true;
}

// The frame's bitstream is VP8L (lossless) rather than VP8.
bool FirstFrameLossless(const WebPDemuxer* demux) {
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux, 1, &it)) return false;
    WebPBitstreamFeatures f;
    const bool lossless =
        WebPGetFeatures(it.fragment.bytes, it.fragment.size, &f) == VP8_STATUS_OK && f.format == 2;
    WebPDemuxReleaseIterator(&it);
    return lossless;
}

void FillParams(const WebPDemuxer* demux, const WebPBitstreamFeatures& features,
                TIOParamsVals& params) {
    params.Width = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    params.Height = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    params.BitsPerSample = 8;
    params.SamplesPerPixel = features.has_alpha ? 4 : 3;
    params.WebpLossless = FirstFrameLossless(demux);
    params.SetImageCount(std::max(1, int(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT))));
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    TakeWebpMetadata(demux, params);
}

// Decoded rows (blue, green, red, and alpha when `channels` is 4) into the bitmap, the alpha
// into its alpha channel when `keepAlpha`.
void FillBitmap(const uint8_t* pixels, size_t stride, int channels, bool keepAlpha, int width,
                int height, TIEBitmap& bitmap, TProgressRecord& progress) {
    bitmap.Reallocate(width, height, ie24RGB);
    TIEBitmap* alpha = keepAlpha ? bitmap.AlphaBitmap() : nullptr;
    if (alpha) alpha->SetFull(false);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = pixels + size_t(y) * stride;
        uint8_t* out = bitmap.RowPointer(y);
        if (channels == 3) {
            std::memcpy(out, in, size_t(width) * 3);
        } else {
            uint8_t* a = alpha ? alpha->RowPointer(y) : nullptr;
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                if (a) a[x] = in[3];
            }
        }
        ReportPercent(progress, int(int64_t(y + 1) * 100 / height));
        if (progress.Aborted()) break;
    }
    bitmap.FlushRows();
    if (alpha) alpha->FlushRows();
}

void DecodeStill(const std::vector<uint8_t>& bytes, bool hasAlpha, TIEBitmap& bitmap,
                 TProgressRecord& progress) {
    TDecoderConfig config;
    config->output.colorspace = hasAlpha ? MODE_BGRA : MODE_BGR;
    config->options.use_threads = 0;
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &*config);
    if (status != VP8_STATUS_OK) {
        progress.Abort("WebP image could not be decoded: " + DecodeStatusText(status));
        return;
    }
    const WebPRGBABuffer& rgba = config->output.u.RGBA;
    FillBitmap(rgba.rgba, rgba.stride, hasAlpha ? 4 : 3, hasAlpha, config->output.width,
               config->output.height, bitmap, progress);
}

// Frame `index` (from 0) of an animation, composed over the frames before it on a transparent
// canvas. The alpha channel stays when the file says it has alpha or a pixel is not opaque
// (frames that leave part of the canvas uncovered).
void DecodeAnimation(const std::vector<uint8_t>& bytes, int index, int frameCount, bool hasAlpha,
                     TIEBitmap& bitmap, TProgressRecord& progress) {
    if (index < 0 || index >= frameCount) {
        progress.Abort("the WebP animation has " + std::to_string(frameCount) +
                       " frames; there is no frame " + std::to_string(index + 1));
        return;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        progress.Abort("the WebP animation decoder does not match its library");
        return;
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    TAnimDecoderPtr decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) {
        progress.Abort("the WebP animation could not be read: its frames are cut short or corrupt");
        return;
    }
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        progress.Abort("the WebP animation could not be read");
        return;
    }
    uint8_t* canvas = nullptr;
    for (int i = 0; i <= index; ++i) {
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
            progress.Abort("frame " + std::to_string(i + 1) +
                           " of the WebP animation could not be decoded");
            return;
        }
    }
    const int width = int(info.canvas_width), height = int(info.canvas_height);
    const size_t stride = size_t(width) * 4;
    bool keepAlpha = hasAlpha;
    for (size_t i = 3; !keepAlpha && i < stride * size_t(height); i += 4)
        keepAlpha = canvas[i] != 255;
    FillBitmap(canvas, stride, 4, keepAlpha, width, height, bitmap, progress);
}

} // namespace

void ReadWebp(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool paramsOnly, TIEMask*) {
    std::vector<uint8_t> bytes;
    if (!ReadRiff(stream, bytes, progress)) return;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        progress.Abort("bad WebP header: " + DecodeStatusText(status));
        return;
    }
    // The demuxer reads what it can of a file cut short: the header and the chunks before the
    // cut, so that the record is filled even when the pixels then fail.
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    TDemuxerPtr demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_PARSING_HEADER) {
        progress.Abort("bad WebP container: its chunks are corrupt or cut short");
        return;
    }
    FillParams(demux.get(), features, params);
    if (paramsOnly) return;
    if (!IECheckImageSize(params.Width, params.Height, "WebP", progress)) return;
    const bool lossyStill = !features.has_animation && features.format == 1;
    if (!IECheckDataHolds(params.Width, params.Height, int64_t(bytes.size()),
                          lossyStill ? kLossyPixelsPerByte : kLosslessPixelsPerByte, "WebP",
                          progress))
        return;
    if (features.has_animation)
        DecodeAnimation(bytes, params.ImageIndex(), params.ImageCount(), features.has_alpha, bitmap,
                        progress);
    else
        DecodeStill(bytes, features.has_alpha, bitmap, progress);
    if (!progress.Aborted() && bitmap.IsEmpty()) progress.Abort("the WebP file holds no image");
}

} // namespace vardelo
