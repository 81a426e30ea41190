// libwebp adaptation: owning handles for the decoder's, demuxer's, muxer's and encoder's
// objects, and the library's status codes in words. Nothing here knows the parameter record or
// the bitmap; the reader and the writer decide what to decode and encode.
#pragma once

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

namespace vardelo::webp {

struct TDemuxerFree {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TAnimDecoderFree {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct TMuxFree {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};
using TDemuxerPtr = std::unique_ptr<WebPDemuxer, TDemuxerFree>;
using TAnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, TAnimDecoderFree>;
using TMuxPtr = std::unique_ptr<WebPMux, TMuxFree>;

// The output buffer of one still decode, freed with the decoder's own call.
class TDecoderConfig {
public:
    TDecoderConfig() { WebPInitDecoderConfig(&config_); }
    ~TDecoderConfig() { WebPFreeDecBuffer(&config_.output); }
    TDecoderConfig(const TDecoderConfig&) = delete;
    TDecoderConfig& operator=(const TDecoderConfig&) = delete;
    WebPDecoderConfig& operator*() { return config_; }
    WebPDecoderConfig* operator->() { return &config_; }

private:
    WebPDecoderConfig config_;
};

// An encoder picture whose pixel planes it frees.
class TPicture {
public:
    TPicture() { WebPPictureInit(&picture_); }
    ~TPicture() { WebPPictureFree(&picture_); }
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    WebPPicture& operator*() { return picture_; }
    WebPPicture* operator->() { return &picture_; }

private:
    WebPPicture picture_;
};

// The bytes the encoder writes, gathered in memory.
class TMemoryWriter {
public:
    TMemoryWriter() { WebPMemoryWriterInit(&writer_); }
    ~TMemoryWriter() { WebPMemoryWriterClear(&writer_); }
    TMemoryWriter(const TMemoryWriter&) = delete;
    TMemoryWriter& operator=(const TMemoryWriter&) = delete;
    // Hands the picture's output to this writer.
    void Attach(WebPPicture& picture) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer_;
    }
    const uint8_t* Data() const { return writer_.mem; }
    size_t Size() const { return writer_.size; }

private:
    WebPMemoryWriter writer_;
};

// Bytes the muxer allocated (an assembled file).
class TMuxData {
public:
    TMuxData() { WebPDataInit(&data_); }
    ~TMuxData() { WebPDataClear(&data_); }
    TMuxData(const TMuxData&) = delete;
    TMuxData& operator=(const TMuxData&) = delete;
    WebPData* operator&() { return &data_; }
    const WebPData& operator*() const { return data_; }

private:
    WebPData data_;
};

// "the data ends too soon", "the bitstream is corrupt", ... for a decoder status.
std::string DecodeStatusText(VP8StatusCode status);
// The encoder's error of a picture in words.
std::string EncodeErrorText(WebPEncodingError error);
// The muxer's error in words.
std::string MuxErrorText(WebPMuxError error);

} // namespace vardelo::webp
