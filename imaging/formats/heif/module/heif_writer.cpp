// The HEIC and AVIF writers: the bitmap as 8-bit RGB (and alpha) through libheif's encoder for
// the format, with colour stated explicitly and the metadata items.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/library_settings.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/heif/module/heif_codec.h"
#include "imaging/formats/heif/module/heif_glue.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

namespace {

struct TFormat {
    heif_compression_format compression;
    const char* name;  // in messages
    const char* codec; // what libheif needs for it
};
constexpr TFormat kHeic{heif_compression_HEVC, "HEIC", "HEVC"};
constexpr TFormat kAvif{heif_compression_AV1, "AVIF", "AV1"};

// The writer's own copy of the picture turned upright, with the mask (if any) as its alpha.
// HEIF stores orientation only as transformation properties, which libavif and other readers
// do not apply, so the pixels themselves are turned.
void TurnUpright(TIEBitmap& bitmap, const TIEMask* mask, int orientation, TIEBitmap& upright) {
    upright.AssignFrom(bitmap);
    if (mask && !bitmap.HasAlpha()) MaskToAlpha(*upright.AlphaBitmap(), mask);
    ApplyExifOrientation(upright, orientation);
}

// The picture as libheif takes it: interleaved 8-bit RGB or RGBA.
bool FillImage(TIEBitmap& bitmap, const TAlphaSource& alpha, heif_image* image) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const bool hasAlpha = alpha.Present();
    std::string why;
    if (!HeifOk(heif_image_add_plane(image, heif_channel_interleaved, w, h, 8), why)) return false;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    if (!plane) return false;
    std::vector<TRGB> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        RowToRGB(bitmap, y, row.data());
        uint8_t* out = plane + size_t(y) * size_t(stride);
        for (int x = 0; x < w; ++x) {
            *out++ = row[size_t(x)].r;
            *out++ = row[size_t(x)].g;
            *out++ = row[size_t(x)].b;
            if (hasAlpha) *out++ = alpha.At(x, y);
        }
    }
    return true;
}

// sRGB primaries and transfer, full range; the BT.601 matrix, or none (the planes hold G, B and
// R themselves) for lossless, where a matrix would round.
THeifPtr<heif_color_profile_nclx> MakeNclx(bool lossless) {
    THeifPtr<heif_color_profile_nclx> nclx(heif_nclx_color_profile_alloc());
    if (!nclx) return nclx;
    nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
    nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
    nclx->matrix_coefficients =
        lossless ? heif_matrix_coefficients_RGB_GBR : heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    return nclx;
}

bool SetEncoderOptions(heif_encoder* encoder, const TFormat& format, const TIOParamsVals& params,
                       bool lossless, std::string& why) {
    const char* chroma = lossless || params.HeifChroma == 2 ? "444"
                         : params.HeifChroma == 1           ? "422"
                                                            : "420";
    const int quality =
        std::clamp(params.HeifQuality >= 0 ? params.HeifQuality : params.JpegQuality, 0, 100);
    if (!HeifOk(lossless ? heif_encoder_set_lossless(encoder, 1)
                         : heif_encoder_set_lossy_quality(encoder, quality),
                why) ||
        !HeifOk(heif_encoder_set_parameter_string(encoder, "chroma", chroma), why))
        return false;
    if (format.compression == heif_compression_AV1) {
        const int threads = std::clamp(IECodecThreads(), 1, 16);
        return HeifOk(heif_encoder_set_parameter_integer(encoder, "speed",
                                                         std::clamp(params.AvifSpeed, 0, 9)),
                      why) &&
               HeifOk(heif_encoder_set_parameter_integer(encoder, "threads", threads), why) &&
               (!lossless ||
                HeifOk(heif_encoder_set_parameter_boolean(encoder, "lossless-alpha", 1), why));
    }
    // x265 takes its own parameters by name: one pool of the run's codec threads.
    const std::string pools = std::to_string(std::max(IECodecThreads(), 1));
    return HeifOk(heif_encoder_set_parameter_string(encoder, "x265:pools", pools.c_str()), why);
}

// The record's EXIF block as libheif takes it (the TIFF structure; libheif writes the offset
// field), saying orientation 1: the pixels are written upright.
std::vector<uint8_t> UprightExif(TIOParamsVals& params) {
    if (!params.ExifPresent) return {};
    const int orientation = params.Orientation();
    params.SetOrientation(1);
    std::vector<uint8_t> tiff = BuildTiffExifData(params);
    params.SetOrientation(orientation);
    return tiff;
}

heif_error WriteChunk(heif_context*, const void* data, size_t size, void* userdata) {
    auto& stream = *static_cast<TStream*>(userdata);
    try {
        if (stream.Write(data, size) == size) return {heif_error_Ok, heif_suberror_Unspecified, ""};
    } catch (...) {
    }
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
            "the file could not be written in full"};
}

