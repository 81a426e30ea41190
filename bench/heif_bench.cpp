// HEIC and AVIF of a 12-megapixel photo: reading files that heif-enc made from it (quality 80,
// 4:2:0; the reference encoders, so the decoders meet what phones and the web make) and writing
// at quality 80, on one thread. With VARDELO_HEIF_BENCH_OUT set to a folder, the source is left
// there as photo.png, and the files read are read from there (photo.heic, photo.avif, made by
// bench/codec_peers.sh), so heif-convert and avifdec decode the very same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/codec_bench.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/heif/module/heif_codec.h"

namespace vardelo {
namespace {

using bench::CodecPhoto;
using bench::SetMegapixels;

// range(0): 0 HEIC, 1 AVIF.
void BM_HeifWrite(benchmark::State& state) {
    TIOParamsVals params;
    params.HeifQuality = 80;
    params.AvifSpeed = 6;
    bench::TQuietProgress quiet;
    for (auto _ : state) {
        TMemoryStream s;
        if (state.range(0) == 0)
            WriteHeic(s, CodecPhoto(), params, quiet.progress, nullptr);
        else
            WriteAvif(s, CodecPhoto(), params, quiet.progress, nullptr);
        benchmark::DoNotOptimize(s.Data().data());
    }
    SetMegapixels(state);
}
BENCHMARK(BM_HeifWrite)->ArgName("avif")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HeifRead(benchmark::State& state) {
    const char* dir = std::getenv("VARDELO_HEIF_BENCH_OUT");
    if (!dir) {
        state.SkipWithError("VARDELO_HEIF_BENCH_OUT names no folder of heif-enc's files");
        return;
    }
    TFileStream file(std::string(dir) + (state.range(0) == 0 ? "/photo.heic" : "/photo.avif"),
                     TFileMode::Read);
    std::vector<uint8_t> bytes(size_t(file.Size()));
    file.Read(bytes.data(), bytes.size());
    TIOParamsVals params;
    bench::TQuietProgress quiet;
    TIEBitmap image;
    for (auto _ : state) {
        TMemoryStream s(bytes);
        ReadHeif(s, image, params, quiet.progress, false, nullptr);
        benchmark::DoNotOptimize(image.RowPointer(0));
    }
    if (quiet.aborting) state.SkipWithError("the file could not be read");
    SetMegapixels(state);
}
BENCHMARK(BM_HeifRead)->ArgName("avif")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Writes the source for heif-enc: run once with the folder set, before the reads.
void BM_HeifSaveSource(benchmark::State& state) {
    for (auto _ : state)
        if (const char* dir = std::getenv("VARDELO_HEIF_BENCH_OUT")) bench::SavePhotoSource(dir, true);
}
BENCHMARK(BM_HeifSaveSource)->Iterations(1);

} // namespace
} // namespace vardelo
