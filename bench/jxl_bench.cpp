// JPEG XL of a 12-megapixel photo: reading and writing, lossy at quality 80 (distance 1.9) and
// lossless, at effort 7, on one thread. With VARDELO_JXL_BENCH_OUT set to a folder, the files
// read and the source (as PPM) are left there, so that cjxl and djxl can be timed on the same
// image with the same settings (cjxl -d 1.9 / -d 0 -e 7 --num_threads=0, djxl --num_threads=0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/codec_bench.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/jxl/module/jxl_codec.h"

namespace vardelo {
namespace {

using bench::CodecPhoto;
using bench::SetMegapixels;

// range(0): 1 lossless, 0 lossy at quality 80.
void Configure(const benchmark::State& state, TIOParamsVals& params) {
    params.JxlLossless = state.range(0) == 1;
    params.JxlQuality = 80;
    params.JxlEffort = 7;
}

void BM_JxlWrite(benchmark::State& state) {
    TIOParamsVals params;
    Configure(state, params);
    bench::TQuietProgress quiet;
    for (auto _ : state) {
        TMemoryStream s;
        WriteJxl(s, CodecPhoto(), params, quiet.progress, nullptr);
        benchmark::DoNotOptimize(s.Data().data());
    }
    SetMegapixels(state);
}
BENCHMARK(BM_JxlWrite)->ArgName("lossless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JxlRead(benchmark::State& state) {
    TIOParamsVals params;
    Configure(state, params);
    bench::TQuietProgress quiet;
    TMemoryStream file;
    WriteJxl(file, CodecPhoto(), params, quiet.progress, nullptr);
    if (const char* dir = std::getenv("VARDELO_JXL_BENCH_OUT")) {
        bench::SaveBytes(dir, "photo_" + std::to_string(state.range(0)) + ".jxl", file.Data());
        bench::SavePhotoSource(dir);
    }
    TIEBitmap image;
    for (auto _ : state) {
        TMemoryStream s(file.Data());
        ReadJxl(s, image, params, quiet.progress, false, nullptr);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    SetMegapixels(state);
}
BENCHMARK(BM_JxlRead)->ArgName("lossless")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardelo
