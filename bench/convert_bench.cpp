// Pixel-format conversions a writer runs before saving a 12-megapixel photo: to 8-bit gray, and
// to a 256- or 64-colour palette (the network and the median cut of the quantizer).
#include <benchmark/benchmark.h>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"

namespace vardelo {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

TIEBitmap& Photo() {
    return bench::SyntheticPhoto(kWidth, kHeight, 777u);
}

// range(0): target format; range(1): palette size for ie8p (the quantizer picks the network
// from 128 colours up and the median cut below).
void BM_Convert12MP24BitTo(benchmark::State& state) {
    const auto format = TIEPixelFormat(state.range(0));
    TIEBitmap image;
    for (auto _ : state) {
        state.PauseTiming();
        image.AssignFrom(Photo());
        image.ColorCount = int(state.range(1));
        state.ResumeTiming();
        image.ConvertTo(format);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    state.counters["MPix/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert12MP24BitTo)
    ->ArgNames({"format", "colors"})
    ->Args({ie8g, 256})
    ->Args({ie8p, 256}) // network
    ->Args({ie8p, 64})  // median cut
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
