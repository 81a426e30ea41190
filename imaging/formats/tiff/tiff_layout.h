// The layout the TIFF writer settles for one image: the compression and photometric codes as
// written, the sample form of the rows and the bitmap they are taken from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/colors.h"
#include "imaging/core/library_settings.h"
#include "imaging/core/params.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

// Compressions as written.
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

inline bool IsCcittCode(int code) {
    return code == kCodeCcittRle || code == kCodeG3 || code == kCodeG4;
}
inline bool IsJpegCode(int code) {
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

// Step by step from the record's wishes to a layout the bitmap can be written in; the
// record receives the normalised values.
void PrepareTiffPlan(TIEBitmap& source, TIOParamsVals& p, TTiffPlan& plan);

// SamplesPerPixel and BitsPerSample as written.
int TiffSamplesOf(const TTiffPlan& plan);
std::vector<uint16_t> TiffBitsPerSampleOf(const TTiffPlan& plan);

} // namespace vardelo
