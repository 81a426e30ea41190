// The JPEG XL writer: the bitmap's pixels through libjxl's encoder at the record's quality or
// losslessly, with alpha, colour profile and metadata boxes; or, for a JPEG written unchanged, the
// JPEG itself stored without loss (jxl_transcode.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jxl/module/jxl_codec.h"
#include "imaging/formats/jxl/module/jxl_glue.h"

namespace vardelo {

// libjxl 0.9.0 brought JxlEncoderDistanceFromQuality (the mapping cjxl's --quality used before);
// Debian's libjxl predates it, so its formula is repeated here.
float JxlDistanceFromQuality(float quality) {
    if (quality >= 100.0f) return 0.0f;
    if (quality >= 30.0f) return 0.1f + (100.0f - quality) * 0.09f;
    return 53.0f / 3000.0f * quality * quality - 23.0f / 20.0f * quality + 25.0f;
}

namespace {

bool IsGrayFormat(TIEPixelFormat format) {
    return format == ie1g || format == ie8g || format == ie16gray;
}

// The image as the encoder takes it: interleaved 8-bit gray or RGB samples, alpha last.
std::vector<uint8_t> InterleavedPixels(TIEBitmap& bitmap, const TAlphaSource& alpha, int channels,
                                       bool gray) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * size_t(channels));
    std::vector<TRGB> row(static_cast<size_t>(w));
    uint8_t* out = pixels.data();
    for (int y = 0; y < h; ++y) {
        RowToRGB(bitmap, y, row.data());
        for (int x = 0; x < w; ++x) {
            const TRGB c = row[size_t(x)];
            if (gray) {
                *out++ = c.g; // a gray bitmap's three channels are equal
            } else {
                *out++ = c.r;
                *out++ = c.g;
                *out++ = c.b;
            }
            if (alpha.Present()) *out++ = alpha.At(x, y);
        }
    }
    return pixels;
}

