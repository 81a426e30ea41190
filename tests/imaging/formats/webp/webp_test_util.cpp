/*
 * Helpers for the WebP tests that run the libwebp command-line tools, build a test image, write it
 * as a PAM file, decode WebP with dwebp into RGBA samples, compare images by PSNR and load bytes
 * through the engine's reader. A test fills a bitmap with FillPattern, flattens it with RgbaOf or
 * writes it with WritePam, and compares the result of Dwebp with the source through Psnr.
 */
#include "tests/imaging/formats/webp/webp_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "imaging/core/stream.h"
#include "tests/imaging/formats/netpbm_samples.h"

namespace vardelo::webptest {

bool Shell(const std::string& command) {
    // The parentheses run the command in a subshell, so the redirection also silences every part
    // of a chained command such as the one in HaveWebpTools.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

bool HaveWebpTools() {
    // The static local runs the check once per process, and all four tools must be found for it to
    // hold true.
    static const bool have =
        Shell("command -v cwebp && command -v dwebp && command -v webpmux && command -v img2webp");
    return have;
}

void FillPattern(TIEBitmap& bitmap, int width, int height, bool alpha) {
    bitmap.Reallocate(width, height, ie24RGB);
    TIEBitmap* a = alpha ? bitmap.AlphaBitmap() : nullptr;
    if (a) a->SetFull(false);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        for (int x = 0; x < width; ++x) {
            // std::max keeps a one-pixel side from dividing by zero; with width 67, x 66 gives 66
            // * 255 / 66 = 255.
            const int r = x * 255 / std::max(1, width - 1);
            const int g = y * 255 / std::max(1, height - 1);
            // Because sin stays within -1 to 1, b stays within 28 to 228 and fits a byte.
            const int b = int(128 + 100 * std::sin((x + 2 * y) / 9.0));
            row[x] = TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
        }
        if (a) {
            uint8_t* ar = a->RowPointer(y);
            // The top-left quarter is fully transparent; elsewhere alpha ramps from 64, e.g. width
            // 67 and x 66 give 64 + 12606 / 67 = 252.
            for (int x = 0; x < width; ++x)
                ar[x] = x < width / 4 && y < height / 4 ? 0 : uint8_t(64 + (x * 191) / width);
        }
    }
    bitmap.FlushRows();
    if (a) a->FlushRows();
}

void WritePam(TIEBitmap& bitmap, const std::string& file) {
    // RgbaOf yields four samples per pixel, which matches the DEPTH 4 header written below.
    const TRgba px = RgbaOf(bitmap);
    std::string head = "P7\nWIDTH " + std::to_string(px.width) + "\nHEIGHT " +
                       std::to_string(px.height) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    TBytes out(head.begin(), head.end());
    out.insert(out.end(), px.values.begin(), px.values.end());
    test::WriteFileBytes(file, out);
}

TRgba Dwebp(const test::TTempDir& dir, const std::string& file) {
    TRgba px;
    const std::string out = dir.Path("dwebp.pam");
    // On a dwebp failure an empty TRgba with width 0 comes back, which the callers' size
    // assertions then reject; every call writes to the same dwebp.pam in the directory.
    if (!Shell("dwebp -quiet -pam '" + file + "' -o '" + out + "'")) return px;
    const test::TNetpbmSamples n = test::ReadNetpbmSamples(out);
    // Only four-channel 8-bit output is taken; anything else also gives the empty result.
    if (n.channels != 4 || n.maxval != 255) return px;
    px.width = n.width;
    px.height = n.height;
    px.values.assign(n.values.begin(), n.values.end());
    return px;
}

TRgba RgbaOf(TIEBitmap& bitmap) {
    return {bitmap.Width(), bitmap.Height(), test::BitmapPixels(bitmap, true)};
}

double Psnr(const TRgba& a, const TRgba& b) {
    // Mismatched or empty inputs score 0, below any threshold a test sets.
    if (a.values.size() != b.values.size() || a.values.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const double d = double(a.values[i]) - double(b.values[i]);
        sum += d * d;
    }
    // Equal images would divide by zero in the log, so they get the fixed 99.
    if (sum == 0) return 99;
    // The mean squared error is sum / count; e.g. an MSE of 65.025 gives 10 * log10(65025 /
    // 65.025) = 30 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.values.size())));
}

TLoad::TLoad(const TBytes& bytes, int frame, bool paramsOnly) {
    // The image index is set before reading, so it chooses which frame is loaded.
    io.Params().SetImageIndex(frame);
    TMemoryStream stream(bytes);
    if (paramsOnly)
        io.ParamsFromStreamAs(stream, iffWEBP);
    else
        io.LoadStreamAs(stream, iffWEBP);
}

} // namespace vardelo::webptest
