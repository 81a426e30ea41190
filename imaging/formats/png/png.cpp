// PNG reader: which libpng transformations turn each kind of file into one of our pixel formats,
// and how palette, transparency, resolution, background and text reach the parameter record.
#include "imaging/formats/png/png.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/pixel_format.h"
#include "imaging/formats/png/png_glue.h"

namespace vardelo {

namespace {

// Bounds on what libpng keeps of ancillary chunks, so text and unknown chunks (zTXt and iTXt
// inflate) cannot make a small file take gigabytes.
constexpr png_uint_32 kMaxAncillaryChunks = 256;
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;
constexpr size_t kMaxTextBytes = 4 << 20; // all text chunks together
// libpng checks a chunk's declared length only with a warning and then allocates it; no block
// it needs for a legal image (rows of 2^20 pixels of 8 bytes, inflate state) comes near this.
constexpr size_t kMaxLibpngBlock = 32 << 20;
// deflate cannot shrink data by more than about 1032:1, so image data that would need more is
// a forged header, refused before the bitmap is allocated.
constexpr int64_t kMaxDeflateRatio = 1032;

struct THeader {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
};

// Converts a background sample of `depth` bits to 8 bits.
uint8_t SampleTo8(unsigned v, int depth) {
    if (depth == 16) return uint8_t(v >> 8);
    if (depth >= 8) return uint8_t(v);
    const unsigned max = (1u << depth) - 1;
    return uint8_t(std::min(v, max) * 255 / max);
}

int DpiFromPixelsPerMetre(png_uint_32 ppm) {
    const int dpi = int(std::nearbyint(double(ppm) / 100.0 * 2.54));
    return dpi == 0 ? IEDefaultDpi() : dpi;
}

void CollectText(png_structp png, png_infop info, TIOParamsVals& params) {
    params.PngTextKeys.clear();
    params.PngTextValues.clear();
    png_textp text = nullptr;
    int count = 0;
    png_get_text(png, info, &text, &count);
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        const char* key = text[i].key ? text[i].key : "";
        const char* value = text[i].text ? text[i].text : "";
        // iTXt text lives in its own length field; tEXt and zTXt in text_length.
        const size_t len = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length
                                                                            : text[i].text_length;
        total += std::strlen(key) + len;
        if (total > kMaxTextBytes) break;
        params.PngTextKeys.emplace_back(key);
        params.PngTextValues.emplace_back(value, std::min(len, std::strlen(value)));
    }
}

// The iCCP chunk's profile, kept as the other formats keep theirs (libpng has checked it
// against the image's colour type and its own size limit).
void ReadProfile(png_structp png, png_infop info, TIOParamsVals& params) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != PNG_INFO_iCCP ||
        !profile || length == 0)
        return;
    params.GetInputICC().LoadFromBuffer(profile, length);
}

void ReadBackground(png_structp png, png_infop info, const THeader& h, TIOParamsVals& params) {
    png_color_16p bg = nullptr;
    if (!png_get_bKGD(png, info, &bg) || !bg) return;
    if (h.colorType == PNG_COLOR_TYPE_PALETTE) {
        // libpng fills red, green and blue from the palette entry.
        params.PngBackground = MakeRGB(uint8_t(bg->red), uint8_t(bg->green), uint8_t(bg->blue));
    } else if (h.colorType & PNG_COLOR_MASK_COLOR) {
        params.PngBackground = MakeRGB(SampleTo8(bg->red, h.depth), SampleTo8(bg->green, h.depth),
                                       SampleTo8(bg->blue, h.depth));
    } else {
        const uint8_t g = SampleTo8(bg->gray, h.depth);
        params.PngBackground = MakeRGB(g, g, g);
    }
}

void FillParams(png_structp png, png_infop info, const THeader& h, TIOParamsVals& params) {
    params.Width = int(h.width);
    params.Height = int(h.height);
    params.BitsPerSample = h.depth;
    switch (h.colorType) {
    case PNG_COLOR_TYPE_RGB:
        params.SamplesPerPixel = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        params.SamplesPerPixel = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        params.SamplesPerPixel = 4;
        break;
    default:
        params.SamplesPerPixel = 1;
    }
    params.SetDpiX(DpiFromPixelsPerMetre(png_get_x_pixels_per_meter(png, info)));
    params.SetDpiY(DpiFromPixelsPerMetre(png_get_y_pixels_per_meter(png, info)));
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    png_colorp palette = nullptr;
    int count = 0;
    if (h.colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &count) &&
        palette) {
        for (int i = 0; i < count; ++i)
            params.ColorMap.push_back(MakeRGB(palette[i].red, palette[i].green, palette[i].blue));
        params.ColorMapCount = count;
    }
    params.PngInterlaced = h.interlace != PNG_INTERLACE_NONE;
}

// True when the image data of the header could fit into the bytes left in the stream.
bool PlausibleDataSize(TStream& stream, const THeader& h, png_byte fileChannels,
                       TProgressRecord& progress) {
    // Each row also carries its filter byte.
    const double bytesPerPixel = double(fileChannels) * h.depth / 8 + 1.0 / h.width;
    return IECheckDataHolds(h.width, h.height, stream.Remaining(),
                            double(kMaxDeflateRatio) / bytesPerPixel, "PNG", progress,
                            kMaxDeflateRatio);
}

// How rows leave libpng and reach the bitmap.
enum class TRowMode {
    Straight,      // libpng writes the bitmap's scanline
    Rgba,          // blue, green, red, alpha: split into the bitmap and its alpha channel
    Palette1ToRgb, // packed 1-bit indices coloured from the palette
};

// Transparency of a file read in its own pixel format (palette or gray kept as they are).
struct TNativeTransparency {
    bool on = false;
    int colorType = 0, depth = 0;
    png_bytep alphas = nullptr; // palette: alpha per index
    int alphaCount = 0;
    unsigned gray = 0; // gray: the transparent sample

    uint8_t Alpha(const uint8_t* row, int x) const {
        if (colorType == PNG_COLOR_TYPE_PALETTE) return row[x] < alphaCount ? alphas[row[x]] : 255;
        const unsigned v = depth == 16 ? unsigned(row[2 * x] | (row[2 * x + 1] << 8)) : row[x];
        return v == gray ? 0 : 255;
    }
};

class TPngRowReader {
public:
    TPngRowReader(png_structp png, TIEBitmap& bitmap, TRowMode mode, size_t rowBytes,
                  const TIOParamsVals& params, const TNativeTransparency& native)
        : png_(png), bitmap_(bitmap), mode_(mode), native_(native), scratch_(rowBytes),
          width_(bitmap.Width()) {
        if (mode == TRowMode::Rgba || native.on) {
            alpha_ = bitmap.AlphaBitmap();
            alpha_->SetFull(false);
        }
        if (mode == TRowMode::Palette1ToRgb)
            for (int i = 0; i < 2; ++i)
                if (i < int(params.ColorMap.size())) colors_[i] = params.ColorMap[size_t(i)];
    }
    ~TPngRowReader() {
        bitmap_.FlushRows();
        if (alpha_) alpha_->FlushRows();
    }
    TPngRowReader(const TPngRowReader&) = delete;
    TPngRowReader& operator=(const TPngRowReader&) = delete;

    // Reads row `y` of `pass`. With several passes a row receives only some of its pixels each
    // time; the earlier passes' pixels are put back into the buffer before libpng adds more.
    bool Read(int y, bool inPass, bool interlaced) {
        if (!inPass) return ReadInto(scratch_.data()); // libpng leaves the buffer alone
        switch (mode_) {
        case TRowMode::Straight: {
            uint8_t* row = bitmap_.RowPointer(y);
            if (!ReadInto(row)) return false;
            if (native_.on) {
                uint8_t* a = alpha_->RowPointer(y);
                for (int x = 0; x < width_; ++x) a[x] = native_.Alpha(row, x);
            }
            return true;
        }
        case TRowMode::Rgba: {
            auto* px = reinterpret_cast<TRGB*>(bitmap_.RowPointer(y));
            uint8_t* a = alpha_->RowPointer(y);
            uint8_t* s = scratch_.data();
            if (interlaced)
                for (int x = 0; x < width_; ++x, s += 4) {
                    s[0] = px[x].b;
                    s[1] = px[x].g;
                    s[2] = px[x].r;
                    s[3] = a[x];
                }
            if (!ReadInto(scratch_.data())) return false;
            s = scratch_.data();
            for (int x = 0; x < width_; ++x, s += 4) {
                px[x] = TRGB{s[0], s[1], s[2]};
                a[x] = s[3];
            }
            return true;
        }
        case TRowMode::Palette1ToRgb: {
            auto* px = reinterpret_cast<TRGB*>(bitmap_.RowPointer(y));
            uint8_t* s = scratch_.data();
            if (interlaced) {
                std::fill(scratch_.begin(), scratch_.end(), 0);
                for (int x = 0; x < width_; ++x)
                    if (px[x] == colors_[1]) s[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            if (!ReadInto(s)) return false;
            for (int x = 0; x < width_; ++x) px[x] = colors_[(s[x >> 3] >> (7 - (x & 7))) & 1];
            return true;
        }
        }
        return false;
    }

private:
    bool ReadInto(uint8_t* row) {
        png_structp png = png_;
        return PngGuarded(png, [png, row] { png_read_row(png, row, nullptr); });
    }

    png_structp png_;
    TIEBitmap& bitmap_;
    TIEBitmap* alpha_ = nullptr;
    TRowMode mode_;
    TNativeTransparency native_;
    std::vector<uint8_t> scratch_;
    TRGB colors_[2] = {};
    int width_;
};

} // namespace

void ReadPng(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask*) {
    TPngReadHandle handle(stream, progress, kMaxLibpngBlock);
    if (!handle.Ok()) {
        progress.Abort("PNG: libpng could not start");
        return;
    }
    // libpng's own message, prefixed so the user sees which library speaks.
    auto libpngFailed = [&] {
        const TPngIO& io = handle.IO();
        progress.Abort(io.shortTransfer ? std::string("PNG: the file ends too soon")
                       : io.message[0]  ? "PNG: " + std::string(io.message)
                                        : std::string("PNG: damaged data"));
    };
    png_structp png = handle.Png();
    png_infop info = handle.Info();

    THeader h;
    png_byte fileChannels = 0;
    if (!PngGuarded(png, [png, info, &h, &fileChannels] {
            png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
            png_set_chunk_cache_max(png, kMaxAncillaryChunks);
            png_set_chunk_malloc_max(png, kMaxChunkBytes);
            png_read_info(png, info);
            png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colorType, &h.interlace,
                         nullptr, nullptr);
            fileChannels = png_get_channels(png, info);
        })) {
        libpngFailed();
        return;
    }

