// JPEG decoding of a 12 MP 4:2:0 photo and encoding of a 1024 x 768 image at quality 80,
// next to a plain memcpy of the decoded bytes. bench/jpeg_peers.sh runs djpeg and cjpeg on the
// same files (handed over in VARDELO_BENCH_JPEG and VARDELO_BENCH_PPM) for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {
namespace {

// A photo-like picture: smooth light, a few edges and fine grain.
void FillPhoto(TIEBitmap& bitmap, int width, int height) {
    bitmap.Reallocate(width, height, ie24RGB);
    uint32_t seed = 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            // A linear congruential step with a fixed start of 1, so each call of a given size
            // draws the same picture; grain takes the top 4 bits minus 8, giving -8 to 7.
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            // Tiles of 173 x 131 pixels alternate like a checkerboard: at x = 200, y = 0 the sum 1
            // + 0 is odd, so red gains 40 and blue 20.
            const int edge = ((x / 173 + y / 131) & 1) ? 40 : 0;
            const int r = (x * 200 / width) + edge + grain;
            const int g = (y * 180 / height) + grain + 30;
            const int b = ((x + y) * 150 / (width + height)) + edge / 2 + grain + 50;
            // The 24-bit layout keeps blue in the first byte of each pixel, so b goes to byte 0
            // and r to byte 2; the clamps matter mostly at the dark edges, where grain can push r
            // to -8.
            row[3 * x + 0] = uint8_t(std::clamp(b, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(g, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(r, 0, 255));
        }
    }
}

std::vector<uint8_t> EncodeToMemory(TIEBitmap& bitmap, int quality) {
    TIOParamsVals params;
    params.JpegQuality = quality;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream stream;
    // The progress record needs an Aborting target, which points at the local flag.
    WriteJpegStream(stream, bitmap, params, progress);
    return stream.Data();
}

// The 12 MP photo: the file named by VARDELO_BENCH_JPEG, or one made here.
const std::vector<uint8_t>& PhotoJpeg() {
    // The static lambda runs once, on first use, so every benchmark decodes the same bytes and no
    // encode happens inside a timed loop; a made photo is encoded at quality 85.
    static const std::vector<uint8_t> data = [] {
        if (const char* path = std::getenv("VARDELO_BENCH_JPEG")) return ReadWholeFile(path);
        TIEBitmap photo;
        FillPhoto(photo, 4000, 3000);
        return EncodeToMemory(photo, 85);
    }();
    return data;
}

// The 1024 x 768 source: the PPM named by VARDELO_BENCH_PPM, or one made here.
TIEBitmap& SmallSource() {
    static TIEBitmap bitmap;
    // Filled on the first call only; later calls return the same bitmap.
    if (bitmap.IsEmpty()) {
        const char* path = std::getenv("VARDELO_BENCH_PPM");
        if (!path) {
            FillPhoto(bitmap, 1024, 768);
        } else {
            const std::vector<uint8_t> ppm = ReadWholeFile(path);
            // "P6\n1024 768\n255\n" as the peers script writes it.
            const size_t header = ppm.size() - size_t(1024) * 768 * 3;
            bitmap.Reallocate(1024, 768, ie24RGB);
            for (int y = 0; y < 768; ++y) {
                const uint8_t* in = ppm.data() + header + size_t(y) * 1024 * 3;
                uint8_t* out = bitmap.RowPointer(y);
                for (int x = 0; x < 1024; ++x) {
                    // The PPM holds RGB, the bitmap blue first, so bytes 0 and 2 swap.
                    out[3 * x + 0] = in[3 * x + 2];
                    out[3 * x + 1] = in[3 * x + 1];
                    out[3 * x + 2] = in[3 * x + 0];
                }
            }
        }
    }
    return bitmap;
}

void BM_JpegDecode12MP(benchmark::State& state) {
    TMemoryStream stream(PhotoJpeg());
    TIEBitmap bitmap;
    bitmap.SetLocation(ieHeapMemory);
    for (auto _ : state) {
        // Each pass starts reading at byte 0 of the same stream.
        stream.SetPosition(0);
        TIOParamsVals params;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        ReadJpeg(stream, bitmap, params, progress, false, nullptr);
        if (aborting) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bitmap.RowPointer(0));
    }
    // Counts the 24-bit output, 36,000,000 bytes a pass, whatever the size of the file read.
    state.SetBytesProcessed(int64_t(state.iterations()) * 4000 * 3000 * 3);
}
// MinTime(2.0) keeps each run going for at least 2 seconds.
BENCHMARK(BM_JpegDecode12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// libjpeg on its own, from memory into one reused row: the floor for the decoder above.
void BM_LibjpegOnlyDecode12MP(benchmark::State& state) {
    const std::vector<uint8_t>& data = PhotoJpeg();
    // One row of 4000 pixels at 3 bytes; each scanline overwrites it, so only the last row
    // survives.
    std::vector<uint8_t> row(4000 * 3);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data.data(), data.size());
        jpeg_read_header(&cinfo, TRUE);
        // Must be set between jpeg_read_header and jpeg_start_decompress; JCS_EXT_BGR matches the
        // bitmap's blue-first order.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW r = row.data();
            jpeg_read_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_LibjpegOnlyDecode12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Memcpy12MP(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(4000) * 3000 * 3, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Makes the copied memory count as observed, so the copy is kept.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_Memcpy12MP)->Unit(benchmark::kMillisecond);

void BM_JpegEncode1024x768Q80(benchmark::State& state) {
    TIEBitmap& source = SmallSource();
    size_t bytes = 0;
    for (auto _ : state) {
        TIOParamsVals params;
        params.JpegQuality = 80;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        TMemoryStream stream;
        WriteJpeg(stream, source, params, progress, nullptr);
        // Only the last pass's size survives, and it is reported as jpeg_bytes.
        bytes = stream.Data().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["jpeg_bytes"] = double(bytes);
    // 1024 * 768 * 3 = 2,359,296 source bytes a pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 768 * 3);
}
BENCHMARK(BM_JpegEncode1024x768Q80)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace vardelo
