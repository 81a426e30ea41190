// The JPEG 2000 reader: JP2 files and bare code streams through OpenJPEG, turned into ie1g or
// ie24RGB from gray, RGB or YCbCr components of any precision and sampling.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/pixel_format.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/j2k/module/j2k_codec.h"
#include "imaging/formats/j2k/module/j2k_glue.h"
#include "imaging/formats/j2k/module/j2k_header.h"
#include "imaging/formats/j2k/module/j2k_ycc.h"

namespace vardelo {

namespace {

// A code stream can describe a large flat area in very few bytes (a blank 12-megapixel image
// takes under 200), so the data check only stops sizes that no encoder could reach.
constexpr double kJ2kPixelsPerByte = double(1 << 18);
// Components decoded at most: more would only cost memory, the image uses three at the most.
constexpr OPJ_UINT32 kMaxDecodedComponents = 4;

enum class TJ2kSpace { Gray, Rgb, YCbCr };

// Which components make the image's channels.
struct TJ2kLayout {
    TJ2kSpace space = TJ2kSpace::Gray;
    int channels = 1;
    int comp[3] = {0, 0, 0};
    int bits = 8;
};

// The colour space of the image as OpenJPEG reports it; a code stream names none, and counts as
// gray below three components and RGB from three on. Before decoding (`decoded` false) a colour
// image may still lack components that a JP2 palette makes from its index component; their
// absence counts only once the image is decoded. Empty `why` on success.
TJ2kLayout DescribeImage(const opj_image_t& image, bool decoded, std::string& why) {
    TJ2kLayout l;
    const int n = int(image.numcomps);
    switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
        l.space = TJ2kSpace::Gray;
        break;
    case OPJ_CLRSPC_SRGB:
        l.space = TJ2kSpace::Rgb;
        break;
    case OPJ_CLRSPC_SYCC:
        l.space = TJ2kSpace::YCbCr;
        break;
    case OPJ_CLRSPC_UNSPECIFIED:
        l.space = n >= 3 ? TJ2kSpace::Rgb : TJ2kSpace::Gray;
        break;
    case OPJ_CLRSPC_UNKNOWN:
        // A colour box naming an ICC profile: gray or colour by the count of components.
        if (image.icc_profile_len > 0) {
            l.space = n >= 3 ? TJ2kSpace::Rgb : TJ2kSpace::Gray;
            break;
        }
        [[fallthrough]];
    default:
        why = "JPEG 2000 colour space " + std::to_string(int(image.color_space)) +
              " is not supported";
        return l;
    }
    if (n < 1 || !image.comps) {
        why = "JPEG 2000 image without components";
        return l;
    }
    if (l.space != TJ2kSpace::Gray) {
        // The third channel falls back on the first component for YCbCr; RGB has no such
        // stand-in, so an RGB image needs all three.
        const bool ycc = l.space == TJ2kSpace::YCbCr;
        if (decoded && (n < 2 || (n < 3 && !ycc))) {
            why = std::string("JPEG 2000 ") + (ycc ? "YCbCr" : "RGB") + " image with " +
                  std::to_string(n) + " component" + (n == 1 ? "" : "s");
            return l;
        }
        l.channels = 3;
        l.comp[0] = 0;
        l.comp[1] = n >= 2 ? 1 : 0;
        l.comp[2] = n >= 3 ? 2 : 0;
    }
    l.bits = int(image.comps[l.comp[0]].prec);
    return l;
}

void FillParams(const opj_image_t& image, const TJ2kLayout& l, TIOParamsVals& params) {
    params.BitsPerSample = l.bits;
    params.SamplesPerPixel = l.channels;
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.Width = int(image.x1 - image.x0);
    params.Height = int(image.y1 - image.y0);
}

// The top 8 bits of a sample of precision p (shifted up below 8 bits); signed samples count as
// their bit pattern.
inline uint8_t Top8(int32_t v, int shiftUp) {
    return uint8_t((uint32_t(v) << shiftUp) >> 24);
}

// Where each output column and row takes its sample from in one component: the component's
// index, or -1 outside it (that sample counts as 0). Positions are on the reference grid.
struct TSampleMap {
    std::vector<int> col, row;
    const int32_t* data = nullptr;
    size_t stride = 0;
    int shiftUp = 0;
};

std::vector<int> AxisMap(uint32_t imageStart, int count, uint32_t compStart, uint32_t step,
                         uint32_t compCount) {
    std::vector<int> map(static_cast<size_t>(count));
    const int64_t origin = int64_t(compStart) * step;
    for (int i = 0; i < count; ++i) {
        const int64_t pos = (int64_t(imageStart) + i - origin) / int64_t(step);
        map[size_t(i)] = pos >= 0 && pos < int64_t(compCount) ? int(pos) : -1;
    }
    return map;
}

bool BuildMap(const opj_image_t& image, int c, int width, int height, TSampleMap& m) {
    const opj_image_comp_t& comp = image.comps[c];
    if (!comp.data || comp.dx == 0 || comp.dy == 0) return false;
    m.col = AxisMap(image.x0, width, comp.x0, comp.dx, comp.w);
    m.row = AxisMap(image.y0, height, comp.y0, comp.dy, comp.h);
    m.data = comp.data;
    m.stride = comp.w;
    const int p = int(std::clamp<OPJ_UINT32>(comp.prec, 1, 32));
    m.shiftUp = 32 - p;
    return true;
}

inline uint8_t SampleAt(const TSampleMap& m, const int32_t* row, int x) {
    const int c = m.col[size_t(x)];
    return row && c >= 0 ? Top8(row[c], m.shiftUp) : 0;
}

inline const int32_t* RowOf(const TSampleMap& m, int y) {
    const int r = m.row[size_t(y)];
    return r >= 0 ? m.data + size_t(r) * m.stride : nullptr;
}

void FillBitmap(const opj_image_t& image, const TJ2kLayout& l, TIEBitmap& bitmap,
                TProgressRecord& progress, std::string& why) {
    const int width = int(image.x1 - image.x0), height = int(image.y1 - image.y0);
    TSampleMap maps[3];
    for (int ch = 0; ch < l.channels; ++ch) {
        if (!BuildMap(image, l.comp[ch], width, height, maps[ch])) {
            why = "JPEG 2000 component " + std::to_string(l.comp[ch]) + " was not decoded";
            return;
        }
    }
    const bool bilevel = l.space == TJ2kSpace::Gray && l.bits == 1;
    bitmap.Reallocate(width, height, bilevel ? ie1g : ie24RGB);
    const TJ2kYccTables& ycc = J2kYccTables();
    for (int y = 0; y < height; ++y) {
        uint8_t* out = bitmap.RowPointer(y);
        const int32_t* r0 = RowOf(maps[0], y);
        if (l.space == TJ2kSpace::Gray) {
            if (bilevel) {
                std::memset(out, 0, size_t(width + 7) / 8);
                for (int x = 0; x < width; ++x)
                    if (SampleAt(maps[0], r0, x) != 0) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            } else {
                for (int x = 0; x < width; ++x) {
                    const uint8_t v = SampleAt(maps[0], r0, x);
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
                }
            }
        } else {
            const int32_t* r1 = RowOf(maps[1], y);
            const int32_t* r2 = RowOf(maps[2], y);
            auto* px = reinterpret_cast<TRGB*>(out);
            for (int x = 0; x < width; ++x) {
                const uint8_t a = SampleAt(maps[0], r0, x);
                const uint8_t b = SampleAt(maps[1], r1, x);
                const uint8_t c = SampleAt(maps[2], r2, x);
                if (l.space == TJ2kSpace::Rgb) {
                    px[x] = MakeRGB(a, b, c);
                } else {
                    auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
                    px[x] =
                        MakeRGB(clamp(a + ycc.crRed[c]), clamp(a + ycc.cbGreen[b] + ycc.crGreen[c]),
                                clamp(a + ycc.cbBlue[b]));
                }
            }
        }
        ReportPercent(progress, int(int64_t(y + 1) * 100 / height));
        if (progress.Aborted()) break;
    }
    bitmap.FlushRows();
}

std::string WithMessage(std::string what, const char* message) {
    if (message && *message) what += std::string(": ") + message;
    return what;
}

} // namespace

