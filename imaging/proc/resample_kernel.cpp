// The kernel filters rfTriangle..rfLinear: one horizontal and one vertical pass with integer
// weights of 8 fractional bits, normalised by their actual total so that flat areas stay flat.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Division by a run's total for the quotients Normalise needs (0..255), exact as a multiply and
// a shift: with 255 * total^2 < 2^shift the error of the rounded-up reciprocal stays below what
// could carry a sum past a multiple of the total, and 64 bits hold every product.
struct TDivisor {
    uint64_t multiplier = 0;
    int shift = 0; // 0: the total is not positive or too large, and the sum is divided
};

TDivisor DivisorOf(int64_t total) {
    if (total <= 0 || total >= (int64_t(1) << 23)) return {};
    int shift = 1;
    while ((int64_t(255) * total * total) >> shift) ++shift;
    return {(uint64_t(1) << shift) / uint64_t(total) + 1, shift};
}

// Runs are padded to a multiple of this many taps, so that the sums go in whole SIMD blocks.
constexpr int64_t kBlock = 4;

// For every target index, the weights of a run of consecutive source indices, mirrored into the
// image where they reach past its edges. All runs of a pass have one length, shorter ones padded
// with zero weights, so the sums read contiguous memory and compile to SIMD multiply-adds. The
// sums are exact integers: neither the padding nor the order of the terms changes a result.
struct TContributors {
    int64_t taps = 0;               // length of every run, a multiple of kBlock
    std::vector<int64_t> start;     // run i begins at source index start[i], which may be < 0
    std::vector<int16_t> weight;    // run i is weight[i * taps, (i + 1) * taps)
    std::vector<int64_t> total;     // of the weights of run i
    std::vector<TDivisor> divisor;  // of total[i]
    int64_t largestAbsoluteSum = 0; // of the weights of one run, bounds the sums of a pass
    const int16_t* Run(size_t i) const { return weight.data() + i * size_t(taps); }
};

int Mirror(int64_t j, int n) {
    if (j < 0) j = -j;
    if (j >= n) j = 2 * int64_t(n) - 1 - j;
    if (j < 0) j = 0;
    if (j >= n) j = n - 1;
    return int(j);
}

// Fills the run of source indices [left, left + taps) around `centre`; `stretch` is 256 * (the
// weight factor). The weights are at most 256 in magnitude, as every kernel stays within 1.
int64_t FillRun(int16_t* run, TResampleFilter filter, int64_t left, int64_t taps, double centre,
                double scale, double stretch) {
    int64_t total = 0;
    for (int64_t k = 0; k < taps; ++k) {
        const double x = (centre - double(left + k)) * scale;
        const int w = int(std::nearbyint(Kernel(filter, x) * stretch));
        run[k] = int16_t(w);
        total += w;
    }
    return total;
}

// The first and last pixels of source and target coincide unless a side is 1 pixel long.
TContributors BuildContributors(TResampleFilter filter, int sourceLength, int targetLength) {
    const double scale = (sourceLength == 1 || targetLength == 1)
                             ? double(targetLength) / sourceLength
                             : double(targetLength - 1) / (sourceLength - 1);
    const double radius = scale >= 1 ? Support(filter) : Support(filter) / scale;
    const size_t n = size_t(targetLength);
    TContributors c;
    c.start.resize(n);
    std::vector<int64_t> end(n); // one past each run's last index before padding
    for (size_t i = 0; i < n; ++i) {
        const double centre = double(i) / scale;
        c.start[i] = int64_t(std::floor(centre - radius));
        end[i] = int64_t(std::ceil(centre + radius)) + 1;
        c.taps = std::max(c.taps, end[i] - c.start[i]);
    }
    c.taps = (c.taps + kBlock - 1) / kBlock * kBlock;
    c.weight.assign(n * size_t(c.taps), 0);
    c.total.resize(n);
    c.divisor.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double centre = double(i) / scale;
        int16_t* run = c.weight.data() + i * size_t(c.taps);
        const int64_t taps = end[i] - c.start[i];
        int64_t total;
        if (scale >= 1) {
            total = FillRun(run, filter, c.start[i], taps, centre, 1.0, 256.0);
        } else {
            total = FillRun(run, filter, c.start[i], taps, centre, scale, 256.0 * scale);
            // At strong reductions 256 * scale falls below one half and every weight rounds to
            // zero, which would make the pixel black. The weights are normalised by their
            // total anyway, so the same run without the scale factor gives the intended mean.
            if (total == 0) total = FillRun(run, filter, c.start[i], taps, centre, scale, 256.0);
        }
        c.total[i] = total;
        c.divisor[i] = DivisorOf(total);
        int64_t absolute = 0;
        for (int64_t k = 0; k < taps; ++k) absolute += std::abs(run[k]);
        c.largestAbsoluteSum = std::max(c.largestAbsoluteSum, absolute);
    }
    return c;
}

