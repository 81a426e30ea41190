// PNG of a 3-megapixel photo: reading and writing 24-bit rows (deflate level 5, libpng's filter
// choice), next to a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/png/png.h"

namespace vardelo {
namespace {

// 2000 x 1500 is 3,000,000 pixels, 6000 bytes a row at 24 bits.
constexpr int kWidth = 2000, kHeight = 1500;

TIEBitmap& Photo() {
    return bench::SyntheticPhoto(kWidth, kHeight, 4242u);
}

void SetMegapixels(benchmark::State& state) {
    // A rate counter: 3 megapixels times the iteration count, divided by the elapsed time.
    state.counters["MPix/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_PngWrite24(benchmark::State& state) {
    TIOParamsVals params;
    // range(0) goes into PngFilter as it stands: 0, 2 or 5.
    params.PngFilter = int(state.range(0));
    for (auto _ : state) {
        // A fresh stream each pass, so output never piles up across iterations.
        TMemoryStream s;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        WritePng(s, Photo(), params, progress, nullptr);
        benchmark::DoNotOptimize(s.Data().data());
    }
    SetMegapixels(state);
}
BENCHMARK(BM_PngWrite24)->ArgName("filter")->Arg(0)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PngRead24(benchmark::State& state) {
    TIOParamsVals params;
    TMemoryStream file;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    // The file is encoded once, with default parameters, before timing starts.
    WritePng(file, Photo(), params, progress, nullptr);
    TIEBitmap image;
    for (auto _ : state) {
        // A new stream over the same bytes each pass; the decoded image is reused.
        TMemoryStream s(file.Data());
        ReadPng(s, image, params, progress, false);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    SetMegapixels(state);
}
BENCHMARK(BM_PngRead24)->Unit(benchmark::kMillisecond);

// The floor: copying the rows once.
void BM_PngRowsMemcpy(benchmark::State& state) {
    std::vector<uint8_t> out(size_t(kWidth) * 3);
    TIEBitmap& photo = Photo();
    for (auto _ : state) {
        // Each row overwrites the same 6000-byte buffer, so the cost is reading the photo once.
        for (int y = 0; y < kHeight; ++y) std::memcpy(out.data(), photo.RowPointer(y), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the same 3 megapixels, so the figure lines up with the read and write rates.
    SetMegapixels(state);
}
BENCHMARK(BM_PngRowsMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
