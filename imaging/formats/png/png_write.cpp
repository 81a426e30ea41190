// PNG writer: chooses the colour type from the parameter record and the bitmap, builds the
// palette (the image's own colours and transparency when they fit, else through the quantizer
// with entry 0 kept for transparency), and hands libpng one row at a time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/pixel_format.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/png/png_glue.h"
#include "imaging/proc/exact_palette.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

namespace {

// Gray1 and Palette1 hand over a packed 1-bit scanline; Palette1 keeps the two colours of an
// image that is not black and white. GrayKey is gray whose transparent pixels take the one
// gray level the tRNS chunk names; PaletteExact holds the image's own (colour, alpha) pairs.
enum class TLayout {
    Gray1,
    Palette1,
    Gray,
    GrayKey,
    Palette,
    PaletteExact,
    PaletteAlpha,
    Rgb,
    Rgba
};

int DistanceSquared(TRGB a, TRGB b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Index of the entry of `palette[first, count)` nearest to `c`.
int Nearest(const TRGB* palette, int first, int count, TRGB c) {
    int best = first, bestDistance = INT32_MAX;
    for (int i = first; i < count; ++i) {
        const int d = DistanceSquared(palette[i], c);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

uint8_t MaskValue(const TIEMask& mask, int x, int y) {
    const uint8_t* row = mask.bits.data() + size_t(mask.rowLength) * size_t(mask.height - y - 1);
    if (mask.bitsPerPixel == 1) return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
    return row[x];
}

// Reads rows without writing them back (temporary-file store) while the writer runs.
class TReadOnlyRows {
public:
    explicit TReadOnlyRows(TIEBitmap& bitmap) : bitmap_(bitmap), mode_(bitmap.AccessMode()) {
        bitmap_.FlushRows();
        bitmap_.SetAccessMode(iebaRead);
    }
    ~TReadOnlyRows() {
        bitmap_.FlushRows();
        bitmap_.SetAccessMode(mode_);
    }
    TReadOnlyRows(const TReadOnlyRows&) = delete;
    TReadOnlyRows& operator=(const TReadOnlyRows&) = delete;

private:
    TIEBitmap& bitmap_;
    uint8_t mode_;
};

// Colours of row `y` as TRGB, whatever the pixel format.
void RowColours(TIEBitmap& bm, int y, TRGB* out) {
    const int w = bm.Width();
    const uint8_t* row = bm.RowPointer(y);
    switch (bm.PixelFormat()) {
    case ie24RGB:
        std::memcpy(out, row, size_t(w) * 3);
        return;
    case ie8p:
        for (int x = 0; x < w; ++x) out[x] = bm.GetPaletteColor(row[x]);
        return;
    case ie8g:
        for (int x = 0; x < w; ++x) out[x] = TRGB{row[x], row[x], row[x]};
        return;
    case ie16gray:
        for (int x = 0; x < w; ++x) out[x] = TRGB{row[2 * x + 1], row[2 * x + 1], row[2 * x + 1]};
        return;
    case ie1g:
        for (int x = 0; x < w; ++x) {
            const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            out[x] = TRGB{v, v, v};
        }
        return;
    default:
        for (int x = 0; x < w; ++x) out[x] = bm.GetPixelRGB(x, y);
    }
}

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelFormat format) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->CopyImageFrom(source);
    copy->ConvertTo(format);
    return copy;
}

struct TBilevel {
    std::unique_ptr<TIEBitmap> bitmap;
    TRGB dark{}, light{255, 255, 255}; // the colours of bits 0 and 1
};

// A 1-bit copy: an image of at most two colours maps its darker colour to 0 and its lighter to
// 1 and reports both; any other image goes through the bitmap's own black-and-white reduction.
TBilevel BilevelCopy(TIEBitmap& source) {
    const int w = source.Width(), h = source.Height();
    std::vector<TRGB> row(static_cast<size_t>(w));
    std::optional<TRGB> first, second;
    bool more = false;
    {
        TReadOnlyRows guard(source);
        for (int y = 0; y < h && !more; ++y) {
            RowColours(source, y, row.data());
            for (int x = 0; x < w && !more; ++x) {
                const TRGB c = row[size_t(x)];
                if (!first) {
                    first = c;
                } else if (c != *first) {
                    if (!second)
                        second = c;
                    else if (c != *second)
                        more = true;
                }
            }
        }
    }
    if (!first || more) return {ConvertedCopy(source, ie1g)};

    constexpr TRGB kBlack{}, kWhite{255, 255, 255};
    TRGB dark = *first, light = *first;
    if (second) {
        const bool secondDarker = GrayOf(*second) < GrayOf(*first);
        dark = secondDarker ? *second : *first;
        light = secondDarker ? *first : *second;
    } else if (*first == kBlack || *first == kWhite) {
        dark = kBlack; // one plain colour: an ordinary black-and-white image
        light = kWhite;
    }
    auto copy = std::make_unique<TIEBitmap>(w, h, ie1g);
    TReadOnlyRows guard(source);
    for (int y = 0; y < h; ++y) {
        RowColours(source, y, row.data());
        uint8_t* out = copy->RowPointer(y);
        std::memset(out, 0, size_t(copy->RowLength()));
        for (int x = 0; x < w; ++x)
            if (row[size_t(x)] != dark) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    copy->FlushRows();
    return {std::move(copy), dark, light};
}

// A text keyword libpng accepts: 1..79 bytes with at least one printable Latin-1 character.
bool UsableKeyword(const std::string& key) {
    if (key.empty() || key.size() > 79) return false;
    return std::any_of(key.begin(), key.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c > 32 && c < 127) || c >= 161;
    });
}

png_uint_32 PixelsPerMetre(int dpi) {
    const double ppm = std::nearbyint(double(dpi) * 100.0 / 2.54);
    return png_uint_32(std::min(ppm, double(0x7FFFFFFF)));
}

// Everything libpng is told before the rows, as plain data for the guarded call.
struct THeaderPlan {
    png_uint_32 width = 0, height = 0;
    int depth = 8, colorType = PNG_COLOR_TYPE_RGB, interlace = PNG_INTERLACE_NONE;
    const png_color* palette = nullptr;
    int paletteCount = 0;
    std::array<png_byte, 256> trnsAlpha{}; // palette: alpha of the first trnsCount entries
    int trnsCount = 0;
    png_color_16 trnsGray{}; // gray: the transparent level
    bool trns = false;
    png_color_16 background{};
    bool hasBackground = false;
    png_uint_32 ppmX = 0, ppmY = 0;
    bool hasPhys = false;
    int filter = -1; // -1: libpng's own choice
    int level = 5;
    png_text* texts = nullptr;
    int textCount = 0;
    bool bgr = false;
    const TIEICC* profile = nullptr; // written as iCCP when it fits the colour type
};

// Resolution, interlacing, row filter and compression level from the record.
void SetOptions(const TIOParamsVals& params, THeaderPlan& plan) {
    if (params.DpiX() > 0 && params.DpiY() > 0) {
        plan.hasPhys = true;
        plan.ppmX = PixelsPerMetre(params.DpiX());
        plan.ppmY = PixelsPerMetre(params.DpiY());
    }
    plan.interlace = params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    switch (params.PngFilter) {
    case 0:
        plan.filter = PNG_FILTER_NONE;
        break;
    case 1:
        plan.filter = PNG_FILTER_SUB;
        break;
    case 2:
        plan.filter = PNG_FILTER_PAETH;
        break;
    default:
        plan.filter = -1;
    }
    plan.level = params.PngCompression == -1 ? -1 : std::clamp(params.PngCompression, 0, 9);
}

// One uncompressed text chunk per key and value pair; the strings stay in `params`.
std::vector<png_text> TextChunks(const TIOParamsVals& params) {
    std::vector<png_text> texts;
    const size_t count = std::min(params.PngTextKeys.size(), params.PngTextValues.size());
    for (size_t i = 0; i < count; ++i) {
        if (!UsableKeyword(params.PngTextKeys[i])) continue;
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(params.PngTextKeys[i].c_str());
        t.text = const_cast<char*>(params.PngTextValues[i].c_str());
        t.text_length = std::strlen(t.text);
        texts.push_back(t);
    }
    return texts;
}

// Turns the bitmap's rows into the rows of the chosen layout.
class TRowBuilder {
public:
    TRowBuilder(TLayout layout, int depth, TIEBitmap& source, const TIEMask* mask,
                TIEQuantizer* quantizer, int colours, TIEExactPalette* exact = nullptr,
                uint8_t transparentGray = 0)
        : layout_(layout), depth_(depth), source_(source), mask_(mask), quantizer_(quantizer),
          exact_(exact), transparentGray_(transparentGray), width_(source.Width()),
          colours_(size_t(width_)), indices_(size_t(width_)) {
        if (layout == TLayout::PaletteAlpha && source.PixelFormat() == ie8p) {
            // Entries 1.. of the file's palette are the bitmap's entries 0..colours-1; an index
            // beyond them takes the nearest of those.
            std::array<TRGB, 256> shifted{};
            for (int i = 0; i < colours; ++i) shifted[size_t(i) + 1] = source.GetPaletteColor(i);
            for (int i = 0; i < 256; ++i)
                remap_[size_t(i)] = uint8_t(i < colours ? i + 1
                                                        : Nearest(shifted.data(), 1, colours + 1,
                                                                  source.GetPaletteColor(i)));
        }
        paletteMax_ = std::max(colours - 1, 0);
    }

