/*
 * Maps 24-bit colours to palette indices for a palette of N entries, choosing one strategy when it
 * is constructed. For an ie24RGB bitmap, one scan collects the distinct colours. At most N
 * non-gray colours give an exact table; more colours give median cut on a 5-bit histogram when N
 * is below 128, and a self-organising network otherwise. An ie8p bitmap maps colours to its own
 * palette, and every other case, including an ie24RGB scan that leaves gray_ set, uses an even
 * gray ramp. The constructor also fills the caller's palette span, and ColorIndex and
 * ColorIndexRow answer lookups from the structure it kept.
 */
#include "imaging/proc/quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "imaging/proc/row_access.h"

namespace vardelo {

namespace {

inline bool IsGray(TRGB c) {
    return c.r == c.g && c.g == c.b;
}

// Round half to even, as the palette and split positions are defined.
inline double RoundEven(double v) {
    // std::nearbyint rounds under the current rounding mode, which by default is to nearest with
    // ties to even: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

// x with a * x = 1 (mod m), for a and m coprime.
uint64_t ModInverse(int64_t a, int64_t m) {
    // Extended Euclid that keeps only the coefficient of a. For a = 3 and m = 7, the quotients 2
    // and 3 leave t = -2, which wraps to 5, and 3 * 5 = 15 = 1 mod 7.
    int64_t t = 0, newT = 1, r = m, newR = a % m;
    while (newR != 0) {
        const int64_t q = r / newR;
        t = std::exchange(newT, t - q * newT);
        r = std::exchange(newR, r - q * newR);
    }
    return uint64_t(t < 0 ? t + m : t);
}

} // namespace

// Every pixel is sampled below 2000 pixels. Above that the factor rises from 2 by 13 per 148000
// pixels and is held at 30: 2000 pixels give 2, 150000 give 15, and about 315000 or more give 30.
int IEQuantizerSamplingFactor(int64_t pixels) {
    if (pixels < 2000) return 1;
    const double f = RoundEven(double(pixels - 2000) * 13.0 / 148000.0 + 2.0);
    return f < 1 ? 1 : f > 30 ? 30 : int(f);
}

// ------------------------------------------------------------------------------------------
// Colour -> first index, open addressing over packed 24-bit colours.

struct TIEQuantizer::TColorTable {
    // The size is a power of two, at least 16 and at least 2 * expected + 2, so with `expected`
    // entries the table stays under half full and every probe run reaches an empty slot. For
    // example, expected 257 gives 1024 slots.
    explicit TColorTable(int expected) {
        int bits = 4;
        while ((1 << bits) < 2 * expected + 2) ++bits;
        shift = 32 - bits;
        mask = (1u << bits) - 1;
        keys.assign(size_t(1) << bits, 0);
        values.assign(size_t(1) << bits, -1);
    }
    // Adds `color` with `value` unless present; true when it was added.
    bool Insert(uint32_t color, int value) {
        // Colours are stored plus one so that black is not mistaken for an empty slot; a repeated
        // colour keeps its first value.
        const uint32_t key = color + 1;
        for (uint32_t i = Slot(key);; i = (i + 1) & mask) {
            if (keys[i] == key) return false;
            if (keys[i] == 0) {
                keys[i] = key;
                values[i] = value;
                return true;
            }
        }
    }
    // Returns `missing` when the probe reaches an empty slot before finding the key.
    int Find(uint32_t color, int missing) const {
        const uint32_t key = color + 1;
        for (uint32_t i = Slot(key);; i = (i + 1) & mask) {
            if (keys[i] == key) return values[i];
            if (keys[i] == 0) return missing;
        }
    }
    // Multiplicative hashing: the top `bits` bits of key * 2654435761 pick the home slot, and
    // probing then steps by one with wrap-around through mask.
    uint32_t Slot(uint32_t key) const { return (key * 2654435761u) >> shift; }

