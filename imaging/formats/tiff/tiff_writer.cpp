// The TIFF writer: the sample layout, photometric interpretation and compression are settled
// against the bitmap, the rows go out in strips, then the tags and the directory. A page can
// also be inserted into an existing little-endian file.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/colors.h"
#include "imaging/core/errors.h"
#include "imaging/core/params.h"
#include "imaging/core/safe_file.h"
#include "imaging/formats/common/tiff_exif_write.h"
#include "imaging/formats/common/tiff_tag_writer.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/tiff/tiff_ccitt_encode.h"
#include "imaging/formats/tiff/tiff_deflate_encode.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_packbits.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"
#include "imaging/proc/pixel_rows.h"
#include "imaging/proc/quantizer.h"
#include "imaging/proc/row_access.h"
#include "imaging/proc/row_convert.h"

namespace vardelo {

namespace {

constexpr int64_t kStripBytes = 524288;
constexpr int kMaxDirectories = 65536;

enum : int {
    kCodeNone = 1,
    kCodeCcittRle = 2,
    kCodeG3 = 3,
    kCodeG4 = 4,
    kCodeLzw = 5,
    kCodeOldJpeg = 6,
    kCodeJpeg = 7,
    kCodePackBits = 32773,
    kCodeDeflate = 32946,
};

// Photometric interpretations as written.
enum : int {
    kModeWhiteIsZero = 0,
    kModeBlackIsZero = 1,
    kModeRGB = 2,
    kModePalette = 3,
    kModeCMYK = 5,
    kModeYCbCr = 6,
    kModeCIELab = 8,
};

bool IsCcittCode(int code) {
    return code == kCodeCcittRle || code == kCodeG3 || code == kCodeG4;
}
bool IsJpegCode(int code) {
    return code == kCodeOldJpeg || code == kCodeJpeg;
}

// The writer's decisions about one image.
struct TTiffPlan {
    TIEBitmap* Bitmap = nullptr; // the caller's or Copy
    std::unique_ptr<TIEBitmap> Copy;
    std::unique_ptr<TIEQuantizer> Quantizer;
    std::vector<TRGB> Palette;
    int Mode = kModeRGB;
    int Code = kCodeNone;
    int Bits = 8; // BitsPerSample of palette and gray rows
    bool Invert = false;
    bool TwoDimensional = false;
    bool Predictor = false;
    bool Alpha = false;
    int JpegColorSpace = 2;
    TTiffLzwEncoder Lzw = nullptr;

