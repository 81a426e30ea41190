// The TIFF writer's layout decisions: from the record's wishes and the bitmap to the samples,
// depth, photometric interpretation and compression actually written.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/tiff/tiff_layout.h"
#include "imaging/proc/pixel_rows.h"
#include "imaging/proc/row_access.h"

namespace vardelo {

namespace {

// The colours of an image when it holds exactly two; nullopt otherwise.
std::optional<std::pair<TRGB, TRGB>> TwoColours(TIEBitmap& bitmap) {
    // Gives nullopt when the format has no RGB row conversion.
    const auto toRGB = IERowToRGB(bitmap.PixelFormat());
    if (!toRGB) return std::nullopt;
    std::vector<TRGB> row(size_t(bitmap.Width()));
    std::vector<TRGB> seen;
    TRGB palette[256];
    // Palette entries are filled only for ie8p; other formats get zeros.
    for (int i = 0; i < 256; ++i)
        palette[i] = bitmap.PixelFormat() == ie8p ? bitmap.GetPaletteColor(i) : TRGB{};
    TIEAccessScope scope(bitmap, iebaRead);
    for (int y = 0; y < bitmap.Height(); ++y) {
        toRGB(bitmap.RowPointer(y), row.data(), bitmap.Width(), palette);
        for (const TRGB& c : row) {
            // Returns as soon as a third distinct colour appears, so seen never holds more than
            // three entries.
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            if (seen.size() > 2) return std::nullopt;
        }
    }
    // A one-colour image also gets nullopt and so takes the plain ie1g conversion.
    if (seen.size() != 2) return std::nullopt;
    return std::make_pair(seen[0], seen[1]);
}

// A 1-bit copy of a two-colour image: the darker colour black, the lighter white.
std::unique_ptr<TIEBitmap> TwoColourBilevel(TIEBitmap& source, TRGB a, TRGB b) {
    // On equal GrayOf the first colour counts as light, so two colours of the same grey still
    // split.
    const TRGB light = GrayOf(a) >= GrayOf(b) ? a : b;
    auto target = std::make_unique<TIEBitmap>(source.Width(), source.Height(), ie1g);
    const auto toRGB = IERowToRGB(source.PixelFormat());
    TRGB palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = source.PixelFormat() == ie8p ? source.GetPaletteColor(i) : TRGB{};
    std::vector<TRGB> row(size_t(source.Width()));
    TIEAccessScope scope(source, iebaRead);
    for (int y = 0; y < source.Height(); ++y) {
        toRGB(source.RowPointer(y), row.data(), source.Width(), palette);
        uint8_t* out = target->RowPointer(y);
        // Rows start cleared and only light pixels set their bit. Pixel x goes to byte x/8 under
        // mask 0x80 >> x%8; for example, x = 10 sets 0x20 in byte 1.
        std::fill(out, out + target->RowLength(), 0);
        for (int x = 0; x < source.Width(); ++x)
            if (row[size_t(x)] == light) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    if (source.HasAlpha()) target->AlphaBitmap()->AssignFrom(*source.ExistingAlpha());
    return target;
}

bool AlphaHasTransparency(TIEBitmap& bitmap) {
    TIEBitmap* alpha = bitmap.ExistingAlpha();
    // A missing alpha plane, or one of a different size, counts as opaque; otherwise any value
    // below 255 is transparency.
    if (!alpha || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        return false;
    TIEAccessScope scope(*alpha, iebaRead);
    for (int y = 0; y < alpha->Height(); ++y) {
        const uint8_t* row = alpha->RowPointer(y);
        for (int x = 0; x < alpha->Width(); ++x)
            if (row[x] != 255) return true;
    }
    return false;
}

} // namespace

void PrepareTiffPlan(TIEBitmap& source, TIOParamsVals& p, TTiffPlan& plan) {
    plan.Bitmap = &source;
    // Formats without a written form of their own go out as colour.
    if (plan.Format() == ie32f || plan.Format() == ieCIELab) plan.UseCopy(ie24RGB);

    int bits = p.BitsPerSample, samples = p.SamplesPerPixel;
    int photometric = p.TiffPhotometric, compression = p.TiffCompression;
    // A request for one 1-bit sample brings the bitmap to ie1g. Any other request from an ie1g
    // source goes through RGB.
    const bool bilevel = bits == 1 && samples == 1;
    if (!bilevel && plan.Format() == ie1g) {
        plan.UseCopy(ie24RGB);
    } else if (bilevel && plan.Format() != ie1g) {
        if (const auto two = TwoColours(*plan.Bitmap)) {
            plan.Copy = TwoColourBilevel(*plan.Bitmap, two->first, two->second);
            plan.Bitmap = plan.Copy.get();
        } else {
            plan.UseCopy(ie1g);
        }
    }
    // One sample of 2..8 or 16 bits goes through a quantizer of min(2^bits, 256) colours. For
    // example, 4 bits gives 16 colours and 16 bits is capped at 256.
    if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
        const int colours = std::min(1 << bits, 256);
        plan.Palette.assign(size_t(colours), TRGB{});
        plan.Quantizer = std::make_unique<TIEQuantizer>(*plan.Bitmap, colours, plan.Palette);
        // Indexed data keeps only LZW, PackBits or Deflate; any other code, fax and JPEG included,
        // becomes none.
        if (compression != tcLzw && compression != tcPackBits && compression != tcZip)
            compression = tcNone;
        // A grey palette is written as BlackIsZero at the requested depth. A coloured palette is
        // written as a palette, with 16 bits lowered to 8.
        if (plan.Quantizer->GrayPalette()) {
            photometric = tpBlackIsZero;
        } else {
            photometric = tpPalette;
            if (bits == 16) bits = 8;
        }
    }
    const TIEPixelFormat format = plan.Format();
    // The rules run in order and each sees the earlier results. For example, 16 bits with 3
    // samples becomes 8-bit RGB before the grey-to-RGB rule is checked.
    if (photometric == tpPalette && samples > 1) photometric = tpRGB;
    if (format == ieRGB48) samples = 3, bits = 16, photometric = tpRGB;
    if (bits > 8 && samples > 1) samples = 3, bits = 8, photometric = tpRGB;
    if ((photometric == tpWhiteIsZero || photometric == tpBlackIsZero) && samples == 3 && bits == 8)
        photometric = tpRGB;
    if (photometric == tpRGB && samples == 1 && bits == 1) photometric = tpBlackIsZero;
    if (photometric == tpYCbCr && compression != tcJpeg) photometric = tpRGB;
    if (photometric == tpRGB && samples > 3) samples = 3;
    // The RGB48 and CMYK formats override whatever the rules above settled.
    if (format == ieRGB48) samples = 3, bits = 16, photometric = tpRGB;
    if (format == ieCMYK) samples = 4, bits = 8, photometric = tpCMYK;
    // The settled values go back into the record, so the caller sees what will be written.
    p.BitsPerSample = bits;
    p.SamplesPerPixel = samples;
    p.TiffPhotometric = photometric;
    p.TiffCompression = compression;

    switch (photometric) {
    case tpWhiteIsZero:
    case tpBlackIsZero:
        plan.Mode = kModeBlackIsZero;
        break;
    case tpPalette:
        plan.Mode = kModePalette;
        break;
    case tpCMYK:
        plan.Mode = kModeCMYK;
        break;
    case tpCIELab:
        plan.Mode = kModeCIELab;
        break;
    default:
        plan.Mode = kModeRGB;
    }

    switch (compression) {
    case tcCcittRle:
    case tcG3Fax1D:
    case tcG3Fax2D:
    case tcG4Fax:
        plan.Code = compression == tcCcittRle ? kCodeCcittRle
                    : compression == tcG4Fax  ? kCodeG4
                                              : kCodeG3;
        plan.TwoDimensional = compression == tcG3Fax2D;
        // Fax codes need an ie1g bitmap and then write inverted WhiteIsZero rows. Without one, the
        // data goes uncompressed.
        if (plan.Format() == ie1g) {
            plan.Mode = kModeWhiteIsZero;
            plan.Invert = true;
        } else {
            plan.Code = kCodeNone;
        }
        break;
    case tcLzw:
        // The record's own LZW encoder wins over the default. With neither, LZW falls back to no
        // compression.
        plan.Lzw = p.TiffLzwEncoder ? p.TiffLzwEncoder : IEDefaultTiffLzwEncoder();
        plan.Code = plan.Lzw ? kCodeLzw : kCodeNone;
        break;
    case tcOldJpeg:
    case tcJpeg:
        plan.Code = compression == tcOldJpeg ? kCodeOldJpeg : kCodeJpeg;
        // TiffJpegColorSpace picks the mode: 1 BlackIsZero, 2 YCbCr, 3 CMYK, anything else RGB.
        switch (p.TiffJpegColorSpace) {
        case 1:
            plan.Mode = kModeBlackIsZero, plan.JpegColorSpace = 1;
            break;
        case 2:
            plan.Mode = kModeYCbCr, plan.JpegColorSpace = 2;
            break;
        case 3:
            plan.Mode = kModeCMYK, plan.JpegColorSpace = 3;
            break;
        default:
            plan.Mode = kModeRGB, plan.JpegColorSpace = 0;
        }
        break;
    case tcPackBits:
        plan.Code = kCodePackBits;
        break;
    case tcZip:
    case tcDeflate:
        plan.Code = kCodeDeflate;
        break;
    default:
        plan.Code = kCodeNone;
    }

    // Layouts the steps above leave without a row form of their own.
    if (IsJpegCode(plan.Code)) {
        // A bilevel image has no JPEG form; anything else is coded from its colours.
        if (plan.Format() == ie1g) {
            plan.Code = kCodeNone;
            plan.Mode = kModeBlackIsZero;
        } else if (plan.Format() != ie24RGB) {
            plan.UseCopy(ie24RGB);
        }
    }
    // For non-JPEG codes, an ie8p, ie8g or ie16gray source stays as indices only with an indexed
    // mode and a quantizer; otherwise it becomes 24-bit RGB. An ie24RGB source with an indexed
    // mode but no quantizer is written as RGB.
    if (!IsJpegCode(plan.Code)) {
        const TIEPixelFormat f = plan.Format();
        const bool indexed = plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette;
        if (f == ie8p || f == ie8g || f == ie16gray) {
            if (!indexed || !plan.Quantizer) {
                plan.UseCopy(ie24RGB);
                plan.Mode = kModeRGB;
            }
        } else if (f == ie24RGB && indexed && !plan.Quantizer) {
            plan.Mode = kModeRGB;
        }
    }
    // Bits is the depth after the rules above, for example 8 for a 16-bit palette request.
    plan.Bits = bits;

    const bool rgb8 = plan.Format() == ie24RGB && plan.Mode == kModeRGB;
    // Any alpha plane disables the predictor, even an opaque one. Only transparency adds the extra
    // alpha sample, and only for uncompressed, LZW, PackBits or Deflate RGB.
    plan.Predictor = plan.Code == kCodeLzw && rgb8 && !plan.Bitmap->HasAlpha();
    plan.Alpha = rgb8 &&
                 (plan.Code == kCodeNone || plan.Code == kCodeLzw || plan.Code == kCodePackBits ||
                  plan.Code == kCodeDeflate) &&
                 AlphaHasTransparency(*plan.Bitmap);
}

// The bitmap format decides first. Any format not listed falls back to the mode, where RGB gains a
// fourth sample when Alpha is set.
int TiffSamplesOf(const TTiffPlan& plan) {
    switch (plan.Format()) {
    case ie1g:
    case ie8p:
    case ie8g:
    case ie16gray:
        return 1;
    case ieCMYK:
        return 4;
    case ieRGB48:
        return 3;
    default:
        if (plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette) return 1;
        if (plan.Mode == kModeCMYK) return 4;
        return plan.Alpha ? 4 : 3;
    }
}

// Indexed modes give a single entry of plan.Bits, for example {4} for 16 colours. Otherwise there
// are 8 bits per sample, for example {8,8,8,8} for RGB with alpha.
std::vector<uint16_t> TiffBitsPerSampleOf(const TTiffPlan& plan) {
    switch (plan.Format()) {
    case ie1g:
        return {1};
    case ie8p:
    case ie8g:
    case ie16gray:
    case ie24RGB:
        if (plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette)
            return {uint16_t(plan.Bits)};
        return std::vector<uint16_t>(size_t(TiffSamplesOf(plan)), 8);
    case ieRGB48:
        return {16, 16, 16};
    default:
        return std::vector<uint16_t>(size_t(TiffSamplesOf(plan)), 8);
    }
}

} // namespace vardelo
