// The TIFF writer's strips: bitmap rows into the bytes the file holds, coded strip by strip
// through the compression's encoder, and the JPEG-compressed forms.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/params.h"
#include "imaging/formats/common/tiff_tag_writer.h"
#include "imaging/formats/tiff/tiff_ccitt_encode.h"
#include "imaging/formats/tiff/tiff_deflate_encode.h"
#include "imaging/formats/tiff/tiff_layout.h"
#include "imaging/formats/tiff/tiff_packbits.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"
#include "imaging/proc/pixel_rows.h"
#include "imaging/proc/row_access.h"
#include "imaging/proc/row_convert.h"

namespace vardelo {

namespace {

// Target strip size in bitmap row bytes, used by TiffStripLayout to choose how many rows go into a
// strip.
constexpr int64_t kStripBytes = 524288;

// Bytes of one written row.
int64_t RowBytes(const TTiffPlan& plan, int width) {
    const int64_t w = width;
    // Example: width 10 at ie1g gives (10+7)/8 = 2 bytes, and a 4-bit palette row of width 10
    // gives (40+7)/8 = 5 bytes.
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
        // Every other mode stores one byte per sample.
        return w * TiffSamplesOf(plan);
    }
}

// Turns bitmap rows into the bytes the file holds.
class TRowBuilder {
public:
    // The palette is read only for ie8p, and other formats get empty entries. copyIndexed_ is set
    // when the bitmap's row bytes already match the written layout, so IndexedRow can copy them.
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
            // Invert flips every bit of the packed 1-bit row.
            if (plan_.Invert)
                for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
        } else if (f == ieRGB48) {
            std::copy(src, src + n, out);
        } else if (f == ieCMYK) {
            // CMYK samples are written inverted, byte by byte.
            for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~src[i]);
        } else if (plan_.Mode == kModeBlackIsZero || plan_.Mode == kModePalette) {
            IndexedRow(src);
        } else if (plan_.Mode == kModeCMYK) {
            // Converted into scratch_ first, then inverted into out the same way as ieCMYK.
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
        // With alpha, four samples per pixel are written and the fourth comes from the separate
        // alpha bitmap's row; no predictor is applied on this path.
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

    // 8-bit values are stored as they are and 16-bit values low byte first. Other depths are
    // packed most significant bit first, and only set bits are ORed in, so out_ must be zero
    // beforehand. Example: 4 bits, x 1, value 0xA: bit offset 4, bits at 4 and 6 give out[0] |=
    // 0x0A.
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
        // Needed because Put only ORs bits in for depths below 8.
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
        // Quantizer indexes are clamped to the last entry of the written palette.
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

    // Called at the start of each strip, so every strip gets a fresh fax or Deflate coder and
    // decodes on its own.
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
            // LZW writes straight to the stream and carries its state in lzw_ between rows; a
            // false return marks the writer failed.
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
            // Uncompressed rows bypass bytes_ and go directly to the writer.
            w_.Write(row.data(), row.size());
            return;
        }
        Flush();
    }

    void End() {
        // LZW is flushed by a call with no data; the fax and Deflate coders are finished and
        // dropped so that the next Begin starts clean.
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

// Strip offsets and counts are 32-bit, so a position past 4 GiB or a negative one fails the writer
// and yields 0.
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

} // namespace

void WriteTiffStrips(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p,
                     TProgressRecord& progress) {
    TIEBitmap& b = *plan.Bitmap;
    const int height = b.Height();
    TTiffStrips layout = TiffStripLayout(height, b.RowLength());
    // Deflate puts the whole image in a single strip.
    if (plan.Code == kCodeDeflate) layout = {height, 1};
    TIEAccessScope scope(b, iebaRead);
    std::optional<TIEAccessScope> alphaScope;
    if (plan.Alpha) alphaScope.emplace(*b.ExistingAlpha(), iebaRead);
    TRowBuilder rows(plan, p);
    TStripCoder coder(w, plan, b.Width(), p.TiffFillOrder, TiffZipLevel(p.TiffZipCompression));
    std::vector<uint32_t> offsets, counts;
    int y = 0;
    // Stops early once the writer fails; each strip's offset is the stream position before its
    // coder starts.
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
        // The byte count is the distance the stream moved while this strip was written.
        counts.push_back(Position32(w) - start);
    }
    if (w.Failed()) return;
    // Tags 278, 273 and 279 are RowsPerStrip, StripOffsets and StripByteCounts, and they are
    // written only after every strip succeeded.
    w.Long(278, uint32_t(layout.RowsPerStrip));
    w.Longs(273, offsets);
    w.Longs(279, counts);
}

void WriteTiffJpegStrip(TTiffTagWriter& w, TTiffPlan& plan, TIOParamsVals& p,
                        TProgressRecord& progress) {
    TIEBitmap& b = *plan.Bitmap;
    const int quality = p.TiffJpegQuality;
    // For kCodeJpeg the entire JPEG stream is the image's only strip.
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
    // Tags 513 and 514 cover the whole JPEG stream, while the strip (273 and 279) starts at the
    // scan marker and runs to the end.
    w.Long(513, start);
    w.Long(514, uint32_t(data.size()));
    w.Long(273, start + uint32_t(scan));
    w.Long(279, uint32_t(data.size() - scan));
    w.Long(278, uint32_t(b.Height()));
    w.Short(512, 1);
    const uint16_t subsampling[2] = {2, 2};
    w.Shorts(530, subsampling);
}

// Example: 1000 rows of 3000 bytes give 3,000,000/524288 = 5 strips, so 200 rows per strip and a
// count of 5. Taking the min with imageLength keeps at least one row per strip, and an empty image
// returns the default layout.
TTiffStrips TiffStripLayout(int64_t imageLength, int64_t bitmapRowLength) {
    TTiffStrips s;
    if (imageLength <= 0) return s;
    const int64_t strips = std::max<int64_t>(imageLength * bitmapRowLength / kStripBytes, 1);
    s.RowsPerStrip = imageLength / std::min(strips, imageLength);
    s.Count = (imageLength + s.RowsPerStrip - 1) / s.RowsPerStrip;
    return s;
}

} // namespace vardelo