    TIEPixelFormat Format() const { return Bitmap->PixelFormat(); }
    void UseCopy(TIEPixelFormat format) {
        auto copy = std::make_unique<TIEBitmap>();
        copy->AssignFrom(*Bitmap);
        copy->ConvertTo(format);
        Copy = std::move(copy);
        Bitmap = Copy.get();
    }
};

// The colours of an image when it holds exactly two; nullopt otherwise.
std::optional<std::pair<TRGB, TRGB>> TwoColours(TIEBitmap& bitmap) {
    const auto toRGB = IERowToRGB(bitmap.PixelFormat());
    if (!toRGB) return std::nullopt;
    std::vector<TRGB> row(size_t(bitmap.Width()));
    std::vector<TRGB> seen;
    TRGB palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = bitmap.PixelFormat() == ie8p ? bitmap.GetPaletteColor(i) : TRGB{};
    TIEAccessScope scope(bitmap, iebaRead);
    for (int y = 0; y < bitmap.Height(); ++y) {
        toRGB(bitmap.RowPointer(y), row.data(), bitmap.Width(), palette);
        for (const TRGB& c : row) {
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            if (seen.size() > 2) return std::nullopt;
        }
    }
    if (seen.size() != 2) return std::nullopt;
    return std::make_pair(seen[0], seen[1]);
}

// A 1-bit copy of a two-colour image: the darker colour black, the lighter white.
std::unique_ptr<TIEBitmap> TwoColourBilevel(TIEBitmap& source, TRGB a, TRGB b) {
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
        std::fill(out, out + target->RowLength(), 0);
        for (int x = 0; x < source.Width(); ++x)
            if (row[size_t(x)] == light) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    if (source.HasAlpha()) target->AlphaBitmap()->AssignFrom(*source.ExistingAlpha());
    return target;
}

bool AlphaHasTransparency(TIEBitmap& bitmap) {
    TIEBitmap* alpha = bitmap.ExistingAlpha();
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

// Step by step from the record's wishes to a layout the bitmap can be written in; the
// record receives the normalised values.
void Prepare(TIEBitmap& source, TIOParamsVals& p, TTiffPlan& plan) {
    plan.Bitmap = &source;
    // Formats without a written form of their own go out as colour.
    if (plan.Format() == ie32f || plan.Format() == ieCIELab) plan.UseCopy(ie24RGB);

    int bits = p.BitsPerSample, samples = p.SamplesPerPixel;
    int photometric = p.TiffPhotometric, compression = p.TiffCompression;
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
    if (samples == 1 && ((bits >= 2 && bits <= 8) || bits == 16)) {
        const int colours = std::min(1 << bits, 256);
        plan.Palette.assign(size_t(colours), TRGB{});
        plan.Quantizer = std::make_unique<TIEQuantizer>(*plan.Bitmap, colours, plan.Palette);
        if (compression != tcLzw && compression != tcPackBits && compression != tcZip)
            compression = tcNone;
        if (plan.Quantizer->GrayPalette()) {
            photometric = tpBlackIsZero;
        } else {
            photometric = tpPalette;
            if (bits == 16) bits = 8;
        }
    }
    const TIEPixelFormat format = plan.Format();
    if (photometric == tpPalette && samples > 1) photometric = tpRGB;
    if (format == ieRGB48) samples = 3, bits = 16, photometric = tpRGB;
    if (bits > 8 && samples > 1) samples = 3, bits = 8, photometric = tpRGB;
    if ((photometric == tpWhiteIsZero || photometric == tpBlackIsZero) && samples == 3 && bits == 8)
        photometric = tpRGB;
    if (photometric == tpRGB && samples == 1 && bits == 1) photometric = tpBlackIsZero;
    if (photometric == tpYCbCr && compression != tcJpeg) photometric = tpRGB;
    if (photometric == tpRGB && samples > 3) samples = 3;
    if (format == ieRGB48) samples = 3, bits = 16, photometric = tpRGB;
    if (format == ieCMYK) samples = 4, bits = 8, photometric = tpCMYK;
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
        if (plan.Format() == ie1g) {
            plan.Mode = kModeWhiteIsZero;
            plan.Invert = true;
        } else {
            plan.Code = kCodeNone;
        }
        break;
    case tcLzw:
        plan.Lzw = p.TiffLzwEncoder ? p.TiffLzwEncoder : IEDefaultTiffLzwEncoder();
        plan.Code = plan.Lzw ? kCodeLzw : kCodeNone;
        break;
    case tcOldJpeg:
    case tcJpeg:
        plan.Code = compression == tcOldJpeg ? kCodeOldJpeg : kCodeJpeg;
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
    plan.Bits = bits;

    const bool rgb8 = plan.Format() == ie24RGB && plan.Mode == kModeRGB;
    plan.Predictor = plan.Code == kCodeLzw && rgb8 && !plan.Bitmap->HasAlpha();
    plan.Alpha = rgb8 &&
                 (plan.Code == kCodeNone || plan.Code == kCodeLzw || plan.Code == kCodePackBits ||
                  plan.Code == kCodeDeflate) &&
                 AlphaHasTransparency(*plan.Bitmap);
}

int SamplesOf(const TTiffPlan& plan) {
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

std::vector<uint16_t> BitsPerSampleOf(const TTiffPlan& plan) {
    switch (plan.Format()) {
    case ie1g:
        return {1};
    case ie8p:
    case ie8g:
    case ie16gray:
    case ie24RGB:
        if (plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette)
            return {uint16_t(plan.Bits)};
        return std::vector<uint16_t>(size_t(SamplesOf(plan)), 8);
    case ieRGB48:
        return {16, 16, 16};
    default:
        return std::vector<uint16_t>(size_t(SamplesOf(plan)), 8);
    }
}

// Bytes of one written row.
int64_t RowBytes(const TTiffPlan& plan, int width) {
    const int64_t w = width;
    switch (plan.Format()) {
    case ie1g:
        return (w + 7) / 8;
    case ieRGB48:
        return w * 6;
    case ieCMYK:
        return w * 4;
    default:
        if (plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette)
            return (w * plan.Bits + 7) / 8;
        return w * SamplesOf(plan);
    }
}

// Turns bitmap rows into the bytes the file holds.
class TRowBuilder {
public:
    TRowBuilder(TTiffPlan& plan, TIOParamsVals& params)
        : plan_(plan), params_(params), width_(plan.Bitmap->Width()),
          out_(size_t(RowBytes(plan, width_))), rgb_(size_t(width_)), scratch_(size_t(width_) * 4) {
        toRGB_ = IERowToRGB(plan.Format());
        for (int i = 0; i < 256; ++i)
            palette_[i] = plan.Format() == ie8p ? plan.Bitmap->GetPaletteColor(i) : TRGB{};
        const TIEPixelFormat f = plan.Format();
        const bool indexed = plan.Mode == kModeBlackIsZero || plan.Mode == kModePalette;
        copyIndexed_ = indexed && ((f == ie8g && plan.Bits == 8 && plan.Mode == kModeBlackIsZero) ||
                                   (f == ie16gray && plan.Bits == 16) ||
                                   (f == ie8p && plan.Bits == 8 && plan.Mode == kModePalette));
    }

    const std::vector<uint8_t>& Row(int y) {
        TIEBitmap& b = *plan_.Bitmap;
        const uint8_t* src = b.RowPointer(y);
        uint8_t* out = out_.data();
        const size_t n = out_.size();
        const TIEPixelFormat f = plan_.Format();
        if (f == ie1g) {
            std::copy(src, src + n, out);
            if (plan_.Invert)
                for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
        } else if (f == ieRGB48) {
            std::copy(src, src + n, out);
        } else if (f == ieCMYK) {
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~src[i]);
        } else if (plan_.Mode == kModeBlackIsZero || plan_.Mode == kModePalette) {
            IndexedRow(src);
        } else if (plan_.Mode == kModeCMYK) {
            IEConvertColorFunction(src, rlBGR, scratch_.data(), &params_, width_, rlCMYK);
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~scratch_[i]);
        } else if (plan_.Mode == kModeCIELab) {
            IEConvertColorFunction(src, rlBGR, out, &params_, width_, rlCIELab);
        } else {
            RgbRow(src, y);
        }
        return out_;
    }

private:
    void RgbRow(const uint8_t* src, int y) {
        uint8_t* out = out_.data();
        const TRGB* px = reinterpret_cast<const TRGB*>(src);
        if (plan_.Alpha) {
            for (int x = 0; x < width_; ++x) {
                out[4 * x] = px[x].r;
                out[4 * x + 1] = px[x].g;
                out[4 * x + 2] = px[x].b;
            }
            const uint8_t* a = plan_.Bitmap->ExistingAlpha()->RowPointer(y);
            for (int x = 0; x < width_; ++x) out[4 * x + 3] = a[x];
            return;
        }
        for (int x = 0; x < width_; ++x) {
            out[3 * x] = px[x].r;
            out[3 * x + 1] = px[x].g;
            out[3 * x + 2] = px[x].b;
        }
        if (plan_.Predictor)
            for (int i = 3 * width_ - 1; i >= 3; --i) out[i] = uint8_t(out[i] - out[i - 3]);
    }

    void Put(int x, unsigned value) {
        uint8_t* out = out_.data();
        const int bits = plan_.Bits;
        if (bits == 8) {
            out[x] = uint8_t(value);
        } else if (bits == 16) {
            out[2 * x] = uint8_t(value);
            out[2 * x + 1] = uint8_t(value >> 8);
        } else {
            const int64_t bit = int64_t(x) * bits;
            for (int i = bits - 1; i >= 0; --i) {
                const int64_t at = bit + (bits - 1 - i);
                if ((value >> i) & 1) out[at >> 3] |= uint8_t(0x80 >> (at & 7));
            }
        }
    }

    void IndexedRow(const uint8_t* src) {
        uint8_t* out = out_.data();
        if (copyIndexed_) {
            std::copy(src, src + out_.size(), out);
            return;
        }
        std::fill(out_.begin(), out_.end(), 0);
        toRGB_(src, rgb_.data(), width_, palette_);
        const int bits = plan_.Bits;
        if (plan_.Mode == kModeBlackIsZero) {
            // Gray levels scaled to the sample depth (a gray palette is an even ramp).
            const unsigned top = bits == 16 ? 65535u : (1u << bits) - 1;
            for (int x = 0; x < width_; ++x) {
                const unsigned g = GrayOf(rgb_[size_t(x)]);
                Put(x, (g * top + 127) / 255);
            }
            return;
        }
        const int last = int(plan_.Palette.size()) - 1;
        plan_.Quantizer->ColorIndexRow(rgb_.data(), width_, scratch_.data());
        for (int x = 0; x < width_; ++x) Put(x, unsigned(std::min<int>(scratch_[size_t(x)], last)));
    }

    TTiffPlan& plan_;
    TIOParamsVals& params_;
    int width_;
    std::vector<uint8_t> out_;
    std::vector<TRGB> rgb_;
    std::vector<uint8_t> scratch_;
    TRGB palette_[256];
    TIERowFormatConverter::ToRGBFn toRGB_ = nullptr;
    bool copyIndexed_ = false;
};

// Rows into the bytes of one strip by its compression.
class TStripCoder {
public:
    TStripCoder(TTiffTagWriter& w, const TTiffPlan& plan, int width, int fillOrder, int zipLevel)
        : w_(w), plan_(plan), width_(width), fillOrder2_(fillOrder == 2), zipLevel_(zipLevel) {}

