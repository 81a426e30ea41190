// Shared pieces of the WebP tests: loads and saves through the engine with their reason, source
// images for cwebp, and dwebp as the judge of pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo::webptest {

using TBytes = std::vector<uint8_t>;

// Runs a shell command quietly; true on exit code 0.
bool Shell(const std::string& command);
// cwebp, dwebp, webpmux and img2webp are installed.
bool HaveWebpTools();

// A colour pattern, smooth enough for a lossy codec to keep it well: red across, green down,
// blue in waves; with `alpha` a transparency ramp and a fully transparent corner.
void FillPattern(TIEBitmap& bitmap, int width, int height, bool alpha = false);

// The bitmap as a PAM file (RGB_ALPHA, 8 bits) for cwebp.
void WritePam(TIEBitmap& bitmap, const std::string& file);

// Red, green, blue and alpha per pixel, rows from the top, as dwebp decodes `file` (-pam).
struct TRgba {
    int width = 0, height = 0;
    TBytes values;
};
TRgba Dwebp(const test::TTempDir& dir, const std::string& file);
// The bitmap in the same layout (alpha 255 without an alpha channel).
TRgba RgbaOf(TIEBitmap& bitmap);

// Peak signal-to-noise ratio over all samples, in dB (99 for equal images).
double Psnr(const TRgba& a, const TRgba& b);

// A load through the engine's WebP reader (the module) of a file's bytes.
struct TLoad {
    TIEBitmap bitmap;
    TImageIO io{&bitmap};
    explicit TLoad(const TBytes& bytes, int frame = 0, bool paramsOnly = false);
    TIOParamsVals& Params() { return io.Params(); }
};

} // namespace vardelo::webptest
