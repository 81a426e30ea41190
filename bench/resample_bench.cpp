// Resampling a 12-megapixel photo to 1024x768, the size the batch run produces most, next to
// a plain memcpy of the same output bytes; and the 1-bit to 24-bit conversion that precedes
// filtering of bilevel images.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/proc/image_proc.h"

namespace vardelo {
namespace {

constexpr int kSourceWidth = 4000, kSourceHeight = 3000; // 12 MP
constexpr int kTargetWidth = 1024, kTargetHeight = 768;

// A photo-like source: smooth gradients with some texture, built once.
TIEBitmap& Photo() {
    return bench::SyntheticPhoto(kSourceWidth, kSourceHeight, 12345u);
}

void SetOutputCounters(benchmark::State& state, int64_t bytesPerIteration) {
    const double pixels = double(kTargetWidth) * kTargetHeight;
    state.counters["out_MPix/s"] =
        benchmark::Counter(pixels * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
}

void BM_Resample12MPTo1024x768(benchmark::State& state) {
    const auto filter = TResampleFilter(state.range(0));
    TImageProc proc(Photo());
    TIEBitmap target;
    for (auto _ : state) {
        proc.ResampleInto(target, kTargetWidth, kTargetHeight, filter);
        benchmark::DoNotOptimize(target.RowPointer(0));
    }
    SetOutputCounters(state, int64_t(kTargetWidth) * 3 * kTargetHeight);
}
BENCHMARK(BM_Resample12MPTo1024x768)
    ->ArgName("filter")
    ->Arg(rfNone)
    ->Arg(rfLanczos3)
    ->Arg(rfFastLinear)
    ->Arg(rfBicubic)
    ->Unit(benchmark::kMillisecond);

// The floor for rfNone: copying the output's bytes without looking anything up.
void BM_MemcpyOf1024x768Output(benchmark::State& state) {
    const size_t bytes = size_t(kTargetWidth) * 3 * kTargetHeight;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    SetOutputCounters(state, int64_t(bytes));
}
BENCHMARK(BM_MemcpyOf1024x768Output)->Unit(benchmark::kMillisecond);

void BM_Convert12MPBilevelTo24Bit(benchmark::State& state) {
    TIEBitmap bits(kSourceWidth, kSourceHeight, ie1g);
    for (int y = 0; y < kSourceHeight; ++y) {
        uint8_t* row = bits.RowPointer(y);
        for (int i = 0; i < bits.RowLength(); ++i) row[i] = uint8_t(i * 37 + y * 11);
    }
    TIEBitmap image;
    for (auto _ : state) {
        state.PauseTiming();
        image.AssignFrom(bits);
        state.ResumeTiming();
        image.ConvertTo(ie24RGB);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    state.counters["MPix/s"] =
        benchmark::Counter(double(kSourceWidth) * kSourceHeight * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Convert12MPBilevelTo24Bit)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