    CollectText(png, info, params);
    ReadProfile(png, info, params);
    ReadBackground(png, info, h, params);

    const bool palette = h.colorType == PNG_COLOR_TYPE_PALETTE;
    const bool gray = h.colorType == PNG_COLOR_TYPE_GRAY;
    const bool native =
        params.NativePixelFormat && (h.depth == 8 || h.depth == 16) && (gray || palette);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    TNativeTransparency nativeTrns;
    if (native && trns) {
        png_color_16p color = nullptr;
        png_get_tRNS(png, info, &nativeTrns.alphas, &nativeTrns.alphaCount, &color);
        nativeTrns.on = true;
        nativeTrns.colorType = h.colorType;
        nativeTrns.depth = h.depth;
        nativeTrns.gray = color ? color->gray : 0;
    }

    int passes = 1;
    png_size_t rowBytes = 0;
    png_byte channels = 0;
    const int depth = h.depth, colorType = h.colorType;
    if (!PngGuarded(png, [=, &passes, &rowBytes, &channels] {
            if (native) {
                // Native 16-bit samples are stored least significant byte first.
                if (depth == 16) png_set_swap(png);
            } else {
                if (palette && depth >= 2) png_set_expand(png);
                if (gray && depth >= 2 && depth <= 7) png_set_expand(png);
                // A transparent colour becomes an alpha channel for every colour type, so
                // transparency is never lost on the way to the bitmap.
                if (trns) png_set_tRNS_to_alpha(png);
                if (depth == 16) png_set_strip_16(png);
                if (depth >= 2 && depth <= 7) png_set_packing(png);
                const bool grayish =
                    colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
                if (grayish && (depth > 1 || trns)) png_set_gray_to_rgb(png);
                if (depth > 1 || trns) png_set_bgr(png);
            }
            passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            rowBytes = png_get_rowbytes(png, info);
            channels = png_get_channels(png, info);
        })) {
        libpngFailed();
        return;
    }

    FillParams(png, info, h, params);
    if (paramsOnly) return;

    if (!IECheckImageSize(h.width, h.height, "PNG", progress) ||
        !PlausibleDataSize(stream, h, fileChannels, progress))
        return;

    TIEPixelFormat format = ie24RGB;
    TRowMode mode = TRowMode::Straight;
    if (channels == 4) {
        mode = TRowMode::Rgba;
    } else if (native) {
        format = palette ? ie8p : depth == 8 ? ie8g : ie16gray;
    } else if (depth == 1 && palette) {
        mode = TRowMode::Palette1ToRgb;
    } else if (depth == 1) {
        format = ie1g;
    }
    // Anything else arrives as blue, green, red: three channels of 8 bits.
    const int expectedChannels =
        mode == TRowMode::Rgba ? 4 : (mode == TRowMode::Straight && format == ie24RGB ? 3 : 1);
    if (channels != expectedChannels) {
        progress.Abort("PNG: unexpected row layout of " + std::to_string(channels) + " channels");
        return;
    }

    bitmap.Reallocate(int(h.width), int(h.height), format);
    if (format == ie8p) {
        for (int i = 0; i < params.ColorMapCount && i < 256; ++i)
            bitmap.SetPaletteColor(i, params.ColorMap[size_t(i)]);
    }
    if (mode == TRowMode::Straight && rowBytes > size_t(bitmap.RowLength())) {
        progress.Abort("PNG: rows longer than the image");
        return;
    }

    progress.RowsDone = 0;
    progress.PercentPerRow = 100.0 / (double(h.height) * passes);
    bool failed = false;
    {
        TPngRowReader rows(png, bitmap, mode, rowBytes, params, nativeTrns);
        const bool interlaced = passes > 1;
        for (int pass = 0; pass < passes && !failed && !progress.Aborted(); ++pass) {
            for (int y = 0; y < int(h.height); ++y) {
                if (progress.Aborted()) break;
                const bool inPass = !interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass);
                if (!rows.Read(y, inPass, interlaced)) {
                    failed = true;
                    break;
                }
                progress.Row();
            }
        }
    }
    if (failed) {
        libpngFailed();
        return;
    }
    if (progress.Aborted()) return;
    if (!PngGuarded(png, [png, info] { png_read_end(png, info); })) {
        libpngFailed();
        return;
    }
    // Text chunks may also follow the image data.
    CollectText(png, info, params);
}

} // namespace vardelo