    std::vector<uint32_t> keys; // colour + 1; 0 = empty slot
    std::vector<int32_t> values;
    uint32_t mask = 0;
    int shift = 0;
};

// ------------------------------------------------------------------------------------------
// Median cut on a 5-bit-per-channel histogram, splitting the box of largest variance.

struct TIEQuantizer::TMedianCut {
    // A box is a range of 5-bit bins per channel, together with its pixel count and the
    // per-channel marginal histograms of the pixels inside it.
    struct Box {
        double variance = 0;
        double mean[3] = {0, 0, 0}; // bin units, order R, G, B
        int64_t count = 0;
        int64_t hist[3][32] = {};
        int lo[3] = {0, 0, 0};    // inclusive
        int hi[3] = {32, 32, 32}; // exclusive
    };

    // Index of a cell in the 32768-entry cube, with red in the highest 5 bits.
    static int Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

    void Build(TIEBitmap& bitmap, int n, std::span<TRGB> palette);
    void Statistics(Box& box) const;
    bool SplitChannel(const Box& box, int c, Box& lower, Box& upper) const;
    bool Split(int index);

    // Pixel count per cell over the whole image; Build fills it once and SplitChannel reads it.
    std::vector<uint32_t> cube = std::vector<uint32_t>(32768, 0);
    std::vector<Box> boxes;
    // Box index for every cell, read by ColorIndex and IndexRow. Cells that no box covers keep
    // index 0.
    std::vector<uint8_t> lookup = std::vector<uint8_t>(32768, 0);
    // Box variances are divided by this, so they compare across boxes as a share of the whole
    // image.
    double totalPixels = 0;
};

// Means are in bin units. s2 - count * mean^2 equals the sum of squared distances from the mean,
// so the variance is that sum over all three channels divided by the image's pixel count.
void TIEQuantizer::TMedianCut::Statistics(Box& box) const {
    box.variance = 0;
    for (int c = 0; c < 3; ++c) {
        double s1 = 0, s2 = 0;
        for (int k = box.lo[c]; k < box.hi[c]; ++k) {
            s1 += double(k) * box.hist[c][k];
            s2 += double(k) * k * box.hist[c][k];
        }
        box.mean[c] = box.count ? s1 / box.count : 0;
        box.variance += s2 - box.count * box.mean[c] * box.mean[c];
    }
    box.variance = totalPixels > 0 ? box.variance / totalPixels : 0;
}

bool TIEQuantizer::TMedianCut::SplitChannel(const Box& box, int c, Box& lower, Box& upper) const {
    const int lo = box.lo[c], hi = box.hi[c];
    if (hi == lo + 1) return false;
    const double m = box.mean[c];
    const int64_t n = box.count;
    const int64_t* h = box.hist[c];
    // Cuts are only tried from halfway between lo and the mean to halfway between the mean and hi:
    // lo 0, hi 32 and mean 10 give bins 5 to 21.
    const int s = int(RoundEven((lo + m) * 0.5));
    const int e = int(RoundEven((hi + m) * 0.5));
    int64_t n1 = 0;
    for (int k = lo; k < s; ++k) n1 += h[k];
    // A cut after bin k is scored by the ratio of pixels below to pixels above, times the squared
    // gap between the mean and the running partial sum. The highest score wins, and the first
    // candidate always beats the starting -1.
    double partial = 0, best = -1;
    int cut = s;
    int64_t cutCount = n;
    for (int k = s; k <= e && k < 32; ++k) {
        n1 += h[k];
        // No pixels would be left above this cut, so no later bin can split either.
        if (n1 == n) break;
        partial += double(h[k]) * k / double(n);
        const double d = m - partial;
        const double score = double(n1) / double(n - n1) * d * d;
        if (score > best) {
            best = score;
            cut = k;
            cutCount = n1;
        }
    }
    // Both halves start as copies of the box; the lower half keeps the bins up to and including
    // the cut, and the upper half keeps the rest.
    lower = box;
    upper = box;
    lower.count = cutCount;
    lower.hi[c] = cut + 1;
    upper.count = n - cutCount;
    upper.lo[c] = cut + 1;
    // If no cut was scored, cutCount stays at n and the upper half is empty, so the channel is
    // reported as unsplittable.
    if (lower.count == 0 || upper.count == 0) return false;

    // The lower half's cells move out of the upper half's channel histograms.
    for (auto& ch : lower.hist)
        for (auto& v : ch) v = 0;
    // Walks the cube over the lower half's ranges to rebuild its marginals, and subtracts them
    // from the upper half's copy of the parent's marginals.
    for (int r = lower.lo[0]; r < lower.hi[0]; ++r)
        for (int g = lower.lo[1]; g < lower.hi[1]; ++g)
            for (int b = lower.lo[2]; b < lower.hi[2]; ++b) {
                const uint32_t v = cube[size_t(Cell(r, g, b))];
                if (!v) continue;
                lower.hist[0][r] += v;
                lower.hist[1][g] += v;
                lower.hist[2][b] += v;
                upper.hist[0][r] -= v;
                upper.hist[1][g] -= v;
                upper.hist[2][b] -= v;
            }
    // Each half's ranges shrink to its first and last non-empty bins before its mean and variance
    // are recomputed.
    for (Box* half : {&lower, &upper}) {
        for (int ch = 0; ch < 3; ++ch) {
            int first = 0, last = 31;
            while (first < 32 && half->hist[ch][first] == 0) ++first;
            while (last >= 0 && half->hist[ch][last] == 0) --last;
            // A channel with no pixels left makes the whole split fail.
            if (first > last) return false;
            half->lo[ch] = first;
            half->hi[ch] = last + 1;
        }
        Statistics(*half);
    }
    return true;
}

bool TIEQuantizer::TMedianCut::Split(int index) {
    const Box& box = boxes[size_t(index)];
    // A box of one colour, or with no pixels, cannot be split.
    if (box.variance == 0 || box.count == 0) return false;
    // A score at kFailed marks a channel whose split failed.
    constexpr double kFailed = 17523.6;
    Box lower[3], upper[3];
    double score[3];
    for (int c = 0; c < 3; ++c)
        score[c] = SplitChannel(box, c, lower[c], upper[c]) ? lower[c].variance + upper[c].variance
                                                            : kFailed;
    // The channel whose two halves have the smallest summed variance wins; ties go to red, then
    // green, then blue.
    int chosen;
    if (score[0] < kFailed && score[0] <= score[1] && score[0] <= score[2])
        chosen = 0;
    else if (score[1] < kFailed && score[1] <= score[0] && score[1] <= score[2])
        chosen = 1;
    else if (score[2] < kFailed)
        chosen = 2;
    else
        return false;
    // The lower half takes the box's slot and the upper half is appended, so box indices stay
    // dense.
    boxes[size_t(index)] = lower[chosen];
    boxes.push_back(upper[chosen]);
    return true;
}

// Histograms the image once, then splits the box of largest variance until there are n boxes or
// none can split. Finally it writes each box's colour to the palette and its index to the box's
// cells in lookup.
void TIEQuantizer::TMedianCut::Build(TIEBitmap& bitmap, int n, std::span<TRGB> palette) {
    const int w = bitmap.Width(), h = bitmap.Height();
    Box first;
    {
        TIEAccessScope readOnly(bitmap, iebaRead);
        for (int y = 0; y < h; ++y) {
            const TRGB* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
            for (int x = 0; x < w; ++x) {
                // Each channel keeps its top 5 bits: 200 becomes bin 25.
                const int r = row[x].r >> 3, g = row[x].g >> 3, b = row[x].b >> 3;
                ++cube[size_t(Cell(r, g, b))];
                ++first.hist[0][r];
                ++first.hist[1][g];
                ++first.hist[2][b];
            }
        }
    }
    totalPixels = double(w) * double(h);
    first.count = int64_t(w) * h;
    Statistics(first);
    boxes.reserve(size_t(n));
    boxes.push_back(first);

    while (int(boxes.size()) < n) {
        int pick = -1;
        double largest = 0;
        for (int i = 0; i < int(boxes.size()); ++i)
            if (boxes[size_t(i)].variance > largest) {
                largest = boxes[size_t(i)].variance;
                pick = i;
            }
        if (pick < 0) break;
        // A box that fails to split gets variance 0 and is never picked again, so the loop ends
        // once every box is used up.
        if (!Split(pick)) boxes[size_t(pick)].variance = 0;
    }

    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        // The palette colour is the box mean rounded to a bin and scaled back by 8: a mean of 12.5
        // rounds to 12, which gives 96.
        if (i < palette.size())
            palette[i] = MakeRGB(uint8_t(int(RoundEven(box.mean[0])) << 3),
                                 uint8_t(int(RoundEven(box.mean[1])) << 3),
                                 uint8_t(int(RoundEven(box.mean[2])) << 3));
        // Each split divides one channel at the cut, so boxes never overlap and each cell is
        // written by at most one box.
        for (int r = box.lo[0]; r < box.hi[0]; ++r)
            for (int g = box.lo[1]; g < box.hi[1]; ++g)
                for (int b = box.lo[2]; b < box.hi[2]; ++b)
                    lookup[size_t(Cell(r, g, b))] = uint8_t(i);
    }
}

// ------------------------------------------------------------------------------------------
// The self-organising network (NeuQuant's learning rule and green-sorted search).

struct TIEQuantizer::TNetwork {
    void Build(TIEBitmap& bitmap, int n, std::span<TRGB> palette);
    int Contest(int b, int g, int r);
    void AlterSingle(int alpha, int i, int b, int g, int r);
    void AlterNeighbours(int rad, int i, int b, int g, int r);
    void SetRadPower(int alpha, int rad);
    void BuildIndex();
    int Search(int b, int g, int r) const;