    void Begin() {
        switch (plan_.Code) {
        case kCodeCcittRle:
            ccitt_.emplace(width_, TCcittMode::ModifiedHuffman, false, fillOrder2_);
            break;
        case kCodeG3:
            ccitt_.emplace(width_, TCcittMode::Group3, plan_.TwoDimensional, fillOrder2_);
            break;
        case kCodeG4:
            ccitt_.emplace(width_, TCcittMode::Group4, false, fillOrder2_);
            break;
        case kCodeDeflate:
            deflater_ = std::make_unique<TTiffDeflater>(zipLevel_);
            break;
        default:
            break;
        }
    }

    void Row(const std::vector<uint8_t>& row) {
        switch (plan_.Code) {
        case kCodeLzw:
            if (!plan_.Lzw(row.data(), int(row.size()), w_.Stream(), lzw_)) w_.Fail();
            return;
        case kCodePackBits:
            PackBitsEncodeRow(row.data(), int(row.size()), bytes_);
            break;
        case kCodeCcittRle:
        case kCodeG3:
        case kCodeG4:
            ccitt_->EncodeRow(row.data(), bytes_);
            break;
        case kCodeDeflate:
            if (!deflater_->Add(row.data(), row.size(), bytes_)) w_.Fail();
            break;
        default:
            w_.Write(row.data(), row.size());
            return;
        }
        Flush();
    }