    size_t RowBytes() const {
        switch (layout_) {
        case TLayout::Gray1:
        case TLayout::Palette1:
            return (size_t(width_) + 7) / 8;
        case TLayout::Gray:
        case TLayout::GrayKey:
            return size_t(width_) * (depth_ == 16 ? 2 : 1);
        case TLayout::Palette:
        case TLayout::PaletteExact:
        case TLayout::PaletteAlpha:
            return size_t(width_);
        case TLayout::Rgb:
            return size_t(width_) * 3;
        case TLayout::Rgba:
            return size_t(width_) * 4;
        }
        return 0;
    }

    void Build(int y, uint8_t* out) {
        const TIEPixelFormat format = source_.PixelFormat();
        const uint8_t* row = source_.RowPointer(y);
        switch (layout_) {
        case TLayout::Gray1:
        case TLayout::Palette1:
        case TLayout::Rgb:
            std::memcpy(out, row, RowBytes());
            return;
        case TLayout::Rgba: {
            const auto* px = reinterpret_cast<const TRGB*>(row);
            for (int x = 0; x < width_; ++x, out += 4) {
                out[0] = px[x].b;
                out[1] = px[x].g;
                out[2] = px[x].r;
                out[3] = MaskValue(*mask_, x, y);
            }
            return;
        }
        case TLayout::PaletteExact:
            exact_->IndexRow(source_, mask_, y, out);
            return;
        case TLayout::GrayKey: {
            RowColours(source_, y, colours_.data());
            const bool wide = depth_ == 16;
            for (int x = 0; x < width_; ++x) {
                const uint8_t v = mask_ && MaskValue(*mask_, x, y) != 255 ? transparentGray_
                                                                          : colours_[size_t(x)].r;
                if (wide)
                    out[2 * x] = out[2 * x + 1] = v; // the level widened, 255 stays full white
                else
                    out[x] = v;
            }
            return;
        }
        case TLayout::Palette:
            if (format == ie8p) {
                std::memcpy(out, row, size_t(width_));
            } else {
                Indices(y, out);
            }
            return;
        case TLayout::PaletteAlpha:
            if (format == ie8p) {
                for (int x = 0; x < width_; ++x) out[x] = remap_[row[x]];
            } else {
                Indices(y, out);
                for (int x = 0; x < width_; ++x) out[x] = uint8_t(out[x] + 1);
            }
            for (int x = 0; x < width_; ++x)
                if (MaskValue(*mask_, x, y) != 255) out[x] = 0;
            return;
        case TLayout::Gray:
            if (depth_ == 16 && format == ie16gray) {
                // The whole sample, most significant byte first as PNG stores it.
                for (int x = 0; x < width_; ++x) {
                    out[2 * x] = row[2 * x + 1];
                    out[2 * x + 1] = row[2 * x];
                }
            } else if (depth_ == 8 && format == ie8g) {
                std::memcpy(out, row, size_t(width_));
            } else if (depth_ == 16) {
                // 8-bit levels widened by repeating the byte, so 255 stays full white.
                Indices(y, indices8());
                for (int x = 0; x < width_; ++x) out[2 * x] = out[2 * x + 1] = bytes_[size_t(x)];
            } else {
                Indices(y, out);
            }
            return;
        }
    }

private:
    uint8_t* indices8() {
        bytes_.resize(size_t(width_));
        return bytes_.data();
    }