    int n = 0;
    // Spacing between learned pixels, from IEQuantizerSamplingFactor.
    int factor = 1;
    std::vector<std::array<int32_t, 4>> net; // B, G, R (x16 while learning), original index
    std::vector<uint32_t> bias;              // 32-bit pattern: wraps, and is shifted logically
    // freq and bias are fixed-point values; each neuron starts with a fair share of 65536 / n in
    // freq.
    std::vector<int32_t> freq;
    // Update strength by distance from the winner, for neighbour moves, scaled by alpha and by
    // 256.
    std::vector<int32_t> radpower;
    // For each green value, the position in the green-sorted net where Search starts.
    int netindex[256] = {};
};

// radpower[k] = alpha * 256 * (rad^2 - k^2) / rad^2, falling towards 0 at the edge. For alpha
// 1024, rad 4 and k 2, this gives 1024 * 192 = 196608.
void TIEQuantizer::TNetwork::SetRadPower(int alpha, int rad) {
    const int64_t rad2 = int64_t(rad) * rad;
    for (int k = 0; k < rad && k < int(radpower.size()); ++k)
        radpower[size_t(k)] = int32_t(alpha * (((rad2 - int64_t(k) * k) * 256) / rad2));
}

// Returns the neuron nearest by L1 distance minus its bias. Each neuron's freq loses 1/1024, and
// that amount shifted up by 10 is added to its bias; the plainly nearest neuron then gains 64 in
// freq and loses 65536 in bias.
int TIEQuantizer::TNetwork::Contest(int b, int g, int r) {
    int64_t bestd = INT64_MAX, bestbiasd = INT64_MAX;
    int best = 0, winner = 0;
    for (int i = 0; i < n; ++i) {
        const auto& p = net[size_t(i)];
        const int64_t dist = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
        if (dist < bestd) {
            bestd = dist;
            best = i;
        }
        const int64_t biasdist = dist - int64_t(bias[size_t(i)] >> 12);
        if (biasdist < bestbiasd) {
            bestbiasd = biasdist;
            winner = i;
        }
        const int32_t betafreq = freq[size_t(i)] >> 10;
        freq[size_t(i)] -= betafreq;
        bias[size_t(i)] += uint32_t(betafreq) << 10;
    }
    freq[size_t(best)] += 64;
    bias[size_t(best)] -= 65536u;
    return winner;
}

// Moves the winner alpha / 1024 of the way to the sample: alpha 1024 puts it on the sample, and
// 512 moves it halfway.
void TIEQuantizer::TNetwork::AlterSingle(int alpha, int i, int b, int g, int r) {
    auto& p = net[size_t(i)];
    p[0] -= int32_t(int64_t(p[0] - b) * alpha / 1024);
    p[1] -= int32_t(int64_t(p[1] - g) * alpha / 1024);
    p[2] -= int32_t(int64_t(p[2] - r) * alpha / 1024);
}

// lo and hi are exclusive bounds, so neighbours up to rad - 1 steps away on each side are moved,
// clipped at both ends of the net.
void TIEQuantizer::TNetwork::AlterNeighbours(int rad, int i, int b, int g, int r) {
    const int lo = std::max(i - rad, -1);
    const int hi = std::min(i + rad, n);
    auto move = [&](int idx, int64_t a) {
        auto& p = net[size_t(idx)];
        // Dividing by 262144 = 1024 * 256 undoes the scale of radpower: a strength of 196608 moves
        // a neighbour three quarters of the way.
        p[0] -= int32_t(int64_t(p[0] - b) * a / 262144);
        p[1] -= int32_t(int64_t(p[1] - g) * a / 262144);
        p[2] -= int32_t(int64_t(p[2] - r) * a / 262144);
    };
    // Neighbour k steps away (either side) moves by radpower[k].
    for (int j = i + 1, k = i - 1, m = 1; j < hi || k > lo; ++m) {
        const int64_t a = radpower[size_t(m)];
        if (j < hi) move(j++, a);
        if (k > lo) move(k--, a);
    }
}

// Selection-sorts the net by green. Each green value present gets the middle position of its run,
// and each absent value gets the start of the next run (n - 1 past the last run). Greens 3, 3, 7
// give netindex 0..2 = 0, 3 = 1, and 4..255 = 2.
void TIEQuantizer::TNetwork::BuildIndex() {
    int previous = 0, start = 0;
    for (int i = 0; i < n; ++i) {
        int smallest = i, value = net[size_t(i)][1];
        for (int j = i + 1; j < n; ++j)
            if (net[size_t(j)][1] < value) {
                smallest = j;
                value = net[size_t(j)][1];
            }
        if (smallest != i) std::swap(net[size_t(i)], net[size_t(smallest)]);
        if (value != previous) {
            netindex[previous] = (start + i) >> 1;
            for (int v = previous + 1; v < value; ++v) netindex[v] = i;
            previous = value;
            start = i;
        }
    }
    netindex[previous] = (start + n - 1) >> 1;
    for (int v = previous + 1; v < 256; ++v) netindex[v] = n - 1;
}

// Searches outward from netindex[g] in both directions. Because the net is sorted by green, a side
// stops once its green difference alone reaches the best distance. bestd starts at 1000, above any
// L1 distance between 8-bit colours, so the first neuron examined is accepted. The result is entry
// 3, the palette position.
int TIEQuantizer::TNetwork::Search(int b, int g, int r) const {
    int bestd = 1000, best = -1;
    int i = netindex[g], j = i - 1;
    // Blue is added before red, so a far candidate is dropped without looking at red.
    auto consider = [&](const std::array<int32_t, 4>& p, int greenDistance) {
        int dist = greenDistance + std::abs(p[0] - b);
        if (dist < bestd) {
            dist += std::abs(p[2] - r);
            if (dist < bestd) {
                bestd = dist;
                best = p[3];
            }
        }
    };
    while (i < n || j >= 0) {
        if (i < n) {
            const auto& p = net[size_t(i)];
            const int d = p[1] - g;
            if (d >= bestd) {
                i = n;
            } else {
                ++i;
                consider(p, std::abs(d));
            }
        }
        if (j >= 0) {
            const auto& p = net[size_t(j)];
            const int d = g - p[1];
            if (d >= bestd) {
                j = -1;
            } else {
                --j;
                consider(p, std::abs(d));
            }
        }
    }
    return best;
}

// Neurons start evenly along the gray diagonal in the learning scale, where 4096 stands for 256.
void TIEQuantizer::TNetwork::Build(TIEBitmap& bitmap, int count, std::span<TRGB> palette) {
    n = count;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int64_t pixels = int64_t(w) * h;
    factor = IEQuantizerSamplingFactor(pixels);
    net.resize(size_t(n));
    bias.assign(size_t(n), 0);
    freq.assign(size_t(n), 65536 / n);
    radpower.assign(size_t(std::max(n / 8, 1)), 0);
    for (int i = 0; i < n; ++i) {
        const int32_t v = int32_t(int64_t(i) * 4096 / n);
        net[size_t(i)] = {v, v, v, 0};
    }

    const int64_t lengthCount = pixels * 3;
    // lengthCount counts 3 bytes per pixel, so samples is the pixel count divided by the factor:
    // 150000 pixels at factor 15 give 10000 samples.
    const int64_t samples = lengthCount / (3 * factor);
    // alpha and radius shrink every delta samples, about 100 times in a run.
    int64_t delta = samples / 100;
    if (delta == 0) delta = 1;
    int alpha = 1024;
    // Coarser sampling makes alpha decay more slowly: factor 15 gives 34, so alpha loses 1/34 at
    // each step.
    const int alphadec = 30 + (factor - 1) / 3;
    // radius counts neurons in 64ths: n = 256 gives 2048, a reach of 32 neurons. Below 128, which
    // means n under 16, no neighbours move.
    int radius = (n / 8) * 64;
    int rad = radius >= 128 ? radius >> 6 : 0;
    SetRadPower(alpha, rad);
    // The step is the first of four primes that does not divide lengthCount, so consecutive
    // samples land far apart in the image.
    const int64_t step = lengthCount % 499   ? 499
                         : lengthCount % 491 ? 491
                         : lengthCount % 487 ? 487
                                             : 503;

    // Sample k is pixel (k * step) mod pixels. A file-backed image is read once, row by row,
    // into the sample order (step and pixel count are coprime, so k = p * step^-1 mod pixels);
    // the other stores are read in place.
    std::vector<TRGB> gathered;
    // The gather needs at least one sample, and a pixel count below 2^32 so that the 64-bit
    // product holds.
    if (bitmap.Location() == ieTempFile && samples > 0 && pixels < (int64_t(1) << 32)) {
        const uint64_t inverse = ModInverse(step, pixels);
        gathered.resize(size_t(samples));
        TIEAccessScope readOnly(bitmap, iebaRead);
        for (int y = 0; y < h; ++y) {
            const TRGB* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
            for (int x = 0; x < w; ++x) {
                const int64_t p = int64_t(y) * w + x;
                // p and the inverse are below 2^32: the product fits 64 bits.
                const int64_t k = int64_t(uint64_t(p) * inverse % uint64_t(pixels));
                // Pixels whose sample index is at or past samples are not used.
                if (k < samples) gathered[size_t(k)] = row[x];
            }
        }
    }

    int64_t pos = 0;
    for (int64_t i = 0; i < samples; ++i) {
        // Without a gather, the pixel is read in place at position pos: row pos / w, column pos %
        // w.
        const TRGB c = gathered.empty()
                           ? reinterpret_cast<const TRGB*>(bitmap.RowPointer(int(pos / w)))[pos % w]
                           : gathered[size_t(i)];
        // Samples enter the learning scale at 16 times their 8-bit value.
        const int b = c.b << 4, g = c.g << 4, r = c.r << 4;
        const int j = Contest(b, g, r);
        AlterSingle(alpha, j, b, g, r);
        if (rad) AlterNeighbours(rad, j, b, g, r);
        // Small images meet the end more than once per step.
        pos = (pos + step) % pixels;
        // Every delta samples, alpha drops by 1/alphadec and radius by 1/30, and radpower is
        // rebuilt for the new values.
        if ((i + 1) % delta == 0) {
            alpha -= alpha / alphadec;
            radius -= radius / 30;
            rad = radius >= 128 ? radius >> 6 : 0;
            SetRadPower(alpha, rad);
        }
    }

    // Channels return to 8 bits, clamped to 0..255. Entry 3 records the palette position before
    // BuildIndex reorders the net, so that Search can still return it.
    for (int i = 0; i < n; ++i) {
        auto& p = net[size_t(i)];
        for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] / 16, 0, 255);
        p[3] = i;
        if (size_t(i) < palette.size())
            palette[size_t(i)] = MakeRGB(uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]));
    }
    BuildIndex();
}