    void End() {
        if (plan_.Code == kCodeLzw) {
            if (!plan_.Lzw(nullptr, 0, w_.Stream(), lzw_)) w_.Fail();
        } else if (ccitt_) {
            ccitt_->Finish(bytes_);
            ccitt_.reset();
        } else if (deflater_) {
            if (!deflater_->Finish(bytes_)) w_.Fail();
            deflater_.reset();
        }
        Flush();
    }

    ~TStripCoder() {
        // A strip abandoned early still releases the coder's state.
        if (lzw_ && plan_.Lzw) {
            TMemoryStream sink;
            plan_.Lzw(nullptr, 0, sink, lzw_);
        }
    }
    TStripCoder(const TStripCoder&) = delete;
    TStripCoder& operator=(const TStripCoder&) = delete;

private:
    void Flush() {
        w_.Write(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

    TTiffTagWriter& w_;
    const TTiffPlan& plan_;
    int width_;
    bool fillOrder2_;
    int zipLevel_;
    std::unique_ptr<TIELzwState> lzw_;
    std::optional<TCcittEncoder> ccitt_;
    std::unique_ptr<TTiffDeflater> deflater_;
    std::vector<uint8_t> bytes_;
};

uint32_t Position32(TTiffTagWriter& w) {
    const int64_t pos = w.Stream().Position();
    if (pos < 0 || pos > int64_t(UINT32_MAX)) {
        w.Fail();
        return 0;
    }
    return uint32_t(pos);
}

void ReportRow(TProgressRecord& progress, int row, int height) {
    if (progress.OnProgressHandler && *progress.OnProgressHandler)
        (*progress.OnProgressHandler)(progress.Sender, int(int64_t(row) * 100 / height));
}

void WriteStrips(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p, TProgressRecord& progress) {
    TIEBitmap& b = *plan.Bitmap;
    const int height = b.Height();
    TTiffStrips layout = TiffStripLayout(height, b.RowLength());
    if (plan.Code == kCodeDeflate) layout = {height, 1};
    TIEAccessScope scope(b, iebaRead);
    std::optional<TIEAccessScope> alphaScope;
    if (plan.Alpha) alphaScope.emplace(*b.ExistingAlpha(), iebaRead);
    TRowBuilder rows(plan, p);
    TStripCoder coder(w, plan, b.Width(), p.TiffFillOrder, TiffZipLevel(p.TiffZipCompression));
    std::vector<uint32_t> offsets, counts;
    int y = 0;
    for (int64_t s = 0; s < layout.Count && y < height && !w.Failed(); ++s) {
        const uint32_t start = Position32(w);
        coder.Begin();
        const int end = int(std::min<int64_t>(height, y + layout.RowsPerStrip));
        for (; y < end && !w.Failed(); ++y) {
            ReportRow(progress, y, height);
            coder.Row(rows.Row(y));
        }
        coder.End();
        offsets.push_back(start);
        counts.push_back(Position32(w) - start);
    }
    if (w.Failed()) return;
    w.Long(278, uint32_t(layout.RowsPerStrip));
    w.Longs(273, offsets);
    w.Longs(279, counts);
}

void WriteJpegStrip(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p,
                    TProgressRecord& progress) {
    TIEBitmap& b = *plan.Bitmap;
    const int quality = p.TiffJpegQuality;
    if (plan.Code == kCodeJpeg) {
        const uint32_t start = Position32(w);
        WriteTiffJpegData(w.Stream(), b, quality, plan.JpegColorSpace, progress);
        if (w.Failed()) return;
        w.Long(278, uint32_t(b.Height()));
        w.Long(273, start);
        w.Long(279, Position32(w) - start);
        return;
    }
    TMemoryStream jpeg;
    WriteTiffJpegData(jpeg, b, quality, plan.JpegColorSpace, progress);
    if (w.Failed()) return;
    const std::vector<uint8_t>& data = jpeg.Data();
    size_t scan = 0;
    while (scan + 1 < data.size() && !(data[scan] == 0xFF && data[scan + 1] == 0xDA)) ++scan;
    if (scan + 1 >= data.size()) {
        w.Fail();
        return;
    }
    const uint32_t start = Position32(w);
    w.Write(data.data(), data.size());
    if (w.Failed()) return;
    w.Long(513, start);
    w.Long(514, uint32_t(data.size()));
    w.Long(273, start + uint32_t(scan));
    w.Long(279, uint32_t(data.size() - scan));
    w.Long(278, uint32_t(b.Height()));
    w.Short(512, 1);
    const uint16_t subsampling[2] = {2, 2};
    w.Shorts(530, subsampling);
}

// Where the new directory goes in an existing file: the pointer to patch and the value it held.
struct TInsertPoint {
    int64_t Location = -1;
    uint32_t Next = 0;
    int Pages = 0; // directories found
};

bool FindInsertPoint(TStream& s, int index, TInsertPoint& at) {
    const int64_t size = s.Size();
    uint8_t header[8];
    s.SetPosition(0);
    if (s.Read(header, 8) != 8 || header[0] != 'I' || header[1] != 'I') return false;
    index = std::max(index, 0);
    int64_t location = 4;
    std::vector<uint32_t> visited;
    for (int count = 0;; ++count) {
        if (count > kMaxDirectories) return false;
        uint8_t b[4];
        s.SetPosition(location);
        if (s.Read(b, 4) != 4) return false;
        const uint32_t value =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (count == index || (value == 0 && count < index)) {
            at.Location = location;
            at.Next = value;
        }
        if (value == 0) {
            at.Pages = count;
            return at.Location >= 0;
        }
        // A damaged chain (outside the file, or looping) is not extended: the new page could
        // not be linked without cutting pages off.
        if (int64_t(value) + 2 > size ||
            std::find(visited.begin(), visited.end(), value) != visited.end())
            return false;
        visited.push_back(value);
        s.SetPosition(value);
        uint8_t n[2];
        if (s.Read(n, 2) != 2) return false;
        location = int64_t(value) + 2 + int64_t(n[0] | n[1] << 8) * 12;
    }
}

// XPosition and YPosition in ten-thousandths, held inside the field.
uint32_t PositionNumerator(int position) {
    return uint32_t(std::clamp<int64_t>(int64_t(position) * 10000, 0, UINT32_MAX));
}

void WriteImageTags(TTiffTagWriter& w, TIEBitmap& bitmap, TIOParamsVals& p,
                    TProgressRecord& progress) {
    TTiffPlan plan;
    Prepare(bitmap, p, plan);
    TIEBitmap& b = *plan.Bitmap;
    w.Long(256, uint32_t(b.Width()));
    w.Long(257, uint32_t(b.Height()));
    w.Shorts(258, BitsPerSampleOf(plan));
    w.Short(259, uint16_t(plan.Code));
    w.Short(262, uint16_t(plan.Mode));
    if (!p.TiffDocumentName.empty()) w.Ascii(269, p.TiffDocumentName);
    if (IsCcittCode(plan.Code)) {
        w.Short(266, uint16_t(p.TiffFillOrder == 2 ? 2 : 1));
        w.Short(284, 1);
        w.Short(327, 0);
    }
    if (IsJpegCode(plan.Code))
        WriteJpegStrip(w, plan, p, progress);
    else
        WriteStrips(w, plan, p, progress);
    if (w.Failed()) return;

    w.Short(277, uint16_t(SamplesOf(plan)));
    // The colours are stored as they are, not multiplied by the alpha: unassociated alpha.
    if (plan.Alpha) w.Short(338, 2);
    if (plan.Predictor) w.Short(317, 2);
    if (!p.TiffPageName.empty()) w.Ascii(285, p.TiffPageName);
    if (p.TiffXPos != 0) w.Rational(286, PositionNumerator(p.TiffXPos), 10000);
    if (p.TiffYPos != 0) w.Rational(287, PositionNumerator(p.TiffYPos), 10000);
    if (plan.Code == kCodeG3) w.Long(292, plan.TwoDimensional ? 1 : 0);
    if (plan.Code == kCodeG4) w.Long(292, 0);
    if (plan.Code == kCodeG3 || plan.Code == kCodeG4) w.Long(293, 0);
    w.Long(254, 0);
    if (p.TiffPageNumber >= 0 || p.TiffPageCount >= 0) {
        const uint16_t page[2] = {uint16_t(std::max(p.TiffPageNumber, 0)),
                                  uint16_t(std::max(p.TiffPageCount, 0))};
        w.Shorts(297, page);
    }
    if (p.IptcInfo.Count() > 0) {
        std::vector<uint8_t> iptc = TiffIptcBlock(p.IptcInfo);
        if (!iptc.empty()) {
            iptc.resize((iptc.size() + 3) / 4 * 4, 0);
            w.Add(33723, ttLong, uint32_t(iptc.size() / 4), iptc.data(), iptc.size());
        }
    }
    if (!p.XmpPacket.empty())
        w.Bytes(
            700, ttByte,
            std::span(reinterpret_cast<const uint8_t*>(p.XmpPacket.data()), p.XmpPacket.size()));
    if (p.ImagingAnnotations && p.ImagingAnnotations->HasData())
        w.Bytes(32932, ttByte, p.ImagingAnnotations->Data);
    if (p.InputICC && p.InputICC->IsValid() && !p.InputICC->Applied)
        w.Bytes(34675, ttUndefined, p.InputICC->Raw);
    if (plan.Mode == kModePalette) {
        const size_t n = plan.Palette.size();
        std::vector<uint16_t> map(3 * n);
        for (size_t i = 0; i < n; ++i) {
            map[i] = uint16_t(plan.Palette[i].r * 257);
            map[n + i] = uint16_t(plan.Palette[i].g * 257);
            map[2 * n + i] = uint16_t(plan.Palette[i].b * 257);
        }
        w.Shorts(320, map);
    }
}

} // namespace

TTiffStrips TiffStripLayout(int64_t imageLength, int64_t bitmapRowLength) {
    TTiffStrips s;
    if (imageLength <= 0) return s;
    const int64_t strips = std::max<int64_t>(imageLength * bitmapRowLength / kStripBytes, 1);
    s.RowsPerStrip = imageLength / std::min(strips, imageLength);
    s.Count = (imageLength + s.RowsPerStrip - 1) / s.RowsPerStrip;
    return s;
}

int WriteTiff(TStream& stream, bool append, TIEBitmap* bitmap, TProgressRecord& progress,
              TIOParamsVals& params) {
    InstallTiffLzwCodersOnce();
    if (bitmap && bitmap->IsEmpty()) {
        progress.Abort("no image to write"); // no rows: nothing a reader could take for an image
        return 0;
    }
    TInsertPoint insert;
    int pages = 1;
    int64_t headerAt = 0;
    if (append) {
        if (!FindInsertPoint(stream, params.ImageIndex(), insert)) {
            progress.Abort("the TIFF to append to cannot be read");
            return 0;
        }
        pages = insert.Pages + 1;
        stream.Seek(0, TSeekOrigin::End);
    } else {
        headerAt = stream.Position();
    }
    TTiffTagWriter w(stream, progress);
    if (!append) {
        const uint8_t placeholder[8] = {};
        w.Write(placeholder, 8);
    }
    if (params.ExifPresent) {
        WriteTiffExifTags(w, params);
    } else {
        if (!params.TiffImageDescription.empty()) w.Ascii(270, params.TiffImageDescription);
        w.Rational(282, uint32_t(std::max(params.DpiX(), 0)), 1);
        w.Rational(283, uint32_t(std::max(params.DpiY(), 0)), 1);
        w.Short(296, 2);
    }
    if (bitmap && !w.Failed()) WriteImageTags(w, *bitmap, params, progress);
    if (w.Failed()) return pages;

    const uint32_t ifd = w.WriteDirectory(append ? insert.Next : 0);
    if (w.Failed()) return pages;
    const int64_t end = stream.Position();
    if (append) {
        stream.SetPosition(insert.Location);
        w.WriteU32(ifd);
    } else {
        stream.SetPosition(headerAt);
        const uint8_t header[4] = {'I', 'I', 42, 0};
        w.Write(header, 4);
        w.WriteU32(ifd);
    }
    stream.SetPosition(end);
    return pages;
}

void WriteTiffFile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress, const TIEMask* mask) {
    (void)mask; // alpha travels in the bitmap's own channel
    WriteTiff(stream, false, &bitmap, progress, params);
}

int InsertTiffPage(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(fileName, ec);
    TIESafeFile out(fileName);
    if (exists) {
        // The new file starts as a copy of the old one; the old one stays until the commit.
        TFileStream old(fileName, TFileMode::Read);
        out.Stream().CopyFrom(old);
    }
    const int pages = WriteTiff(out.Stream(), exists, &bitmap, progress, params);
    if (pages > 0 && !progress.Aborted()) {
        out.Commit();
        return pages;
    }
    out.Discard();
    return 0;
}

std::vector<uint8_t> BuildTiffExifData(const TIOParamsVals& params) {
    TMemoryStream s;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    {
        TTiffTagWriter w(s, progress);
        const uint8_t placeholder[8] = {};
        w.Write(placeholder, 8);
        WriteTiffExifTags(w, params);
        const uint32_t ifd = w.WriteDirectory(0);
        s.SetPosition(0);
        const uint8_t header[4] = {'I', 'I', 42, 0};
        w.Write(header, 4);
        w.WriteU32(ifd);
        s.Seek(0, TSeekOrigin::End);
    }
    if (aborting) return {};
    TIEBitmap* thumb = params.ExifThumbnail.get();
    if (thumb && !thumb->IsEmpty()) {
        TIOParamsVals tp;
        tp.SetImageIndex(1);
        tp.TiffCompression = tcOldJpeg;
        const std::vector<uint8_t> before = s.Data();
        try {
            WriteTiff(s, true, thumb, progress, tp);
        } catch (const EIEException&) {
            aborting = true;
        }
        if (aborting) return before; // the EXIF fields without their thumbnail
    }
    return std::move(s.Data());
}

} // namespace vardelo
