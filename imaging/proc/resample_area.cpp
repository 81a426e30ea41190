// rfBilinear and rfBicubic: every target pixel is the area-weighted mean of the pieces of
// source pixels it covers. Along an axis that grows, each piece takes the value interpolated at
// its far edge instead of the plain source pixel, so enlargements come out smooth.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/proc/resample_internal.h"

namespace vardelo::resample_detail {
namespace {

// One piece of an axis: the part of source pixel `source` that lies in target pixel `target`.
struct TFragment {
    double width;
    int source, target;
    std::array<int, 4> tap;       // source pixels before, at, after and two after (clamped)
    std::array<double, 4> weight; // interpolation weights of those pixels at the far edge
};

// Cubic convolution kernel with a = -1.
double Cubic(double d) {
    d = std::fabs(d);
    if (d < 1) return d * d * d - 2 * d * d + 1;
    if (d < 2) return -d * d * d + 5 * d * d - 8 * d + 4;
    return 0;
}

// Cuts an axis at every source boundary (integers) and every target boundary (multiples of
// `ratio`). Boundaries of the two kinds closer than 1e-4 count as one; the target's value is
// kept there so that the pieces of each target pixel add up to exactly its width.
std::vector<TFragment> BuildFragments(int sourceLength, int targetLength, double ratio,
                                      bool bicubic) {
    std::vector<TFragment> out;
    out.reserve(size_t(sourceLength) + size_t(targetLength));
    double position = 0;
    int s = 0, d = 0;
    while (s < sourceLength && d < targetLength) {
        const double sourceEnd = s + 1;
        const double targetEnd = (d + 1) * ratio;
        TFragment f{};
        f.source = s;
        f.target = d;
        double end, t;
        if (std::fabs(sourceEnd - targetEnd) < 1e-4) {
            end = targetEnd;
            t = 1;
            ++s;
            ++d;
        } else if (sourceEnd < targetEnd) {
            end = sourceEnd;
            t = 1;
            ++s;
        } else {
            end = targetEnd;
            t = targetEnd - f.source;
            ++d;
        }
        f.width = end - position;
        position = end;
        for (int k = 0; k < 4; ++k) f.tap[k] = std::clamp(f.source - 1 + k, 0, sourceLength - 1);
        if (bicubic) {
            f.weight = {Cubic(1 + t), Cubic(t), Cubic(1 - t), Cubic(2 - t)};
        } else {
            f.weight = {0, 1 - t, t, 0};
        }
        out.push_back(f);
    }
    return out;
}

inline double Clamp255(double v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The four source rows around the current one, kept across fragments and shifted as the
// current row moves down.
class TRowWindow {
public:
    TRowWindow(TPlaneSource& source) : source_(source), bytes_(size_t(source.Width()) * 3) {
        for (auto& b : rows_) b.resize(bytes_);
    }
    void MoveTo(int y) {
        if (y == current_) return;
        current_ = y;
        std::array<std::vector<uint8_t>, 4> next;
        std::array<int, 4> nextHeld{};
        std::array<bool, 4> taken{}, placed{};
        for (int k = 0; k < 4; ++k) {
            nextHeld[k] = std::clamp(y - 1 + k, 0, source_.Height() - 1);
            for (int j = 0; j < 4; ++j)
                if (!taken[j] && held_[j] == nextHeld[k]) {
                    next[k] = std::move(rows_[j]);
                    taken[j] = placed[k] = true;
                    break;
                }
        }
        for (int k = 0; k < 4; ++k) {
            if (placed[k]) continue;
            for (int j = 0; j < 4; ++j)
                if (!taken[j]) {
                    next[k] = std::move(rows_[j]);
                    taken[j] = true;
                    break;
                }
            std::memcpy(next[k].data(), source_.Row(nextHeld[k]), bytes_);
        }
        rows_ = std::move(next);
        held_ = nextHeld;
    }
    // Row y - 1 + k of the current position.
    const uint8_t* Row(int k) const { return rows_[size_t(k)].data(); }

private:
    TPlaneSource& source_;
    size_t bytes_;
    int current_ = -1;
    std::array<std::vector<uint8_t>, 4> rows_;
    std::array<int, 4> held_{-1, -1, -1, -1};
};

} // namespace

void ResampleArea(TIEBitmap& source, TIEBitmap& target, bool bicubic,
                  const TResampleProgress& progress) {
    const int sw = source.Width(), sh = source.Height();
    const int dw = target.Width(), dh = target.Height();
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    const double gx = double(sw) / dw, gy = double(sh) / dh;
    const bool alongX = gx < 1, alongY = gy < 1;

    const std::vector<TFragment> columns = BuildFragments(sw, dw, gx, bicubic);
    const std::vector<TFragment> rows = BuildFragments(sh, dh, gy, bicubic);

    TPlaneSource plane(source);
    TRowWindow window(plane);
    TPlaneTarget out(target, 3);
    const size_t n = size_t(dw) * 3;
    std::vector<double> acc(n, 0.0);
    std::vector<uint8_t> line(n);
    const double area = gx * gy;

    for (size_t r = 0; r < rows.size(); ++r) {
        const TFragment& fy = rows[r];
        window.MoveTo(fy.source);
        const uint8_t* current = window.Row(1);
        for (const TFragment& fx : columns) {
            const double a = fx.width * fy.width;
            double* dst = &acc[size_t(fx.target) * 3];
            for (int ch = 0; ch < 3; ++ch) {
                double v;
                if (!alongX && !alongY) {
                    v = current[fx.source * 3 + ch];
                } else if (alongX && !alongY) {
                    v = 0;
                    for (int k = 0; k < 4; ++k) v += fx.weight[k] * current[fx.tap[k] * 3 + ch];
                    if (bicubic) v = Clamp255(v);
                } else if (!alongX) {
                    v = 0;
                    for (int k = 0; k < 4; ++k)
                        v += fy.weight[k] * window.Row(k)[fx.source * 3 + ch];
                    if (bicubic) v = Clamp255(v);
                } else if (bicubic) {
                    // Each of the four rows is interpolated and truncated, then the column.
                    // The weights add up to 1 only up to rounding, hence the allowance
                    // that keeps a flat 255 from truncating to 254.
                    v = 0;
                    for (int k = 0; k < 4; ++k) {
                        const uint8_t* row = window.Row(k);
                        double h = 1e-6;
                        for (int m = 0; m < 4; ++m) h += fx.weight[m] * row[fx.tap[m] * 3 + ch];
                        v += fy.weight[k] * double(int(Clamp255(h)));
                    }
                    v = Clamp255(v);
                } else {
                    v = 0;
                    for (int k = 1; k <= 2; ++k) {
                        const uint8_t* row = window.Row(k);
                        v += fy.weight[k] * (fx.weight[1] * row[fx.tap[1] * 3 + ch] +
                                             fx.weight[2] * row[fx.tap[2] * 3 + ch]);
                    }
                }
                dst[ch] += a * v;
            }
        }
        const bool rowDone = r + 1 == rows.size() || rows[r + 1].target != fy.target;
        if (!rowDone) continue;
        // The pieces of a pixel add up to its area only up to rounding; without the small
        // allowance a flat 255 area could come out as 254.
        for (size_t e = 0; e < n; ++e) {
            const double v = acc[e] / area + 1e-6;
            line[e] = uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : int(v));
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        out.Write(fy.target, line.data());
        if (progress.Active()) progress.Report(int(double(fy.target + 1) / dh * 100));
    }
    out.Finish();
}

} // namespace vardelo::resample_detail