// ------------------------------------------------------------------------------------------

TIEQuantizer::TIEQuantizer(TIEBitmap& bitmap, int nColors, std::span<TRGB> palette)
    : n_(nColors < 1 ? 1 : nColors) {
    // Writes past the end of the caller's palette span are dropped, so a shorter span is allowed.
    auto put = [&](int i, TRGB c) {
        if (size_t(i) < palette.size()) palette[size_t(i)] = c;
    };
    const TIEPixelFormat format = bitmap.PixelFormat();
    const int w = bitmap.Width(), h = bitmap.Height();

    if (format == ie24RGB && !bitmap.IsEmpty()) {
        // One pass decides both the gray flag and the exact colour list; it ends as soon as
        // the image is known to be colour and to have more than N colours.
        auto table = std::make_unique<TColorTable>(n_ + 1);
        std::vector<TRGB> colors;
        // The reserve is capped at 4096 so that a large N does not allocate for colours the image
        // may not have.
        colors.reserve(size_t(std::min(n_, 4096)));
        bool overflow = false;
        // Runs of one colour reach the table only at their first pixel.
        uint32_t last = 0xFFFFFFFFu;
        {
            TIEAccessScope readOnly(bitmap, iebaRead);
            // Rows stop once the image is known to be non-gray and to have overflowed; the inner
            // breaks end the current row at the same point.
            for (int y = 0; y < h && (gray_ || !overflow); ++y) {
                const TRGB* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
                for (int x = 0; x < w; ++x) {
                    const TRGB c = row[x];
                    if (gray_ && !IsGray(c)) {
                        gray_ = false;
                        if (overflow) break;
                    }
                    if (overflow) continue;
                    const uint32_t packed = Pack(c);
                    if (packed == last) continue;
                    last = packed;
                    // Insert succeeds only for a new colour. The (N + 1)-th new colour still goes
                    // into the table, sized for N + 1, but not into colors, and it sets overflow.
                    if (table->Insert(packed, int(colors.size()))) {
                        if (int(colors.size()) == n_) {
                            overflow = true;
                            if (!gray_) break;
                        } else {
                            colors.push_back(c);
                        }
                    }
                }
            }
        }
        if (!gray_) {
            if (!overflow) {
                strategy_ = qsExact;
                for (size_t i = 0; i < colors.size(); ++i) put(int(i), colors[i]);
                table_ = std::move(table);
            } else if (n_ < 128) {
                strategy_ = qsMedianCut;
                cut_ = std::make_unique<TMedianCut>();
                cut_->Build(bitmap, n_, palette);
            } else {
                strategy_ = qsNetwork;
                net_ = std::make_unique<TNetwork>();
                net_->Build(bitmap, n_, palette);
            }
            return;
        }
    } else if (format == ie8p) {
        // Colours map to their first entry in the source palette, whether it is gray or not.
        strategy_ = qsPalette;
        // Each palette colour is inserted at its position, and a repeated colour keeps its first
        // position. Only the first N colours are copied to the output, but lookups can return any
        // source index.
        paletteLength_ = bitmap.PaletteLength();
        table_ = std::make_unique<TColorTable>(paletteLength_);
        for (int i = 0; i < paletteLength_; ++i) {
            const TRGB c = bitmap.GetPaletteColor(i);
            if (!IsGray(c)) gray_ = false;
            table_->Insert(Pack(c), i);
            if (i < n_) put(i, c);
        }
        return;
    }
    // Gray images and every other format use N evenly spaced gray levels: N = 4 gives 0, 64, 128,
    // 192.
    strategy_ = qsGrayRamp;
    for (int i = 0; i < n_; ++i) {
        const uint8_t g = uint8_t(std::trunc(256.0 / n_ * i));
        put(i, TRGB{g, g, g});
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::SamplingFactor() const {
    // Reports 1 unless the network strategy was chosen.
    return net_ ? net_->factor : 1;
}

int TIEQuantizer::ColorIndex(uint32_t color) const {
    // The colour is read as 0xRRGGBB and bits above 24 are ignored. qsExact returns -1 for a
    // colour not found in the image, and qsPalette returns paletteLength_ for one not in the
    // source palette.
    const int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    switch (strategy_) {
    case qsExact:
        return table_->Find(color & 0xFFFFFF, -1);
    case qsPalette:
        return table_->Find(color & 0xFFFFFF, paletteLength_);
    case qsGrayRamp:
        // The gray ramp looks only at red: r = 200 with N = 4 gives 3.
        return r * n_ / 256;
    case qsMedianCut:
        return cut_->lookup[size_t(TMedianCut::Cell(r >> 3, g >> 3, b >> 3))];
    case qsNetwork:
        return net_->Search(b, g, r);
    }
    return -1;
}

// Applies the same mapping as ColorIndex to a whole row, with Out being int32_t or uint8_t; a -1
// written to a uint8_t row becomes 255.
template <class Out> void TIEQuantizer::IndexRow(const TRGB* src, int count, Out* dst) {
    switch (strategy_) {
    case qsGrayRamp:
        for (int x = 0; x < count; ++x) dst[x] = Out(src[x].r * n_ / 256);
        break;
    case qsMedianCut: {
        const uint8_t* lut = cut_->lookup.data();
        for (int x = 0; x < count; ++x)
            dst[x] = Out(lut[TMedianCut::Cell(src[x].r >> 3, src[x].g >> 3, src[x].b >> 3)]);
        break;
    }
    case qsNetwork: {
        // A search visits many neurons; photographs repeat their colours, so each colour
        // is searched once.
        constexpr int kCacheBits = 16;
        // The cache is created on first use and kept across rows. It is direct-mapped, so a colour
        // that lands on an occupied slot replaces the older entry.
        if (searchCache_.empty()) searchCache_.assign(size_t(1) << kCacheBits, 0);
        for (int x = 0; x < count; ++x) {
            // The key is the packed colour plus one, so an all-zero entry never matches. The high
            // 32 bits hold the key and the low 32 bits the palette index.
            const uint64_t key = uint64_t(Pack(src[x])) + 1;
            uint64_t& entry =
                searchCache_[size_t((uint32_t(key) * 2654435761u) >> (32 - kCacheBits))];
            if ((entry >> 32) != key)
                entry = (key << 32) | uint32_t(net_->Search(src[x].b, src[x].g, src[x].r));
            dst[x] = Out(int32_t(uint32_t(entry)));
        }
        break;
    }
    case qsExact:
    case qsPalette: {
        // Neighbouring pixels often repeat: look a colour up once per run.
        const int missing = strategy_ == qsExact ? -1 : paletteLength_;
        uint32_t last = 0xFFFFFFFFu;
        int index = missing;
        for (int x = 0; x < count; ++x) {
            const uint32_t c = Pack(src[x]);
            if (c != last) {
                last = c;
                index = table_->Find(c, missing);
            }
            dst[x] = Out(index);
        }
        break;
    }
    }
}

void TIEQuantizer::ColorIndexRow(const TRGB* src, int count, int32_t* dst) {
    IndexRow(src, count, dst);
}
void TIEQuantizer::ColorIndexRow(const TRGB* src, int count, uint8_t* dst) {
    IndexRow(src, count, dst);
}

} // namespace vardelo
