// Shared pieces of the codec benchmarks: the 12-megapixel photo they code, the rate counter,
// and the files left for the peers' own tools (cwebp/dwebp, cjxl/djxl, heif-enc/heif-convert,
// avifenc/avifdec), so that those can be timed on the same image with the same settings.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_photo.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"

namespace vardelo::bench {

constexpr int kCodecWidth = 4000, kCodecHeight = 3000;

inline TIEBitmap& CodecPhoto() {
    return SyntheticPhoto(kCodecWidth, kCodecHeight, 4242u);
}

inline void SetMegapixels(benchmark::State& state) {
    state.counters["MPix/s"] =
        benchmark::Counter(double(kCodecWidth) * kCodecHeight * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

// A progress record that nothing aborts.
struct TQuietProgress {
    bool aborting = false;
    TProgressRecord progress;
    TQuietProgress() { progress.Aborting = &aborting; }
};

inline void SaveBytes(const std::string& dir, const std::string& name,
                      const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The photo as photo.ppm (and photo.png through ImageMagick when `png`) in `dir`, for the
// peers' encoders.
inline void SavePhotoSource(const std::string& dir, bool png = false) {
    TIEBitmap& photo = CodecPhoto();
    const std::string head =
        "P6\n" + std::to_string(kCodecWidth) + " " + std::to_string(kCodecHeight) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    out.reserve(out.size() + size_t(kCodecWidth) * kCodecHeight * 3);
    for (int y = 0; y < kCodecHeight; ++y) {
        const uint8_t* row = photo.RowPointer(y);
        for (int x = 0; x < kCodecWidth; ++x)
            out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    SaveBytes(dir, "photo.ppm", out);
    if (png)
        std::system(("convert '" + dir + "/photo.ppm' '" + dir + "/photo.png' 2>/dev/null").c_str());
}

} // namespace vardelo::bench
