// The kernel filters rfTriangle..rfLinear: one horizontal and one vertical pass with integer
// weights of 8 fractional bits, normalised by their actual total so that flat areas stay flat.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {
namespace {

double Sinc(double t) {
    if (t == 0) return 1;
    t *= std::numbers::pi;
    return std::sin(t) / t;
}

double Kernel(TResampleFilter filter, double x) {
    const double a = std::fabs(x);
    switch (filter) {
    case rfTriangle:
        return a < 1 ? 1 - a : 0;
    case rfHermite:
        return a < 1 ? (2 * a - 3) * x * x + 1 : 0;
    case rfBell:
        if (a < 0.5) return 0.75 - x * x;
        if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
        return 0;
    case rfBSpline:
        if (a < 1) return 0.5 * a * a * a - x * x + 2.0 / 3.0;
        if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
        return 0;
    case rfLanczos3:
        return a < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    case rfMitchell:
        if (a < 1) return (7 * a * a * a - 12 * x * x + 16.0 / 3.0) / 6;
        if (a < 2) return (-(7.0 / 3.0) * a * a * a + 12 * x * x - 20 * a + 32.0 / 3.0) / 6;
        return 0;
    case rfNearest:
        return x > -0.5 && x <= 0.5 ? 1 : 0;
    case rfLinear:
        if (x >= -1 && x < 0) return 1 + x;
        if (x >= 0 && x < 1) return 1 - x;
        return 0;
    default:
        return 0;
    }
}

double Support(TResampleFilter filter) {
    switch (filter) {
    case rfBell:
        return 1.5;
    case rfBSpline:
    case rfMitchell:
        return 2.0;
    case rfLanczos3:
        return 3.0;
    default:
        return 1.0;
    }
}

// For every target index, the source indices and weights it sums, flattened.
struct TContributors {
    std::vector<int32_t> first; // list i is [first[i], first[i + 1])
    std::vector<int32_t> index;
    std::vector<int32_t> weight;
    std::vector<int64_t> total;
    int64_t largestAbsoluteSum = 0; // of the weights of one list, bounds the sums of a pass
};

int Mirror(int64_t j, int n) {
    if (j < 0) j = -j;
    if (j >= n) j = 2 * int64_t(n) - 1 - j;
    if (j < 0) j = 0;
    if (j >= n) j = n - 1;
    return int(j);
}

// Appends the list of target index i; `stretch` is 256 * (the weight factor).
int64_t AppendList(TContributors& c, TResampleFilter filter, int n, double centre, double radius,
                   double scale, double stretch) {
    const int64_t left = int64_t(std::floor(centre - radius));
    const int64_t right = int64_t(std::ceil(centre + radius));
    int64_t total = 0;
    for (int64_t j = left; j <= right; ++j) {
        const int w = int(std::nearbyint(Kernel(filter, (centre - double(j)) * scale) * stretch));
        if (w == 0) continue;
        c.index.push_back(Mirror(j, n));
        c.weight.push_back(w);
        total += w;
    }
    return total;
}

// The first and last pixels of source and target coincide unless a side is 1 pixel long.
TContributors BuildContributors(TResampleFilter filter, int sourceLength, int targetLength) {
    const double scale = (sourceLength == 1 || targetLength == 1)
                             ? double(targetLength) / sourceLength
                             : double(targetLength - 1) / (sourceLength - 1);
    const double support = Support(filter);
    TContributors c;
    c.first.reserve(size_t(targetLength) + 1);
    c.total.reserve(size_t(targetLength));
    for (int i = 0; i < targetLength; ++i) {
        c.first.push_back(int32_t(c.index.size()));
        const double centre = i / scale;
        if (scale >= 1) {
            c.total.push_back(AppendList(c, filter, sourceLength, centre, support, 1.0, 256.0));
            continue;
        }
        int64_t total =
            AppendList(c, filter, sourceLength, centre, support / scale, scale, 256.0 * scale);
        // At strong reductions 256 * scale falls below one half and every weight rounds to
        // zero, which would make the pixel black. The weights are normalised by their total
        // anyway, so the same list without the scale factor gives the intended mean.
        if (total == 0) {
            c.index.resize(size_t(c.first.back()));
            c.weight.resize(size_t(c.first.back()));
            total = AppendList(c, filter, sourceLength, centre, support / scale, scale, 256.0);
        }
        c.total.push_back(total);
    }
    c.first.push_back(int32_t(c.index.size()));
    for (int i = 0; i < targetLength; ++i) {
        int64_t absolute = 0;
        for (int k = c.first[size_t(i)]; k < c.first[size_t(i) + 1]; ++k)
            absolute += std::abs(c.weight[size_t(k)]);
        c.largestAbsoluteSum = std::max(c.largestAbsoluteSum, absolute);
    }
    return c;
}

// Sums fit 32 bits unless a list has a huge number of taps (extreme reductions).
bool FitsInt32(const TContributors& c) {
    return c.largestAbsoluteSum * 255 < (int64_t(1) << 31);
}

// sum / total truncated toward zero. The quotient is taken in double precision, which is
// exact here (both far below 2^53) and much cheaper than a 64-bit integer division.
inline uint8_t Normalise(int64_t sum, int64_t total) {
    const int64_t v = total != 0 ? int64_t(double(sum) / double(total)) : sum / 256;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

template <int C, class TSum>
void HorizontalPass(TPlaneSource& source, TIEWorkBitmap& work, const TContributors& c,
                    const TResampleProgress& progress, double percentStep) {
    const int dw = work.width;
    for (int y = 0; y < work.height; ++y) {
        const uint8_t* s = source.Row(y);
        uint8_t* d = work.Row(y);
        for (int j = 0; j < dw; ++j) {
            TSum sum[C] = {};
            for (int k = c.first[size_t(j)]; k < c.first[size_t(j) + 1]; ++k) {
                const uint8_t* p = s + size_t(c.index[size_t(k)]) * C;
                const TSum w = c.weight[size_t(k)];
                for (int ch = 0; ch < C; ++ch) sum[ch] += w * p[ch];
            }
            for (int ch = 0; ch < C; ++ch) d[j * C + ch] = Normalise(sum[ch], c.total[size_t(j)]);
        }
        if (progress.Active()) progress.Report(int((y + 1) * percentStep));
    }
}

template <class TSum>
void VerticalPass(const TIEWorkBitmap& work, const TContributors& c, TPlaneTarget& out,
                  int sourceHeight, const TResampleProgress& progress, double percentStep) {
    const int dw = work.width, dh = int(c.total.size());
    const size_t n = size_t(dw) * size_t(work.channels);
    std::vector<TSum> sum(n);
    std::vector<uint8_t> row(n);
    for (int i = 0; i < dh; ++i) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int k = c.first[size_t(i)]; k < c.first[size_t(i) + 1]; ++k) {
            const uint8_t* w = work.Row(c.index[size_t(k)]);
            const TSum weight = c.weight[size_t(k)];
            TSum* acc = sum.data();
            for (size_t e = 0; e < n; ++e) acc[e] += weight * w[e];
        }
        const int64_t total = c.total[size_t(i)];
        for (size_t e = 0; e < n; ++e) row[e] = Normalise(sum[e], total);
        out.Write(i, row.data());
        if (progress.Active()) {
            const int64_t columns = (int64_t(i) + 1) * dw / dh;
            progress.Report(int((sourceHeight + columns) * percentStep));
        }
    }
}

} // namespace

