// The WebP writer: the bitmap's rows as the encoder's ARGB picture, encoded lossy or lossless
// by libwebp, and the record's metadata added as chunks by its muxer.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/webp/module/webp_codec.h"
#include "imaging/formats/webp/module/webp_glue.h"
#include "imaging/formats/webp/module/webp_metadata.h"
#include "imaging/formats/webp/webp.h"

namespace vardelo {

namespace {

using namespace webp;

// The first half of the progress is filling the picture, the second the encoder's own.
struct TEncodeProgress {
    TProgressRecord* progress = nullptr;
};

int EncoderHook(int percent, const WebPPicture* picture) {
    const auto* p = static_cast<const TEncodeProgress*>(picture->user_data);
    ReportPercent(*p->progress, 50 + percent / 2);
    return p->progress->Aborted() ? 0 : 1;
}

// The encoder's settings from the record: lossless as asked, else lossy at the run's quality.
// Encoding runs on the calling thread; the run already works on several files at once.
bool ConfigFor(const TIOParamsVals& params, WebPConfig& config) {
    if (!WebPConfigInit(&config)) return false;
    if (params.WebpLossless) {
        config.lossless = 1;
        // A lossless file gives back every pixel, also the colour under transparent ones.
        config.exact = 1;
    } else {
        const int quality = params.WebpQuality >= 0 ? params.WebpQuality : params.JpegQuality;
        config.quality = float(std::clamp(quality, 0, 100));
        config.alpha_quality = 100;
    }
    config.thread_level = 0;
    return WebPValidateConfig(&config) != 0;
}

// The bitmap's colours and transparency as ARGB words, row by row.
bool FillPicture(TIEBitmap& bitmap, const TIEMask* mask, WebPPicture& picture,
                 TProgressRecord& progress) {
    const int width = bitmap.Width(), height = bitmap.Height();
    picture.width = width;
    picture.height = height;
    picture.use_argb = 1;
    if (!WebPPictureAlloc(&picture)) {
        progress.Abort("no memory for the WebP picture of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
        return false;
    }
    const TAlphaSource alpha(bitmap, mask);
    std::vector<TRGB> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        RowToRGB(bitmap, y, row.data());
        uint32_t* out = picture.argb + size_t(y) * size_t(picture.argb_stride);
        for (int x = 0; x < width; ++x) {
            const TRGB c = row[size_t(x)];
            const uint32_t a = alpha.Present() ? alpha.At(x, y) : 255;
            out[x] = (a << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        }
        ReportPercent(progress, int(int64_t(y + 1) * 50 / height));
        if (progress.Aborted()) return false;
    }
    return true;
}

// The encoded still image with the metadata chunks added; false with `why` set on failure.
bool WriteWithChunks(TStream& stream, const uint8_t* image, size_t size,
                     const std::vector<TWebpChunk>& chunks, std::string& why) {
    TMuxPtr mux(WebPMuxNew());
    if (!mux) {
        why = "no memory for the WebP muxer";
        return false;
    }
    const WebPData bitstream{image, size};
    WebPMuxError err = WebPMuxSetImage(mux.get(), &bitstream, 0);
    for (const TWebpChunk& chunk : chunks) {
        if (err != WEBP_MUX_OK) break;
        const WebPData data{chunk.bytes.data(), chunk.bytes.size()};
        err = WebPMuxSetChunk(mux.get(), chunk.fourcc, &data, 0);
    }
    TMuxData assembled;
    if (err == WEBP_MUX_OK) err = WebPMuxAssemble(mux.get(), &assembled);
    if (err != WEBP_MUX_OK) {
        why = "the WebP metadata chunks could not be added: " + MuxErrorText(err);
        return false;
    }
    stream.WriteBuffer((*assembled).bytes, (*assembled).size);
    return true;
}

} // namespace

void WriteWebp(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) {
        progress.Abort("an empty image cannot be written as WebP");
        return;
    }
    if (width > kWebpMaxSide || height > kWebpMaxSide) {
        progress.Abort("WebP holds at most " + std::to_string(kWebpMaxSide) +
                       " pixels a side; this image is " + std::to_string(width) + " x " +
                       std::to_string(height));
        return;
    }
    WebPConfig config;
    if (!ConfigFor(params, config)) {
        progress.Abort("the WebP encoder settings are invalid");
        return;
    }
    TPicture picture;
    if (!FillPicture(bitmap, mask, *picture, progress)) return;
    TMemoryWriter writer;
    writer.Attach(*picture);
    TEncodeProgress hook{&progress};
    picture->user_data = &hook;
    picture->progress_hook = EncoderHook;
    if (!WebPEncode(&config, &*picture)) {
        progress.Abort("WebP encoding failed: " + EncodeErrorText(picture->error_code));
        return;
    }
    const std::vector<TWebpChunk> chunks = WebpMetadataChunks(params);
    if (chunks.empty()) {
        stream.WriteBuffer(writer.Data(), writer.Size());
        return;
    }
    std::string why;
    if (!WriteWithChunks(stream, writer.Data(), writer.Size(), chunks, why)) progress.Abort(why);
}

} // namespace vardelo