void ReadJ2k(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask*) {
    const bool jp2 = IsJp2(stream);
    if (!jp2 && !IsJ2k(stream)) {
        progress.Abort("neither a JP2 file nor a JPEG 2000 code stream");
        return;
    }
    TJ2kSize size;
    if (!ReadJ2kSize(stream, size, progress)) return;
    // Before OpenJPEG sets anything up for the sizes the header claims.
    if (!paramsOnly && (!IECheckImageSize(size.width, size.height, "JPEG 2000", progress) ||
                        !IECheckDataHolds(size.width, size.height, size.dataBytes,
                                          kJ2kPixelsPerByte, "JPEG 2000", progress)))
        return;

    TJ2kMessages messages;
    TJ2kCodec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) {
        progress.Abort("JPEG 2000 decoder could not be created");
        return;
    }
    BindJ2kMessages(codec.get(), messages);
    opj_dparameters_t dparams;
    opj_set_default_decoder_parameters(&dparams);
    if (!opj_setup_decoder(codec.get(), &dparams)) {
        progress.Abort(WithMessage("JPEG 2000 decoder set-up failed", messages.error));
        return;
    }
    SetJ2kThreads(codec.get());
    TJ2kStreamIO io{.stream = &stream};
    TJ2kStream source = MakeJ2kReadStream(io);
    if (!source) {
        progress.Abort("JPEG 2000 stream could not be created");
        return;
    }
    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(source.get(), codec.get(), &header);
    TJ2kImage image(header);
    if (!headerRead || !image) {
        progress.Abort(WithMessage("bad JPEG 2000 header", messages.error));
        return;
    }
    std::string why;
    TJ2kLayout layout = DescribeImage(*image, false, why);
    if (!why.empty()) {
        progress.Abort(why);
        return;
    }
    // Sides the record cannot hold are refused even when only the parameters are asked for.
    const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
    if ((width > kMaxImageSide || height > kMaxImageSide) &&
        !IECheckImageSize(width, height, "JPEG 2000", progress))
        return;
    FillParams(*image, layout, params);
    if (paramsOnly) return;

    if (image->numcomps > kMaxDecodedComponents) {
        OPJ_UINT32 wanted[3];
        const int count = layout.channels == 1 ? 1 : layout.comp[2] == 2 ? 3 : 2;
        for (int i = 0; i < count; ++i) wanted[i] = OPJ_UINT32(i);
        if (!opj_set_decoded_components(codec.get(), OPJ_UINT32(count), wanted, OPJ_FALSE)) {
            progress.Abort(WithMessage("JPEG 2000 components could not be chosen", messages.error));
            return;
        }
    }
    io.reachedEnd = false;
    const bool decoded = opj_decode(codec.get(), source.get(), image.get());
    // The boxes after a JP2 file's code stream are read to the end of the data; only a code
    // stream that runs into the end is cut short.
    const bool cutShort = io.reachedEnd;
    if (!decoded) {
        progress.Abort(WithMessage("JPEG 2000 decoding failed", messages.error));
        return;
    }
    // What follows the code stream (boxes of a JP2 file) has no say in the pixels.
    opj_end_decompress(codec.get(), source.get());
    // A palette in a JP2 file turns its one index component into colour components: the image
    // is described again as decoded.
    layout = DescribeImage(*image, true, why);
    if (!why.empty()) {
        progress.Abort(why);
        return;
    }
    FillParams(*image, layout, params);
    FillBitmap(*image, layout, bitmap, progress, why);
    if (!why.empty()) {
        progress.Abort(why);
        return;
    }
    if (cutShort) {
        progress.Abort(WithMessage("JPEG 2000 data ends too soon", messages.warning));
        return;
    }
    // The picture is kept; what OpenJPEG passed over or made up on the way is told.
    for (const std::string& w : messages.warnings)
        progress.Warn(WithMessage("JPEG 2000", w.c_str()));
}

} // namespace vardelo
