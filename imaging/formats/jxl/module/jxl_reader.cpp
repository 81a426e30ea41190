// The JPEG XL reader: one pass of libjxl's decoder over the stream, fed in chunks. The header
// gives the size (checked before anything is allocated), the colour profile and the metadata
// boxes; the pixels of the wanted frame arrive row piece by row piece through a callback that
// writes them straight into the bitmap, so no second copy of the image is ever held. A file made
// from a JPEG that keeps what rebuilding it takes is read a second time for that JPEG.
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jxl/jxl.h"
#include "imaging/formats/jxl/module/jxl_codec.h"
#include "imaging/formats/jxl/module/jxl_glue.h"

namespace vardelo {

namespace {

// A metadata box or colour profile larger than this is no photo's metadata: the file is refused
// rather than the memory spent (Brotli-compressed boxes could otherwise unpack without end).
constexpr size_t kMaxMetadataBytes = size_t(16) << 20;
// A frame lists every group of its pixels in its table of contents, so even a flat image costs
// bytes in proportion to its area: cjxl stores a flat 8192x8192 image in 2605 bytes, about 26,000
// pixels a byte. Ten times that, and a megapixel that a header alone may claim, is what a file
// is allowed before anything is allocated for it.
constexpr double kJxlPixelsPerByte = double(1 << 18);
constexpr int64_t kJxlHeaderPixels = int64_t(1) << 20;

// Where the decoder's pixels go: the bitmap's rows and its alpha channel.
struct TPixelSink {
    TIEBitmap* bitmap = nullptr;
    TIEBitmap* alpha = nullptr;
    int channels = 3;           // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha
    int sampleBytes = 1;        // 2: 16-bit samples, of which the top 8 bits are kept
    std::mutex* lock = nullptr; // set when the decoder runs on several threads
};

inline uint8_t Top8(const uint8_t* s, int sampleBytes) {
    if (sampleBytes == 1) return *s;
    uint16_t v;
    std::memcpy(&v, s, 2);
    return uint8_t(v >> 8);
}

void OnPixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    const TPixelSink& sink = *static_cast<const TPixelSink*>(opaque);
    std::unique_lock<std::mutex> guard;
    if (sink.lock) guard = std::unique_lock<std::mutex>(*sink.lock);
    const auto* s = static_cast<const uint8_t*>(pixels);
    auto* row = reinterpret_cast<TRGB*>(sink.bitmap->RowPointer(int(y))) + x;
    const int step = sink.channels * sink.sampleBytes, b = sink.sampleBytes;
    const bool gray = sink.channels <= 2;
    for (size_t i = 0; i < count; ++i, s += step) {
        const uint8_t r = Top8(s, b);
        row[i] = gray ? TRGB{r, r, r} : TRGB{Top8(s + 2 * b, b), Top8(s + b, b), r};
    }
    if (sink.alpha) {
        uint8_t* a = sink.alpha->RowPointer(int(y)) + x;
        s = static_cast<const uint8_t*>(pixels) + (sink.channels - 1) * b;
        for (size_t i = 0; i < count; ++i, s += step) a[i] = Top8(s, b);
    }
}

bool IsType(const JxlBoxType type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// A buffer the decoder fills a piece at a time (a metadata box), growing as it asks for more,
// never beyond its limit.
class TGrowingOutput {
public:
    explicit TGrowingOutput(size_t limit) : limit_(limit) {}
    bool Active() const { return active_; }
    // Hands the decoder the first piece.
    template <typename Set> bool Start(Set set, size_t first) {
        data_.assign(std::min(first, limit_), 0);
        active_ = true;
        return set(data_.data(), data_.size());
    }
    // The decoder filled what it had: keep it and hand over room for more. False at the limit.
    template <typename Release, typename Set> bool Grow(Release release, Set set) {
        const size_t used = data_.size() - std::min(release(), data_.size());
        if (data_.size() >= limit_) return false;
        data_.resize(std::min(limit_, data_.size() * 2));
        return set(data_.data() + used, data_.size() - used);
    }
    // The decoder is done with it: the bytes it wrote.
    template <typename Release> std::vector<uint8_t> Finish(Release release) {
        const size_t used = data_.size() - std::min(release(), data_.size());
        data_.resize(used);
        active_ = false;
        return std::move(data_);
    }

private:
    std::vector<uint8_t> data_;
    size_t limit_;
    bool active_ = false;
};

class TJxlRead {
public:
    TJxlRead(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly)
        : input_(stream), bitmap_(bitmap), params_(params), progress_(progress),
          paramsOnly_(paramsOnly), dataBytes_(BytesLeft(stream)), box_(kMaxMetadataBytes) {}

    void Run();

private:
    bool Setup();
    bool OnBasicInfo();
    bool OnColour();
    bool OnBox();
    bool FinishBox();
    bool OnImageBuffer();
    void OnEnd();
    void RebuildJpeg();
    void Fail(const std::string& why) { progress_.Abort(why); }

    TJxlInput input_;
    TIEBitmap& bitmap_;
    TIOParamsVals& params_;
    TProgressRecord& progress_;
    const bool paramsOnly_;
    const int64_t dataBytes_; // the file's size from its signature on
    TJxlDecoder dec_;
    TJxlThreads threads_;
    std::mutex lock_;
    JxlBasicInfo info_{};
    TPixelSink sink_;
    TGrowingOutput box_;
    JxlBoxType boxType_{};
    bool jpegKept_ = false; // the file keeps what rebuilding the JPEG it was made from takes
    int wanted_ = 0;        // the frame asked for
    int seen_ = 0;          // frames met so far, the skipped ones before the wanted one included
    bool inWanted_ = false;
    bool gotImage_ = false;
};

bool TJxlRead::Setup() {
    dec_.reset(JxlDecoderCreate(nullptr));
    if (!dec_) {
        Fail("JPEG XL decoder could not be created");
        return false;
    }
    int events = JXL_DEC_BASIC_INFO;
    if (!paramsOnly_) {
        events |= JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX;
    }
    if (JxlDecoderSubscribeEvents(dec_.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(dec_.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
        !threads_.Attach(dec_.get())) {
        Fail("JPEG XL decoder set-up failed");
        return false;
    }
    if (wanted_ > 0) {
        JxlDecoderSkipFrames(dec_.get(), size_t(wanted_));
        seen_ = wanted_;
    }
    return true;
}

bool TJxlRead::OnBasicInfo() {
    if (JxlDecoderGetBasicInfo(dec_.get(), &info_) != JXL_DEC_SUCCESS) {
        Fail("bad JPEG XL header");
        return false;
    }
    // The sides are the upright picture's: the decoder turns it by the code stream's
    // orientation. Sides the record cannot hold are refused even for the header alone.
    const int64_t width = info_.xsize, height = info_.ysize;
    if ((!paramsOnly_ || width > kMaxImageSide || height > kMaxImageSide) &&
        !IECheckImageSize(width, height, "JPEG XL", progress_))
        return false;
    if (!paramsOnly_ && !IECheckDataHolds(width, height, dataBytes_, kJxlPixelsPerByte, "JPEG XL",
                                          progress_, kJxlHeaderPixels))
        return false;
    const bool gray = info_.num_color_channels == 1;
    const bool alpha = info_.alpha_bits > 0;
    params_.Width = int(width);
    params_.Height = int(height);
    params_.BitsPerSample = int(info_.bits_per_sample);
    params_.SamplesPerPixel = (gray ? 1 : 3) + (alpha ? 1 : 0);
    params_.SetDpiX(IEDefaultDpi());
    params_.SetDpiY(IEDefaultDpi());
    params_.ColorMap.clear();
    params_.ColorMapCount = 0;
    params_.SetOrientation(1);
    params_.SetImageCount(1);
    // Pixels kept in their own colour space rather than the encoder's XYB: a lossless file, whose
    // re-encodings then stay lossless (a JPEG stored for rebuilding says so below).
    params_.JxlLossless = info_.uses_original_profile;
    sink_.channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    sink_.sampleBytes = info_.bits_per_sample > 8 ? 2 : 1;
    return true;
}

bool TJxlRead::OnColour() {
    // Lossy pixels are coded in XYB; libjxl turns them into the file's colour space when that is
    // one it can describe, and into linear sRGB otherwise (an ICC profile it has no formula for),
    // which 8-bit samples cannot hold without banding. Those are asked for as sRGB instead.
    JxlColorEncoding original;
    if (!info_.uses_original_profile &&
        JxlDecoderGetColorAsEncodedProfile(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                           &original) != JXL_DEC_SUCCESS) {
        JxlColorEncoding srgb;
        JxlColorEncodingSetToSRGB(&srgb, info_.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
        JxlDecoderSetPreferredColorProfile(dec_.get(), &srgb);
    }
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0)
        return true; // no profile to be had: the pixels are taken as they come
    if (size > kMaxMetadataBytes) {
        Fail("JPEG XL colour profile of " + std::to_string(size) + " bytes is too large");
        return false;
    }
    std::vector<uint8_t> icc(size);
    if (JxlDecoderGetColorAsICCProfile(dec_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       icc.data(), icc.size()) == JXL_DEC_SUCCESS)
        params_.GetInputICC().LoadFromBuffer(icc.data(), icc.size());
    return true;
}

bool TJxlRead::FinishBox() {
    if (!box_.Active()) return true;
    const std::vector<uint8_t> data =
        box_.Finish([&] { return JxlDecoderReleaseBoxBuffer(dec_.get()); });
    if (IsType(boxType_, "Exif")) {
        if (ReadExifItem(data.data(), data.size(), params_)) {
            // The decoder has turned the picture by the code stream's orientation: an EXIF
            // block written from the record later must not make a viewer turn it again.
            params_.SetOrientation(1);
        } else {
            progress_.Warn("JPEG XL EXIF box is not valid");
        }
    } else if (IsType(boxType_, "xml ")) {
        params_.XmpPacket.assign(data.begin(), data.end());
    }
    return true;
}

bool TJxlRead::OnBox() {
    FinishBox();
    if (JxlDecoderGetBoxType(dec_.get(), boxType_, JXL_TRUE) != JXL_DEC_SUCCESS) return true;
    if (IsType(boxType_, "jbrd")) jpegKept_ = true;
    // The file's other boxes (the code stream, the JPEG data, signatures) are the decoder's.
    if (!IsType(boxType_, "Exif") && !IsType(boxType_, "xml ")) return true;
    uint64_t raw = 0;
    JxlDecoderGetBoxSizeRaw(dec_.get(), &raw);
    return box_.Start(
        [&](uint8_t* at, size_t n) {
            return JxlDecoderSetBoxBuffer(dec_.get(), at, n) == JXL_DEC_SUCCESS;
        },
        size_t(std::clamp<uint64_t>(raw, 64, 1 << 16)));
}

// At the wanted frame's header: where its pixels go. Set here rather than when the decoder asks,
// since a decoder rebuilding a JPEG does not ask.
bool TJxlRead::OnImageBuffer() {
    bitmap_.Reallocate(int(info_.xsize), int(info_.ysize), ie24RGB);
    sink_.bitmap = &bitmap_;
    sink_.alpha = nullptr;
    if (info_.alpha_bits > 0) {
        sink_.alpha = bitmap_.AlphaBitmap();
        sink_.alpha->SetFull(false);
    }
    sink_.lock = threads_.Several() ? &lock_ : nullptr;
    const JxlPixelFormat format{uint32_t(sink_.channels),
                                sink_.sampleBytes == 2 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    if (JxlDecoderSetImageOutCallback(dec_.get(), &format, OnPixels, &sink_) != JXL_DEC_SUCCESS) {
        Fail("JPEG XL pixel output could not be set up");
        return false;
    }
    return true;
}

void TJxlRead::Run() {
    wanted_ = std::max(params_.ImageIndex(), 0);
    if (!Setup()) return;
    for (;;) {
        if (progress_.Aborted()) return;
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec_.get());
        switch (status) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (input_.More(dec_.get())) break;
            if (gotImage_) {
                // The picture is whole; what followed it (more frames, boxes) is cut off.
                progress_.Warn("JPEG XL data ends after the picture");
                return OnEnd();
            }
            if (input_.BytesRead() == 0) return Fail("JPEG XL file is empty");
            return Fail(info_.xsize == 0 ? "JPEG XL header ends too soon"
                                         : "JPEG XL data ends too soon");
        case JXL_DEC_BASIC_INFO:
            if (!OnBasicInfo()) return;
            if (paramsOnly_) return;
            break;
        case JXL_DEC_COLOR_ENCODING:
            if (!OnColour()) return;
            break;
        case JXL_DEC_BOX:
            if (!OnBox()) return Fail("JPEG XL box could not be read");
            break;
        case JXL_DEC_BOX_NEED_MORE_OUTPUT:
            if (!box_.Grow([&] { return JxlDecoderReleaseBoxBuffer(dec_.get()); },
                           [&](uint8_t* at, size_t n) {
                               return JxlDecoderSetBoxBuffer(dec_.get(), at, n) == JXL_DEC_SUCCESS;
                           }))
                return Fail("JPEG XL metadata box is larger than " +
                            std::to_string(kMaxMetadataBytes >> 20) + " MiB");
            break;
        case JXL_DEC_FRAME:
            ++seen_;
            inWanted_ = seen_ == wanted_ + 1 && !gotImage_;
            if (inWanted_ && !OnImageBuffer()) return;
            break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            // Frames after the wanted one are only counted.
            if (JxlDecoderSkipCurrentFrame(dec_.get()) != JXL_DEC_SUCCESS)
                return Fail("JPEG XL frame could not be passed over");
            break;
        case JXL_DEC_FULL_IMAGE:
            if (inWanted_ && !gotImage_) {
                gotImage_ = true;
                bitmap_.FlushRows();
                if (sink_.alpha) sink_.alpha->FlushRows();
            }
            inWanted_ = false;
            break;
        case JXL_DEC_SUCCESS:
            FinishBox();
            return OnEnd();
        case JXL_DEC_ERROR:
        default:
            if (gotImage_) {
                progress_.Warn("JPEG XL data after the picture is corrupt");
                return OnEnd();
            }
            return Fail(info_.xsize == 0 ? "bad JPEG XL header" : "JPEG XL data is corrupt");
        }
    }
}

void TJxlRead::OnEnd() {
    if (!gotImage_) {
        Fail(seen_ <= wanted_ ? "JPEG XL file has " + std::to_string(seen_) + " frames, no frame " +
                                    std::to_string(wanted_ + 1)
                              : "JPEG XL file holds no image");
        return;
    }
    params_.SetImageCount(std::max(seen_, 1));
    if (jpegKept_) {
        // A JPEG kept for rebuilding is lossy data stored without further loss: encoding its
        // pixels again losslessly would only make them larger.
        params_.JxlLossless = false;
        RebuildJpeg();
    }
    ReportPercent(progress_, 100);
}

// libjxl gives either the pixels or the rebuilt JPEG in one pass, so the JPEG takes a second one
// over the same bytes; it decodes no pixels, only the coefficients' entropy coding.
void TJxlRead::RebuildJpeg() {
    if (wanted_ != 0 || seen_ != 1) return; // the JPEG is the first and only frame
    // The JPEG is about the size of its coefficients in the file; at most a few bytes a pixel,
    // whatever the file claims.
    const size_t limit = size_t(info_.xsize) * info_.ysize * 4 + (size_t(1) << 20);
    try {
        input_.Rewind();
        if (!RebuildJpegFromJxl(input_.Stream(), limit, params_.JxlJpegData)) {
            params_.JxlJpegData.clear();
            progress_.Warn("JPEG XL: the JPEG this file was made from could not be rebuilt");
        }
    } catch (const std::exception&) {
        params_.JxlJpegData.clear(); // a stream that cannot go back keeps the pixels only
    }
}

} // namespace

void ReadJxl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask*) {
    if (!IsJxl(stream)) {
        progress.Abort("not a JPEG XL file");
        return;
    }
    params.JxlJpegData.clear();
    TJxlRead(stream, bitmap, params, progress, paramsOnly).Run();
}

} // namespace vardelo