bool ResampleKernel(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter,
                    const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || (sw < 2 && sh < 2)) return false;

    TPlaneSource plane(source);
    const int channels = plane.Channels();
    const TContributors horizontal = BuildContributors(filter, sw, dw);
    const TContributors vertical = BuildContributors(filter, sh, dh);
    TIEWorkBitmap work(dw, sh, channels);

    const double percentStep = 100.0 / (sh + dw + 0.5);
    const bool narrow = FitsInt32(horizontal);
    if (channels == 3 && narrow)
        HorizontalPass<3, int32_t>(plane, work, horizontal, progress, percentStep);
    else if (channels == 3)
        HorizontalPass<3, int64_t>(plane, work, horizontal, progress, percentStep);
    else if (narrow)
        HorizontalPass<1, int32_t>(plane, work, horizontal, progress, percentStep);
    else
        HorizontalPass<1, int64_t>(plane, work, horizontal, progress, percentStep);

    // The vertical pass runs row by row, so the target is written through whole rows; its
    // progress counts the target columns that the rows done so far amount to.
    TPlaneTarget out(target, channels);
    if (FitsInt32(vertical))
        VerticalPass<int32_t>(work, vertical, out, sh, progress, percentStep);
    else
        VerticalPass<int64_t>(work, vertical, out, sh, progress, percentStep);
    out.Finish();
    return true;
}

} // namespace vardelo::resample_detail