    // Quantizer indices of row `y`, kept inside the palette.
    void Indices(int y, uint8_t* out) {
        RowColours(source_, y, colours_.data());
        quantizer_->ColorIndexRow(colours_.data(), width_, indices_.data());
        for (int x = 0; x < width_; ++x)
            out[x] = uint8_t(std::clamp(indices_[size_t(x)], 0, paletteMax_));
    }

    TLayout layout_;
    int depth_;
    TIEBitmap& source_;
    const TIEMask* mask_;
    TIEQuantizer* quantizer_;
    TIEExactPalette* exact_;
    uint8_t transparentGray_;
    int width_;
    int paletteMax_ = 255;
    std::vector<TRGB> colours_;
    std::vector<int32_t> indices_;
    std::vector<uint8_t> bytes_;
    std::array<uint8_t, 256> remap_{};
};

png_color ToPng(TRGB c) {
    return png_color{c.r, c.g, c.b};
}

// The gray level the transparent pixels of a gray image can stand on: the level they carry
// when no opaque pixel uses it, else the first level no opaque pixel uses; -1 when the opaque
// pixels use all 256.
int FreeGrayLevel(const TIEExactPalette& exact) {
    std::array<bool, 256> used{};
    for (const TIEPaletteColor& e : exact.Entries())
        if (e.alpha == 255) used[e.color.r] = true;
    if (const int t = exact.TransparentIndex(); t >= 0) {
        const TRGB c = exact.Entries()[size_t(t)].color;
        if (c.r == c.g && c.g == c.b && !used[c.r]) return c.r;
    }
    for (int g = 0; g < 256; ++g)
        if (!used[size_t(g)]) return g;
    return -1;
}

bool Convertible(TIEPixelFormat f) {
    return f == ie8p || f == ie8g || f == ie16gray || f == ie24RGB;
}

} // namespace

