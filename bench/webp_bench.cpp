// WebP of a 12-megapixel photo: reading and writing, lossy at quality 80 and lossless, on one
// thread. With VARDELO_WEBP_BENCH_OUT set to a folder, the files read and the source (as PPM)
// are left there, so that dwebp and cwebp can be timed on the same image with the same settings
// (cwebp -q 80 / -lossless, dwebp -ppm, both without -mt).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/codec_bench.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/webp/module/webp_codec.h"

namespace vardelo {
namespace {

using bench::CodecPhoto;
using bench::SetMegapixels;

// range(0): 1 lossless, 0 lossy at quality 80.
void Configure(const benchmark::State& state, TIOParamsVals& params) {
    params.WebpLossless = state.range(0) == 1;
    params.WebpQuality = 80;
}

void BM_WebpWrite(benchmark::State& state) {
    TIOParamsVals params;
    Configure(state, params);
    for (auto _ : state) {
        TMemoryStream s;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        WriteWebp(s, CodecPhoto(), params, progress, nullptr);
        benchmark::DoNotOptimize(s.Data().data());
    }
    SetMegapixels(state);
}
BENCHMARK(BM_WebpWrite)->ArgName("lossless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WebpRead(benchmark::State& state) {
    TIOParamsVals params;
    Configure(state, params);
    TMemoryStream file;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    WriteWebp(file, CodecPhoto(), params, progress, nullptr);
    if (const char* dir = std::getenv("VARDELO_WEBP_BENCH_OUT")) {
        bench::SaveBytes(dir, "photo_" + std::to_string(state.range(0)) + ".webp", file.Data());
        bench::SavePhotoSource(dir);
    }
    TIEBitmap image;
    for (auto _ : state) {
        TMemoryStream s(file.Data());
        ReadWebp(s, image, params, progress, false, nullptr);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    SetMegapixels(state);
}
BENCHMARK(BM_WebpRead)->ArgName("lossless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
