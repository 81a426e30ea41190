/*
 * Wraps the JPEG 2000 codec and the OpenJPEG command-line tools for the tests. TLoad and TSave run
 * ReadJ2k and WriteJ2k over memory streams, and report failure through their aborting flag and
 * reason string. MakeSource writes synthetic PNM or planar raw pictures and returns opj_compress
 * input arguments. OpjDecompress turns a tool-decoded PNM into TSamples, which ExpectPixelsNear
 * compares with a bitmap after scaling each sample to 8 bits. FillPattern and Psnr supply
 * deterministic pictures and a quality measure.
 */
#include "tests/imaging/formats/j2k/j2k_test_util.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "imaging/formats/j2k/module/j2k_codec.h"
#include "tests/imaging/formats/netpbm_samples.h"

namespace vardelo::j2ktest {

// paramsOnly is passed through, so a header-only read fills params and leaves the bitmap empty;
// errors reach aborting and reason through the progress record's pointers.
void TLoad::Read(const TBytes& bytes, bool paramsOnly) {
    TMemoryStream s(bytes);
    ReadJ2k(s, bitmap, params, progress, paramsOnly, nullptr);
}

// The result is whatever the stream holds after WriteJ2k; callers check aborting rather than the
// size alone.
TBytes TSave::Write(TIEBitmap& bitmap, int format) {
    TMemoryStream s;
    WriteJ2k(s, bitmap, params, format, progress);
    return s.Data();
}

// The subshell lets compound commands joined with && share one redirection; the exit status is
// compared with 0 and all output is discarded.
bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

bool HaveOpjTools() {
    // The static is set on first use, so the lookup runs once per process.
    static const bool have = Shell("command -v opj_compress && command -v opj_decompress");
    return have;
}

namespace {

// P5 is used for one channel and P6 otherwise. Samples above maxval 255 take two bytes, high byte
// first: 4000 is written as 0x0F then 0xA0.
void WritePnm(const std::string& file, int w, int h, int channels, int maxval,
              int (*sample)(int x, int y, int c)) {
    std::string out = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                      std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = sample(x, y, c);
                if (maxval > 255) out += char(v >> 8);
                out += char(v & 255);
            }
    test::WriteFileBytes(file, TBytes(out.begin(), out.end()));
}

} // namespace

// Returns a bare file path for PNM sources; raw sources get their format description appended, so
// the result is only fit for splicing into a shell command.
std::string MakeSource(const test::TTempDir& dir, const std::string& name) {
    if (name == "gray") {
        const std::string f = dir.Path("gray.pgm");
        WritePnm(f, 67, 45, 1, 255, [](int x, int y, int) { return (x * 7 + y * 13) % 256; });
        return f;
    }
    if (name == "rgb" || name == "odd") {
        const std::string f = dir.Path(name + ".ppm");
        const bool odd = name == "odd";
        WritePnm(f, odd ? 37 : 67, odd ? 23 : 45, 3, 255, [](int x, int y, int c) {
            return c == 0 ? (x * 9 + y) % 256 : c == 1 ? (y * 11 + x * 2) % 256 : (x * y) % 256;
        });
        return f;
    }
    if (name == "gray12") {
        const std::string f = dir.Path("gray12.pgm");
        WritePnm(f, 53, 41, 1, 4095, [](int x, int y, int) { return (x * 61 + y * 17) % 4096; });
        return f;
    }
    if (name == "rgb4") {
        // Planar raw samples of one byte each: a PNM of maxval 15 would be coded with 8 bits.
        const std::string f = dir.Path("rgb4.raw");
        TBytes raw;
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 31; ++x)
                    raw.push_back(uint8_t(c == 0   ? (x + y) % 16
                                          : c == 1 ? (x * 3) % 16
                                                   : (y * 5) % 16));
        test::WriteFileBytes(f, raw);
        // The description gives 31x19, 3 components and 4 bits, matching the loops above; the
        // samples are 0..15 stored one per byte.
        return f + " -F 31,19,3,4,u";
    }
    // Planar raw samples: Y 64x48, then Cb and Cr 32x24 each.
    const std::string f = dir.Path("ycc420.raw");
    TBytes raw;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) raw.push_back(uint8_t(((x / 2) * 23 + (y / 2) * 41) % 256));
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                raw.push_back(uint8_t(c == 0 ? 64 + (x * 4) % 128 : 200 - (y * 5) % 150));
    test::WriteFileBytes(f, raw);
    // The @ suffix gives each component's sampling step: luma at 1x1, and both chroma planes at
    // 2x2, which matches the 32x24 planes written above.
    return f + " -F 64,48,3,8,u@1x1:2x2:2x2";
}

TSamples ReadPnm(const std::string& file) {
    test::TNetpbmSamples n = test::ReadNetpbmSamples(file);
    return TSamples{n.width, n.height, n.channels, n.maxval, std::move(n.values)};
}

TSamples OpjDecompress(const test::TTempDir& dir, const std::string& file) {
    const std::string out = dir.Path("opj_out.pnm");
    // A stale output from an earlier call could otherwise be read back after a failed run; on
    // failure an empty TSamples is returned, and callers check values.empty().
    std::remove(out.c_str());
    if (!Shell("opj_decompress -i " + file + " -o " + out)) return TSamples{};
    return ReadPnm(out);
}

void ExpectPixelsNear(TIEBitmap& bitmap, const TSamples& expected, int tolerance) {
    ASSERT_EQ(bitmap.Width(), expected.width);
    ASSERT_EQ(bitmap.Height(), expected.height);
    int bits = 0;
    while ((1 << bits) <= expected.maxval) ++bits;
    int bad = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            const TRGB p = bitmap.GetPixelRGB(x, y);
            const int got[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                // Gray samples feed all three channels through index 0; colour samples are taken
                // channel by channel.
                const int v = expected.values[(size_t(y) * size_t(expected.width) + size_t(x)) *
                                                  size_t(expected.channels) +
                                              size_t(expected.channels == 1 ? 0 : c)];
                // One bit is a bilevel image: black and white.
                const int want = bits == 1   ? v * 255
                                 : bits >= 8 ? v >> (bits - 8)
                                             : (v << (8 - bits)) & 255;
                // Every miss is counted, but only the first five are reported, so one broken image
                // does not flood the log.
                if (std::abs(got[c] - want) > tolerance && ++bad <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c]
                                  << " instead of " << want;
            }
        }
    EXPECT_EQ(bad, 0);
}

void FillPattern(TIEBitmap& bitmap, int width, int height, bool gray) {
    bitmap.Reallocate(width, height, ie24RGB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The max guards a width or height of 1 from dividing by zero. With width 61, x = 60
            // gives 255 and x = 30 gives 127.
            const int a = (x * 255) / std::max(1, width - 1);
            const int b = (y * 255) / std::max(1, height - 1);
            bitmap.Pixels_ie24RGB(x, y) =
                gray ? MakeRGB(a, a, a)
                     : MakeRGB(uint8_t(a), uint8_t(b), uint8_t((a * b / 255 + x * 3) % 256));
        }
}

// Iterates over a's size, so b must be at least as large. The mean squared error covers all three
// channels; an MSE of 1 gives 10 * log10(65025), about 48.1 dB.
double Psnr(TIEBitmap& a, TIEBitmap& b) {
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const TRGB p = a.GetPixelRGB(x, y), q = b.GetPixelRGB(x, y);
            const int d[3] = {p.r - q.r, p.g - q.g, p.b - q.b};
            for (int v : d) sum += double(v) * v;
            n += 3;
        }
    // Identical images have no finite ratio, so 99 is returned in its place.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

} // namespace vardelo::j2ktest