void WritePng(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask) {
    TPngWriteHandle handle(stream, progress);
    if (!handle.Ok()) throw EPngError();
    if (bitmap.IsEmpty()) {
        progress.Abort("no image to write");
        return;
    }
    const int width = bitmap.Width(), height = bitmap.Height();
    const bool alpha = mask && !mask->full && mask->width == width && mask->height == height &&
                       mask->bits.size() >= size_t(mask->rowLength) * size_t(height);
    int bits = params.BitsPerSample;
    const int samples = params.SamplesPerPixel;
    if (samples == 1 && bits != 1 && bits != 8 && bits != 16) bits = 8;

    // The bitmap the rows come from: the caller's, or a converted copy.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = &bitmap;
    THeaderPlan plan;
    plan.width = png_uint_32(width);
    plan.height = png_uint_32(height);
    TLayout layout = TLayout::Rgb;
    std::unique_ptr<TIEQuantizer> quantizer;
    std::array<TRGB, 256> colours{};
    std::array<png_color, 256> palette{};
    int paletteColours = 0;
    std::optional<TIEExactPalette> exact;
    uint8_t transparentGray = 0;

    if (samples == 1 && bits == 1 && !alpha) {
        layout = TLayout::Gray1;
        plan.depth = 1;
        plan.colorType = PNG_COLOR_TYPE_GRAY;
        if (bitmap.PixelFormat() != ie1g) {
            TBilevel bilevel = BilevelCopy(bitmap);
            copy = std::move(bilevel.bitmap);
            // Two colours other than black and white stay those colours.
            if (bilevel.dark != TRGB{} || bilevel.light != TRGB{255, 255, 255}) {
                layout = TLayout::Palette1;
                plan.colorType = PNG_COLOR_TYPE_PALETTE;
                plan.paletteCount = 2;
                colours[0] = bilevel.dark;
                colours[1] = bilevel.light;
                palette[0] = ToPng(bilevel.dark);
                palette[1] = ToPng(bilevel.light);
            }
        }
    } else if (samples == 1) {
        // A 1-bit image with transparency goes the palette way, so the transparency is kept.
        if (!Convertible(bitmap.PixelFormat()) || bitmap.PixelFormat() == ie1g)
            copy = ConvertedCopy(bitmap, ie24RGB);
        source = copy ? copy.get() : &bitmap;
        // An image whose colours and transparency fit is written with exactly those: gray
        // with one transparent level as gray and a tRNS level, anything else of at most 256
        // (colour, alpha) pairs as a palette with graded tRNS entries. Only more colours go
        // through the quantizer, which then gives up an entry for transparency.
        if (alpha) exact = TIEExactPalette::Collect(*source, mask, 257);
        const int freeGray = exact && exact->GrayWithBinaryAlpha() ? FreeGrayLevel(*exact) : -1;
        if (exact && freeGray >= 0) {
            layout = TLayout::GrayKey;
            plan.depth = bits == 16 ? 16 : 8;
            plan.colorType = PNG_COLOR_TYPE_GRAY;
            transparentGray = uint8_t(freeGray);
            plan.trns = exact->TransparentIndex() >= 0;
            plan.trnsGray.gray = png_uint_16(plan.depth == 16 ? freeGray * 257 : freeGray);
        } else if (exact && exact->Count() <= 256) {
            exact->TransparentFirst();
            const auto& entries = exact->Entries();
            paletteColours = exact->Count();
            for (int i = 0; i < paletteColours; ++i) {
                colours[size_t(i)] = entries[size_t(i)].color;
                palette[size_t(i)] = ToPng(entries[size_t(i)].color);
                if (entries[size_t(i)].alpha != 255) {
                    plan.trnsAlpha[size_t(i)] = entries[size_t(i)].alpha;
                    plan.trnsCount = i + 1;
                }
            }
            layout = TLayout::PaletteExact;
            plan.depth = 8;
            plan.colorType = PNG_COLOR_TYPE_PALETTE;
            plan.paletteCount = paletteColours;
            plan.trns = plan.trnsCount > 0;
        } else if (alpha) {
            exact.reset();
            paletteColours = std::min(1 << std::min(bits, 8), 255);
            quantizer = std::make_unique<TIEQuantizer>(
                *source, paletteColours, std::span<TRGB>(colours.data(), size_t(paletteColours)));
            palette[0] = ToPng(params.PngBackground);
            for (int i = 0; i < paletteColours; ++i)
                palette[size_t(i) + 1] = ToPng(colours[size_t(i)]);
            layout = TLayout::PaletteAlpha;
            plan.depth = 8;
            plan.colorType = PNG_COLOR_TYPE_PALETTE;
            plan.paletteCount = std::min(paletteColours + 1, 256);
            plan.trns = true;
            plan.trnsCount = 1; // entry 0, fully transparent
        } else {
            paletteColours = 256;
            quantizer = std::make_unique<TIEQuantizer>(*source, 256, std::span<TRGB>(colours));
            if (quantizer->GrayPalette()) {
                layout = TLayout::Gray;
                plan.depth = bits;
                plan.colorType = PNG_COLOR_TYPE_GRAY;
            } else {
                // PNG has no 16-bit palettes: such a request is written with 8 bits.
                for (int i = 0; i < 256; ++i) palette[size_t(i)] = ToPng(colours[size_t(i)]);
                layout = TLayout::Palette;
                plan.depth = 8;
                plan.colorType = PNG_COLOR_TYPE_PALETTE;
                plan.paletteCount = 256;
            }
        }
    } else {
        if (bitmap.PixelFormat() != ie24RGB) copy = ConvertedCopy(bitmap, ie24RGB);
        layout = alpha ? TLayout::Rgba : TLayout::Rgb;
        plan.depth = 8;
        plan.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        plan.bgr = true;
    }
    source = copy ? copy.get() : &bitmap;
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE) plan.palette = palette.data();

    // Background: a palette index, or the colour scaled to the sample depth.
    const TRGB bg = params.PngBackground;
    plan.hasBackground = true;
    if (layout == TLayout::PaletteAlpha) {
        plan.background.index = 0; // entry 0 is the background colour itself
    } else if (layout == TLayout::PaletteExact) {
        // The colour itself: an opaque entry that holds it, a spare entry, or the nearest.
        int index = exact->IndexOf(bg);
        if (index < 0 && plan.paletteCount < 256) {
            index = plan.paletteCount++;
            colours[size_t(index)] = bg;
            palette[size_t(index)] = ToPng(bg);
        }
        if (index < 0) index = Nearest(colours.data(), 0, plan.paletteCount, bg);
        plan.background.index = png_byte(index);
    } else if (layout == TLayout::Palette1) {
        plan.background.index = png_byte(Nearest(colours.data(), 0, 2, bg));
    } else if (layout == TLayout::Palette) {
        int index = quantizer->ColorIndex(bg);
        if (index < 0 || index >= plan.paletteCount)
            index = Nearest(colours.data(), 0, plan.paletteCount, bg);
        plan.background.index = png_byte(index);
    } else if (plan.colorType == PNG_COLOR_TYPE_GRAY) {
        const int max = (1 << plan.depth) - 1;
        plan.background.gray = png_uint_16((GrayOf(bg) * max + 127) / 255);
    } else {
        plan.background.red = bg.r;
        plan.background.green = bg.g;
        plan.background.blue = bg.b;
    }

    SetOptions(params, plan);
    // A profile goes along when its colour space is the file's: an RGB profile on a grey PNG is
    // refused by readers, so it is left out there (as libpng would drop it with a warning).
    if (params.InputICC && params.InputICC->IsValid() && !params.InputICC->Applied) {
        const std::vector<uint8_t>& raw = params.InputICC->Raw;
        const std::string space(raw.begin() + 16, raw.begin() + 20);
        const bool colour = (plan.colorType & PNG_COLOR_MASK_COLOR) != 0;
        if (space == (colour ? "RGB " : "GRAY")) plan.profile = params.InputICC.get();
    }
    std::vector<png_text> texts = TextChunks(params);
    plan.texts = texts.data();
    plan.textCount = int(texts.size());

    png_structp png = handle.Png();
    png_infop info = handle.Info();
    int passes = 1;
    const THeaderPlan& p = plan;
    if (!PngGuarded(png, [png, info, &p, &passes] {
            // The engine's own size limit, not libpng's smaller default.
            png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
            png_set_IHDR(png, info, p.width, p.height, p.depth, p.colorType, p.interlace,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (p.palette) png_set_PLTE(png, info, p.palette, p.paletteCount);
            if (p.trns && p.colorType == PNG_COLOR_TYPE_PALETTE)
                png_set_tRNS(png, info, p.trnsAlpha.data(), p.trnsCount, nullptr);
            else if (p.trns)
                png_set_tRNS(png, info, nullptr, 0, &p.trnsGray);
            if (p.hasPhys) png_set_pHYs(png, info, p.ppmX, p.ppmY, PNG_RESOLUTION_METER);
            if (p.filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, p.filter);
            if (p.hasBackground) png_set_bKGD(png, info, &p.background);
            png_set_compression_level(png, p.level);
            if (p.textCount > 0) png_set_text(png, info, p.texts, p.textCount);
            if (p.profile)
                png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                             p.profile->Raw.data(), png_uint_32(p.profile->Raw.size()));
            png_write_info(png, info);
            if (p.bgr) png_set_bgr(png);
            passes = png_set_interlace_handling(png);
        }))
        throw EPngError();

    TReadOnlyRows guard(*source);
    TRowBuilder builder(layout, plan.depth, *source, alpha ? mask : nullptr, quantizer.get(),
                        paletteColours, exact ? &*exact : nullptr, transparentGray);
    std::vector<uint8_t> row(builder.RowBytes());
    const bool interlaced = passes > 1;
    progress.RowsDone = 0;
    progress.PercentPerRow = 100.0 / (double(height) * passes);
    for (int pass = 0; pass < passes && !progress.Aborted(); ++pass) {
        for (int y = 0; y < height; ++y) {
            if (progress.Aborted()) break;
            // libpng ignores rows that hold no pixel of the pass.
            if (!interlaced || PNG_ROW_IN_INTERLACE_PASS(y, pass)) builder.Build(y, row.data());
            png_bytep data = row.data();
            if (!PngGuarded(png, [png, data] { png_write_row(png, data); })) throw EPngError();
            progress.Row();
        }
    }
    if (progress.Aborted()) return;
    if (!PngGuarded(png, [png, info] { png_write_end(png, info); })) throw EPngError();
}

} // namespace vardelo
