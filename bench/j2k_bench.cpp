// JPEG 2000 of a 12-megapixel photo: reading and writing, lossless and at ratio 10, on one
// thread. With VARDELO_J2K_BENCH_OUT set to a folder, the files read are left there, so that
// opj_decompress and opj_compress can be timed on the same image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/j2k/module/j2k_codec.h"

namespace vardelo {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

TIEBitmap& Photo() {
    return bench::SyntheticPhoto(kWidth, kHeight, 4242u);
}

void SetMegapixels(benchmark::State& state) {
    state.counters["MPix/s"] = benchmark::Counter(
        double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// range(0): 0 lossless, else the compression ratio.
double RateOf(const benchmark::State& state) {
    return state.range(0) == 0 ? 1.0 : 1.0 / double(state.range(0));
}

void BM_J2kWrite(benchmark::State& state) {
    TIOParamsVals params;
    params.J2kRate = RateOf(state);
    for (auto _ : state) {
        TMemoryStream s;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        WriteJ2k(s, Photo(), params, kJ2kFormatJp2, progress);
        benchmark::DoNotOptimize(s.Data().data());
    }
    SetMegapixels(state);
}
BENCHMARK(BM_J2kWrite)->ArgName("ratio")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_J2kRead(benchmark::State& state) {
    TIOParamsVals params;
    params.J2kRate = RateOf(state);
    TMemoryStream file;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    WriteJ2k(file, Photo(), params, kJ2kFormatJp2, progress);
    // The same file for the peers' timing.
    if (const char* dir = std::getenv("VARDELO_J2K_BENCH_OUT")) {
        const std::string name =
            std::string(dir) + "/photo_" + std::to_string(state.range(0)) + ".jp2";
        if (FILE* f = std::fopen(name.c_str(), "wb")) {
            std::fwrite(file.Data().data(), 1, file.Data().size(), f);
            std::fclose(f);
        }
    }
    TIEBitmap image;
    for (auto _ : state) {
        TMemoryStream s(file.Data());
        ReadJ2k(s, image, params, progress, false, nullptr);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    SetMegapixels(state);
}
BENCHMARK(BM_J2kRead)->ArgName("ratio")->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