bool AddBoxes(JxlEncoder* enc, const TIOParamsVals& params) {
    const std::vector<uint8_t> exif = BuildExifItem(params);
    if (!exif.empty() &&
        JxlEncoderAddBox(enc, "Exif", exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return false;
    if (!params.XmpPacket.empty() &&
        JxlEncoderAddBox(enc, "xml ", reinterpret_cast<const uint8_t*>(params.XmpPacket.data()),
                         params.XmpPacket.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
        return false;
    JxlEncoderCloseBoxes(enc);
    return true;
}

// The ICC profile the record carries for these pixels, when it fits them (a gray profile does
// not describe colour pixels, nor a CMYK one either); else the pixels are declared sRGB. The
// profile's colour space is looked at first, since the encoder keeps a refusal as its error.
bool SetColour(JxlEncoder* enc, const TIOParamsVals& params, bool gray) {
    const TIEICC* icc = params.InputICC.get();
    if (icc && icc->IsValid() && !icc->Applied &&
        std::memcmp(icc->Raw.data() + 16, gray ? "GRAY" : "RGB ", 4) == 0)
        return JxlEncoderSetICCProfile(enc, icc->Raw.data(), icc->Raw.size()) == JXL_ENC_SUCCESS;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, gray ? JXL_TRUE : JXL_FALSE);
    return JxlEncoderSetColorEncoding(enc, &srgb) == JXL_ENC_SUCCESS;
}

// The source file's bytes when the picture is that file unchanged and the file is a JPEG.
bool UnchangedJpeg(const TIOParamsVals& params, std::vector<uint8_t>& jpeg) {
    if (params.UnchangedSource.empty()) return false;
    try {
        TFileStream file(params.UnchangedSource, TFileMode::Read);
        if (FindJpegStart(file) != 0) return false;
        return ReadAllBounded(file, jpeg, int64_t(1) << 30);
    } catch (...) {
        return false; // gone since it was read: the pixels are what is left
    }
}

} // namespace

void WriteJxl(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask) {
    const int effort = std::clamp(params.JxlEffort, 1, 9);
    std::vector<uint8_t> jpeg;
    if (UnchangedJpeg(params, jpeg)) {
        std::string why;
        if (TranscodeJpegToJxl(jpeg, effort, stream, why)) return;
        // A JPEG libjxl cannot store as it is (CMYK, arithmetic coding...) is encoded as pixels.
        progress.Warn("JPEG XL: the JPEG could not be stored without loss (" + why +
                      "); its pixels were encoded");
    }

    const int w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        progress.Abort("JPEG XL: no image to write");
        return;
    }
    const TAlphaSource alpha(bitmap, mask);
    const bool gray = IsGrayFormat(bitmap.PixelFormat());
    const int channels = (gray ? 1 : 3) + (alpha.Present() ? 1 : 0);
    const int quality = params.JxlQuality >= 0 ? params.JxlQuality : params.JpegQuality;
    const float distance = JxlDistanceFromQuality(float(std::clamp(quality, 0, 100)));
    const bool lossless = params.JxlLossless || distance == 0.0f;

    TJxlEncoder enc(JxlEncoderCreate(nullptr));
    TJxlThreads threads;
    if (!enc || !threads.Attach(enc.get())) {
        progress.Abort("JPEG XL encoder could not be created");
        return;
    }
    const std::vector<uint8_t> exif = BuildExifItem(params);
    const bool boxes = !exif.empty() || !params.XmpPacket.empty();
    if (boxes && (JxlEncoderUseContainer(enc.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
                  JxlEncoderUseBoxes(enc.get()) != JXL_ENC_SUCCESS)) {
        progress.Abort("JPEG XL encoder refused metadata boxes");
        return;
    }

    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(w);
    info.ysize = uint32_t(h);
    info.bits_per_sample = 8;
    info.num_color_channels = gray ? 1 : 3;
    info.num_extra_channels = alpha.Present() ? 1 : 0;
    info.alpha_bits = alpha.Present() ? 8 : 0;
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    // The pixels are stored as they are in memory; the record's orientation (kept from EXIF
    // when the picture was not turned upright) goes into the code stream, where viewers look.
    const int orientation = params.Orientation();
    info.orientation = JxlOrientation(orientation >= 1 && orientation <= 8 ? orientation : 1);
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS ||
        !SetColour(enc.get(), params, gray)) {
        progress.Abort(std::string("JPEG XL encoder refused the image: ") +
                       JxlEncoderErrorText(JxlEncoderGetError(enc.get())));
        return;
    }
    if (boxes && !AddBoxes(enc.get(), params)) {
        progress.Abort("JPEG XL encoder refused the metadata boxes");
        return;
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!settings ||
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, effort) !=
            JXL_ENC_SUCCESS ||
        (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                  : JxlEncoderSetFrameDistance(settings, distance)) != JXL_ENC_SUCCESS) {
        progress.Abort("JPEG XL encoder settings were refused");
        return;
    }

    std::vector<uint8_t> pixels = InterleavedPixels(bitmap, alpha, channels, gray);
    const JxlPixelFormat format{uint32_t(channels), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) !=
        JXL_ENC_SUCCESS) {
        progress.Abort(std::string("JPEG XL encoder refused the pixels: ") +
                       JxlEncoderErrorText(JxlEncoderGetError(enc.get())));
        return;
    }
    pixels = {}; // the encoder holds its own copy
    JxlEncoderCloseInput(enc.get());
    JxlEncoderError error = JXL_ENC_ERR_OK;
    if (!DrainJxlEncoder(enc.get(), stream, error)) {
        progress.Abort(error == JXL_ENC_ERR_OK
                           ? std::string("JPEG XL: the file could not be written in full")
                           : std::string("JPEG XL encoding failed: ") + JxlEncoderErrorText(error));
        return;
    }
    ReportPercent(progress, 100);
}

} // namespace vardelo
