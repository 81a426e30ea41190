// WebP of a 12-megapixel photo: reading and writing, lossy at quality 80 and lossless, on one
// thread. With VARDELO_WEBP_BENCH_OUT set to a folder, the files read and the source (as PPM)
// are left there, so that dwebp and cwebp can be timed on the same image with the same settings
// (cwebp -q 80 / -lossless, dwebp -ppm, both without -mt).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/webp/module/webp_codec.h"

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

// range(0): 1 lossless, 0 lossy at quality 80.
void Configure(const benchmark::State& state, TIOParamsVals& params) {
    params.WebpLossless = state.range(0) == 1;
    params.WebpQuality = 80;
}

void Save(const char* dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The source as a PPM for cwebp.
void SaveSource(const char* dir) {
    TIEBitmap& photo = Photo();
    const std::string head =
        "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = photo.RowPointer(y);
        for (int x = 0; x < kWidth; ++x)
            out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    Save(dir, "photo.ppm", out);
}

void BM_WebpWrite(benchmark::State& state) {
    TIOParamsVals params;
    Configure(state, params);
    for (auto _ : state) {
        TMemoryStream s;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        WriteWebp(s, Photo(), params, progress, nullptr);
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
    WriteWebp(file, Photo(), params, progress, nullptr);
    if (const char* dir = std::getenv("VARDELO_WEBP_BENCH_OUT")) {
        Save(dir, "photo_" + std::to_string(state.range(0)) + ".webp", file.Data());
        SaveSource(dir);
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