// Sums fit 32 bits unless a run has a huge number of taps (extreme reductions).
bool FitsInt32(const TContributors& c) {
    return c.largestAbsoluteSum * 255 < (int64_t(1) << 31);
}

// sum / total truncated toward zero, clamped to 0..255.
inline uint8_t Normalise(int64_t sum, int64_t total, const TDivisor& divisor) {
    if (divisor.shift != 0) {
        const auto clamped = uint64_t(std::clamp<int64_t>(sum, 0, 255 * total));
        return uint8_t((clamped * divisor.multiplier) >> divisor.shift);
    }
    // The quotient in double precision is exact here (both far below 2^53) and much cheaper
    // than a 64-bit integer division.
    const int64_t v = total != 0 ? int64_t(double(sum) / double(total)) : sum / 256;
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The sum of w[k] * p[k] over n terms, n a multiple of kBlock.
template <class TSum> inline TSum Dot(const int16_t* w, const int16_t* p, int64_t n) {
    TSum sum = 0;
    for (int64_t k = 0; k < n; ++k) sum += TSum(w[k]) * TSum(p[k]);
    return sum;
}

#if defined(__SSE2__)
// With 32-bit sums, eight terms at a time: pmaddwd multiplies eight pairs and adds neighbours,
// four partial sums that are added at the end. No sum leaves 32 bits, as FitsInt32 bounds the
// sums of the absolute weights.
template <> inline int32_t Dot<int32_t>(const int16_t* w, const int16_t* p, int64_t n) {
    __m128i acc = _mm_setzero_si128();
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
    }
    if (k < n) { // the last four
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
    }
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    return _mm_cvtsi128_si32(acc);
}
#endif

// One source row as 16-bit planes, one a channel, over the source indices the runs read
// ([low, high), mirrored where they lie outside the row).
template <int C> class TRowPlanes {
public:
    TRowPlanes(const TContributors& c, int width)
        : width_(width), low_(c.start.empty() ? 0 : c.start.front()),
          high_(c.start.empty() ? 0 : c.start.back() + c.taps), span_(size_t(high_ - low_)),
          planes_(span_ * C) {}
    void Load(const uint8_t* row) {
        const int64_t inside = std::clamp<int64_t>(0, low_, high_);
        const int64_t beyond = std::clamp<int64_t>(width_, low_, high_);
        for (int ch = 0; ch < C; ++ch) {
            int16_t* p = planes_.data() + size_t(ch) * span_ - low_;
            for (int64_t j = low_; j < inside; ++j) p[j] = row[size_t(Mirror(j, width_)) * C + ch];
            for (int64_t j = beyond; j < high_; ++j) p[j] = row[size_t(Mirror(j, width_)) * C + ch];
        }
        int16_t* p[C];
        for (int ch = 0; ch < C; ++ch) p[ch] = planes_.data() + size_t(ch) * span_ - low_;
        for (int64_t j = inside; j < beyond; ++j)
            for (int ch = 0; ch < C; ++ch) p[ch][j] = row[size_t(j) * C + size_t(ch)];
    }
    // Channel `ch` from source index `from` on.
    const int16_t* At(int ch, int64_t from) const {
        return planes_.data() + size_t(ch) * span_ + size_t(from - low_);
    }

private:
    int width_;
    int64_t low_, high_;
    size_t span_;
    std::vector<int16_t> planes_;
};

template <int C, class TSum>
void HorizontalPass(TPlaneSource& source, TIEWorkBitmap& work, const TContributors& c,
                    const TResampleProgress& progress, double percentStep) {
    const int dw = work.width;
    TRowPlanes<C> planes(c, source.Width());
    for (int y = 0; y < work.height; ++y) {
        planes.Load(source.Row(y));
        uint8_t* d = work.Row(y);
        for (int j = 0; j < dw; ++j) {
            const int16_t* w = c.Run(size_t(j));
            for (int ch = 0; ch < C; ++ch) {
                const TSum sum = Dot<TSum>(w, planes.At(ch, c.start[size_t(j)]), c.taps);
                d[j * C + ch] = Normalise(sum, c.total[size_t(j)], c.divisor[size_t(j)]);
            }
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
        const int16_t* run = c.Run(size_t(i));
        for (int64_t k = 0; k < c.taps; ++k) {
            if (run[k] == 0) continue;
            const uint8_t* w = work.Row(Mirror(c.start[size_t(i)] + k, work.height));
            const TSum weight = run[k];
            TSum* acc = sum.data();
            for (size_t e = 0; e < n; ++e) acc[e] += weight * w[e];
        }
        const int64_t total = c.total[size_t(i)];
        const TDivisor divisor = c.divisor[size_t(i)];
        for (size_t e = 0; e < n; ++e) row[e] = Normalise(sum[e], total, divisor);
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
