// TIFF LZW of a 3-megapixel photo, as the TIFF writer lays it out: 24-bit rows in strips of
// about 512 KiB, with and without the horizontal predictor. Encoding all strips, and decoding
// them row by row as the reader does, next to a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/formats/tiff/tiff_lzw.h"

namespace vardelo {
namespace {

constexpr int kWidth = 2000, kHeight = 1500;
constexpr int kRowBytes = kWidth * 3;
constexpr int kRowsPerStrip = 524288 / kRowBytes;

// The photo's rows as the file holds them: RGB, differenced when `predictor`.
const std::vector<uint8_t>& Rows(bool predictor) {
    static std::vector<uint8_t> made[2];
    std::vector<uint8_t>& rows = made[predictor];
    if (rows.empty()) {
        TIEBitmap& photo = bench::SyntheticPhoto(kWidth, kHeight, 4242u);
        rows.resize(size_t(kRowBytes) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* out = rows.data() + size_t(y) * kRowBytes;
            std::memcpy(out, photo.RowPointer(y), size_t(kRowBytes));
            if (predictor)
                for (int i = kRowBytes - 1; i >= 3; --i) out[i] = uint8_t(out[i] - out[i - 3]);
        }
    }
    return rows;
}

std::vector<std::vector<uint8_t>> EncodeStrips(const std::vector<uint8_t>& rows) {
    std::vector<std::vector<uint8_t>> strips;
    for (int y = 0; y < kHeight; y += kRowsPerStrip) {
        TMemoryStream out;
        std::unique_ptr<TIELzwState> state;
        for (int r = y; r < kHeight && r < y + kRowsPerStrip; ++r)
            TiffLzwEncode(rows.data() + size_t(r) * kRowBytes, kRowBytes, out, state);
        TiffLzwEncode(nullptr, 0, out, state);
        strips.push_back(out.Data());
    }
    return strips;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kHeight);
}

void BM_TiffLzwEncode(benchmark::State& state) {
    const std::vector<uint8_t>& rows = Rows(state.range(0) != 0);
    size_t coded = 0;
    for (auto _ : state) {
        const auto strips = EncodeStrips(rows);
        coded = 0;
        for (const auto& s : strips) coded += s.size();
        benchmark::DoNotOptimize(coded);
    }
    state.counters["ratio"] = double(rows.size()) / double(coded);
    SetBytes(state);
}
BENCHMARK(BM_TiffLzwEncode)->ArgName("predictor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TiffLzwDecode(benchmark::State& state) {
    const auto strips = EncodeStrips(Rows(state.range(0) != 0));
    std::vector<uint8_t> image(size_t(kRowBytes) * kHeight);
    for (auto _ : state) {
        uint8_t* out = image.data();
        for (const auto& s : strips) {
            std::unique_ptr<TIELzwState> lzw;
            while (const uint8_t* row = TiffLzwDecode(s.data(), s.size(), kRowBytes, lzw)) {
                std::memcpy(out, row, size_t(kRowBytes));
                out += kRowBytes;
            }
            TiffLzwDecode(nullptr, 0, 0, lzw);
        }
        benchmark::DoNotOptimize(image.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_TiffLzwDecode)->ArgName("predictor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: copying the rows once.
void BM_TiffLzwCopyFloor(benchmark::State& state) {
    const std::vector<uint8_t>& rows = Rows(false);
    std::vector<uint8_t> image(rows.size());
    for (auto _ : state) {
        std::memcpy(image.data(), rows.data(), rows.size());
        benchmark::DoNotOptimize(image.data());
    }
    SetBytes(state);
}
BENCHMARK(BM_TiffLzwCopyFloor)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