void WriteHeifFile(const TFormat& format, TStream& stream, TIEBitmap& source, TIOParamsVals& params,
                   TProgressRecord& progress, const TIEMask* sourceMask) {
    const std::string name = format.name;
    std::string why;
    if (!HeifLibraryReady(why)) return progress.Abort("libheif could not be set up: " + why);
    if (source.Width() <= 0 || source.Height() <= 0)
        return progress.Abort(name + ": no image to write");
    const int orientation = params.Orientation();
    TIEBitmap upright;
    TIEBitmap& bitmap = orientation >= 2 && orientation <= 8 ? upright : source;
    const TIEMask* mask = sourceMask;
    if (&bitmap == &upright) {
        TurnUpright(source, sourceMask, orientation, upright);
        mask = nullptr;
    }
    const TAlphaSource alpha(bitmap, mask);
    const bool lossless = params.HeifLossless;

    const THeifPtr<heif_context> ctx(heif_context_alloc());
    if (!ctx) return progress.Abort("libheif context could not be created");
    heif_encoder* rawEncoder = nullptr;
    if (!HeifOk(heif_context_get_encoder_for_format(ctx.get(), format.compression, &rawEncoder),
                why))
        return progress.Abort(name + ": libheif has no " + format.codec + " encoder (" + why + ")");
    const THeifPtr<heif_encoder> encoder(rawEncoder);
    if (!SetEncoderOptions(encoder.get(), format, params, lossless, why))
        return progress.Abort(name + " encoder settings were refused: " + why);

    heif_image* rawImage = nullptr;
    if (!HeifOk(heif_image_create(bitmap.Width(), bitmap.Height(), heif_colorspace_RGB,
                                  alpha.Present() ? heif_chroma_interleaved_RGBA
                                                  : heif_chroma_interleaved_RGB,
                                  &rawImage),
                why))
        return progress.Abort(name + ": image could not be created: " + why);
    const THeifPtr<heif_image> image(rawImage);
    if (!FillImage(bitmap, alpha, image.get()))
        return progress.Abort(name + ": no memory for the image's pixels");

    // Colour stated explicitly rather than left to libheif's defaults, which changed between
    // versions: the nclx box always (it also names the matrix decoders need), the ICC profile
    // beside it when the picture has one that describes RGB.
    const THeifPtr<heif_color_profile_nclx> nclx = MakeNclx(lossless);
    if (!nclx || !HeifOk(heif_image_set_nclx_color_profile(image.get(), nclx.get()), why))
        return progress.Abort(name + ": colour description refused: " + why);
    const TIEICC* icc = params.InputICC.get();
    const bool withIcc = icc && icc->IsValid() && !icc->Applied && icc->Raw.size() >= 20 &&
                         std::memcmp(icc->Raw.data() + 16, "RGB ", 4) == 0;
    if (withIcc && !HeifOk(heif_image_set_raw_color_profile(image.get(), "prof", icc->Raw.data(),
                                                            icc->Raw.size()),
                           why))
        return progress.Abort(name + ": colour profile refused: " + why);

    const THeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
    if (!options) return progress.Abort(name + ": encoder options could not be made");
    options->save_alpha_channel = 1;
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    options->output_nclx_profile = nclx.get();
    options->image_orientation = heif_orientation_normal;
    heif_image_handle* rawHandle = nullptr;
    if (!HeifOk(heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options.get(),
                                          &rawHandle),
                why))
        return progress.Abort(name + " encoding failed: " + why);
    const THeifPtr<heif_image_handle> handle(rawHandle);

    const std::vector<uint8_t> exif = UprightExif(params);
    if (!exif.empty() && !HeifOk(heif_context_add_exif_metadata(ctx.get(), handle.get(),
                                                                exif.data(), int(exif.size())),
                                 why))
        return progress.Abort(name + ": EXIF block refused: " + why);
    if (!params.XmpPacket.empty() &&
        !HeifOk(heif_context_add_XMP_metadata(ctx.get(), handle.get(), params.XmpPacket.data(),
                                              int(params.XmpPacket.size())),
                why))
        return progress.Abort(name + ": XMP packet refused: " + why);

    heif_writer writer{1, WriteChunk};
    if (!HeifOk(heif_context_write(ctx.get(), &writer, &stream), why))
        return progress.Abort(name + ": " + why);
    ReportPercent(progress, 100);
}

} // namespace

void WriteHeic(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    WriteHeifFile(kHeic, stream, bitmap, params, progress, mask);
}

void WriteAvif(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    WriteHeifFile(kAvif, stream, bitmap, params, progress, mask);
}

} // namespace vardelo
