// The JPEG 2000 writer: an ie24RGB or ie1g bitmap as a gray or RGB image of the record's
// precision, encoded by OpenJPEG into a JP2 file or a bare code stream.
#include <algorithm>
#include <string>

#include "imaging/core/colors.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/j2k/module/j2k_codec.h"
#include "imaging/formats/j2k/module/j2k_encoding.h"
#include "imaging/formats/j2k/module/j2k_glue.h"

namespace vardelo {

namespace {

// Resolution levels asked for: the encoder's usual six, fewer when the image is too small for
// them (each level halves the image, and the smallest must keep a pixel).
int ResolutionsFor(int width, int height) {
    // Worked example: a 20 x 40 image fails at six levels (20 >> 5 == 0), then keeps five levels
    // (20 >> 4 == 1, 40 >> 4 == 2).
    int levels = 6;
    while (levels > 1 && ((width >> (levels - 1)) == 0 || (height >> (levels - 1)) == 0)) --levels;
    return levels;
}

// Any TJ2kOrder value other than LRCP and RLCP is written as LRCP.
OPJ_PROG_ORDER OrderOf(TJ2kOrder order) {
    switch (order) {
    case TJ2kOrder::LRCP:
        return OPJ_LRCP;
    case TJ2kOrder::RLCP:
        return OPJ_RLCP;
    default:
        return OPJ_LRCP;
    }
}

// Samples of one image: an 8-bit value v of precision p becomes Trunc(v / 255 * (2^p - 1)),
// worked out in integers so that 8-bit values come back unchanged.
bool FillImage(TIEBitmap& bitmap, const TJ2kEncoding& e, opj_image_t& image,
               TProgressRecord& progress) {
    const int width = bitmap.Width(), height = bitmap.Height();
    // The multiplication runs in 64 bits. For 12 bits, maximum = 4095, and v = 128 gives 128 *
    // 4095 / 255 = 2055. For 8 bits, maximum = 255, so v * 255 / 255 = v.
    const int64_t maximum = (int64_t(1) << e.bits) - 1;
    const bool bilevel = bitmap.PixelFormat() == ie1g;
    for (int y = 0; y < height; ++y) {
        // Each component plane is row-major with exactly width samples per row, matching dx = dy =
        // 1 in WriteJ2k.
        const size_t at = size_t(y) * size_t(width);
        if (bilevel) {
            const uint8_t* row = bitmap.RowPointer(y);
            for (int x = 0; x < width; ++x)
                image.comps[0].data[at + size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        } else {
            const auto* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
            if (e.components == 1) {
                for (int x = 0; x < width; ++x)
                    image.comps[0].data[at + size_t(x)] = OPJ_INT32(GrayOf(row[x]) * maximum / 255);
            } else {
                for (int x = 0; x < width; ++x) {
                    image.comps[0].data[at + size_t(x)] = OPJ_INT32(row[x].r * maximum / 255);
                    image.comps[1].data[at + size_t(x)] = OPJ_INT32(row[x].g * maximum / 255);
                    image.comps[2].data[at + size_t(x)] = OPJ_INT32(row[x].b * maximum / 255);
                }
            }
        }
        // The last row reports exactly 100.
        ReportPercent(progress, int(int64_t(y + 1) * 100 / height));
        // When the run is aborted, filling stops and WriteJ2k returns before any encoding.
        if (progress.Aborted()) return false;
    }
    return true;
}

// Example: "JPEG 2000 encoding failed" with a message of "xyz" becomes "JPEG 2000 encoding failed:
// xyz"; a null or empty message leaves the text as it is.
std::string WithMessage(std::string what, const char* message) {
    if (message && *message) what += std::string(": ") + message;
    return what;
}

} // namespace

void WriteJ2k(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
              TProgressRecord& progress) {
    // These writes change the caller's record, and they must come before J2kEncodingOf, which
    // derives the encoding from that record.
    if (bitmap.PixelFormat() == ie1g) {
        params.BitsPerSample = 1;
        params.J2kColorSpace = 0;
    }
    TJ2kEncoding e;
    std::string why;
    if (!J2kEncodingOf(params, e, why)) {
        progress.Abort(why);
        return;
    }
    const int width = bitmap.Width(), height = bitmap.Height();
    if (width <= 0 || height <= 0) {
        progress.Abort("an empty image cannot be written as JPEG 2000");
        return;
    }
    // Only the first e.components entries are filled; FillImage writes comps[0] alone when
    // components is 1 and comps[0..2] otherwise.
    opj_image_cmptparm_t parts[3] = {};
    for (int c = 0; c < e.components; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = OPJ_UINT32(width);
        parts[c].h = OPJ_UINT32(height);
        parts[c].prec = OPJ_UINT32(e.bits);
        parts[c].sgnd = 0;
    }
    TJ2kImage image(opj_image_create(OPJ_UINT32(e.components), parts,
                                     e.components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!image) {
        progress.Abort("no memory for the JPEG 2000 image");
        return;
    }
    // The image area covers the whole bitmap, starting at the origin.
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    // FillImage has already aborted the progress record, so nothing more is reported here.
    if (!FillImage(bitmap, e, *image, progress)) return;

    opj_cparameters_t cp;
    opj_set_default_encoder_parameters(&cp);
    // One quality layer with rate allocation: tcp_rates[0] is the compression ratio, and 0 asks
    // OpenJPEG for no rate limit.
    cp.tcp_numlayers = 1;
    cp.cp_disto_alloc = 1;
    cp.tcp_rates[0] = e.lossless ? 0.0f : float(e.ratio);
    // 0 selects the reversible wavelet needed for lossless coding; 1 selects the irreversible one.
    cp.irreversible = e.lossless ? 0 : 1;
    // The colour transform is used only for three-component images.
    cp.tcp_mct = e.components == 3 ? 1 : 0;
    cp.prog_order = OrderOf(e.order);
    cp.numresolution = ResolutionsFor(width, height);

    TJ2kMessages messages;
    // Format 0 produces a JP2 file; any other value produces a bare code stream.
    TJ2kCodec codec(opj_create_compress(format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) {
        progress.Abort("JPEG 2000 encoder could not be created");
        return;
    }
    // The handlers are bound before set-up, so set-up errors are already collected in
    // messages.error.
    BindJ2kMessages(codec.get(), messages);
    if (!opj_setup_encoder(codec.get(), &cp, image.get())) {
        progress.Abort(WithMessage("JPEG 2000 encoder set-up failed", messages.error));
        return;
    }
    SetJ2kThreads(codec.get());
    TJ2kStreamIO io{.stream = &stream};
    TJ2kStream sink = MakeJ2kWriteStream(io);
    if (!sink) {
        progress.Abort("JPEG 2000 stream could not be created");
        return;
    }
    // The && chain runs each stage only if the one before it succeeded.
    const bool done = opj_start_compress(codec.get(), image.get(), sink.get()) &&
                      opj_encode(codec.get(), sink.get()) &&
                      opj_end_compress(codec.get(), sink.get());
    sink.reset(); // writes out what the stream object still holds
    // A write failure is reported ahead of any encoder message, since io.failed is read only after
    // the sink has flushed.
    if (!done || io.failed) {
        progress.Abort(io.failed ? "the JPEG 2000 data could not be written"
                                 : WithMessage("JPEG 2000 encoding failed", messages.error));
    }
}

// The mask is ignored; the call only fixes the output as a JP2 file.
void WriteJp2(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask*) {
    WriteJ2k(stream, bitmap, params, kJ2kFormatJp2, progress);
}

void WriteJ2kCodeStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                        TProgressRecord& progress, const TIEMask*) {
    WriteJ2k(stream, bitmap, params, kJ2kFormatCodeStream, progress);
}

} // namespace vardelo
