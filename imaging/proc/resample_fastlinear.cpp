// rfFastLinear: 17-bit fixed-point linear interpolation along an axis that grows, a mean of
// the covered pixels along an axis that shrinks; horizontal pass first, then vertical.
#include <algorithm>
#include <vector>

#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {
namespace {

// Fractions are in units of 2^-17, and kFractionOne is 2^17.
constexpr int kFractionBits = 17;
constexpr double kFractionOne = 131072.0;

struct TColumnTables {
    std::vector<int32_t> x0, x1, fraction;
};

// x0 and fraction serve growth; x1 is the source start of the next target column, the inclusive
// end of the range averaged when shrinking. For sw = 10 and dw = 4 (xs = 0.4), j = 0 gives columns
// 0..2 and j = 3 gives 7..7.
TColumnTables BuildColumns(int sw, int dw, double xs) {
    TColumnTables t;
    t.x0.resize(size_t(dw));
    t.x1.resize(size_t(dw));
    t.fraction.resize(size_t(dw));
    for (int j = 0; j < dw; ++j) {
        const double f = j / xs;
        const int x0 = std::min(int(f), sw - 1);
        t.x0[size_t(j)] = x0;
        t.fraction[size_t(j)] = int32_t((f - x0) * kFractionOne);
        // The 1e-10 keeps a quotient like 2.9999999 from truncating to 2.
        const int x1 = int(std::min(j + 1, dw - 1) / xs + 1e-10);
        // The clamp keeps x1 >= x0, so the averaged range is never empty.
        t.x1[size_t(j)] = std::clamp(x1, x0, sw - 1);
    }
    return t;
}

// a + Floor((b - a) * fraction / 2^17); the shift of a negative product floors.
inline uint8_t Lerp(int a, int b, int fraction) {
    // 255 * 131071 stays within int, so the product cannot overflow.
    return uint8_t(a + (((b - a) * fraction) >> kFractionBits));
}

template <int C>
void HorizontalPass(TPlaneSource& source, TIEWorkBitmap& work, const TColumnTables& t, bool grow,
                    const TResampleProgress& progress, double percentStep) {
    const int sw = source.Width(), dw = work.width;
    for (int y = 0; y < work.height; ++y) {
        const uint8_t* s = source.Row(y);
        uint8_t* d = work.Row(y);
        for (int j = 0; j < dw; ++j, d += C) {
            const int x0 = t.x0[size_t(j)];
            if (grow) {
                const uint8_t* a = s + size_t(x0) * C;
                const uint8_t* b = s + size_t(std::min(x0 + 1, sw - 1)) * C;
                const int f = t.fraction[size_t(j)];
                for (int ch = 0; ch < C; ++ch) d[ch] = Lerp(a[ch], b[ch], f);
            } else {
                const int x1 = t.x1[size_t(j)];
                int sum[C] = {};
                for (const uint8_t* p = s + size_t(x0) * C; p <= s + size_t(x1) * C; p += C)
                    for (int ch = 0; ch < C; ++ch) sum[ch] += p[ch];
                const int count = x1 - x0 + 1;
                for (int ch = 0; ch < C; ++ch) d[ch] = uint8_t(sum[ch] / count);
            }
        }
        // The horizontal pass fills the first sh of the sh + dh progress steps.
        if (progress.Active()) progress.Report(int(percentStep * y));
    }
}

void CopyPlane(TIEBitmap& source, TIEBitmap& target) {
    if (source.PixelFormat() == target.PixelFormat()) {
        CopyPixels(source, target);
        return;
    }
    TPlaneSource in(source);
    TPlaneTarget out(target, in.Channels());
    for (int y = 0; y < in.Height(); ++y) out.Write(y, in.Row(y));
    out.Finish();
}

} // namespace

void ResampleFastLinear(TIEBitmap& source, TIEBitmap& target, const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const double xs = double(dw) / sw, ys = double(dh) / sh;
    // An exact 1:1 size is only a copy, converted when the two formats differ.
    if (xs == 1 && ys == 1) {
        CopyPlane(source, target);
        return;
    }

    TPlaneSource plane(source);
    const int channels = plane.Channels();
    const TColumnTables columns = BuildColumns(sw, dw, xs);
    // The intermediate has the target's width and the source's height; the vertical pass reads
    // only from it.
    TIEWorkBitmap work(dw, sh, channels);
    const double percentStep = 100.0 / (sh + dh + 0.5);
    if (channels == 3)
        HorizontalPass<3>(plane, work, columns, xs > 1, progress, percentStep);
    else
        HorizontalPass<1>(plane, work, columns, xs > 1, progress, percentStep);

    TPlaneTarget out(target, channels);
    const size_t n = size_t(dw) * size_t(channels);
    std::vector<uint8_t> row(n);
    std::vector<int> sum(n);
    for (int j = 0; j < dh; ++j) {
        // Enlarges vertically by interpolating between work rows y0 and y0 + 1; otherwise it
        // averages the rows y0..y1, chosen by the same rule as the columns but without the 1e-10
        // allowance.
        if (ys > 1) {
            const double f = j / ys;
            const int y0 = std::min(int(f), sh - 1);
            const int fraction = int((f - y0) * kFractionOne);
            const uint8_t* a = work.Row(y0);
            const uint8_t* b = work.Row(y0 + 1 < sh ? y0 + 1 : y0);
            for (size_t e = 0; e < n; ++e) row[e] = Lerp(a[e], b[e], fraction);
        } else {
            const int y0 = std::min(int(j / ys), sh - 1);
            const int y1 = std::clamp(int(std::min(j + 1, dh - 1) / ys), y0, sh - 1);
            std::fill(sum.begin(), sum.end(), 0);
            for (int y = y0; y <= y1; ++y) {
                const uint8_t* w = work.Row(y);
                for (size_t e = 0; e < n; ++e) sum[e] += w[e];
            }
            const int count = y1 - y0 + 1;
            for (size_t e = 0; e < n; ++e) row[e] = uint8_t(sum[e] / count);
        }
        out.Write(j, row.data());
        // Progress continues from sh, where the horizontal pass stopped.
        if (progress.Active()) progress.Report(int(percentStep * (sh + j)));
    }
    out.Finish();
}

} // namespace vardelo::resample_detail
