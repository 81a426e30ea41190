// The sampled decode: a load asked for a nearest-neighbour size must give, byte for byte, what
// a full load followed by the nearest-neighbour stretch gives, with the same record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imaging/proc/resample.h"
#include "tests/imaging/formats/jpeg/jpeg_test_support.h"
#include "tests/imaging/formats/jpeg/libjpeg_encode.h"

namespace vardelo {
namespace {

using namespace jpegtest;

// Noise over gradients: every chroma sample differs from its neighbours, so a pixel upsampled or
// converted any other way than the full decode does it shows.
uint32_t NextNoise(uint32_t& state) {
    // One xorshift step on the caller's state. A state of zero would stay zero forever, so the
    // seed must not be zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Builds interleaved samples, row by row and component by component. Each sample is a slope that
// differs per component, plus noise from 0 to 95, masked to a byte. For example, x=1, y=0, c=1
// gives 14 plus the noise. The two colour-space arguments are only stored in the record.
TRawImage NoisyImage(int width, int height, int components, J_COLOR_SPACE in, J_COLOR_SPACE jpeg) {
    TRawImage image{width, height, components, in, jpeg, {}};
    // A fixed seed makes every call with the same size produce the same samples. That lets the
    // full and sampled loads of one case decode identical data.
    uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                image.samples.push_back(
                    uint8_t((x * (c + 1) * 7 + y * 5 + int(NextNoise(state) % 96)) & 0xFF));
    return image;
}

// Three-channel noise sent through cjpeg. The empty result that CjpegOf returns when the tool
// fails reaches the caller unchanged.
Bytes NoisyCjpeg(int width, int height, const std::string& options, const TTempDir& dir) {
    const TRawImage image = NoisyImage(width, height, 3, JCS_RGB, JCS_YCbCr);
    TIEBitmap bitmap(width, height, ie24RGB);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.RowPointer(y);
        // Offset of row y in the interleaved samples, three bytes per pixel. It is computed in
        // size_t so the product cannot overflow int.
        const uint8_t* s = image.samples.data() + size_t(y) * size_t(width) * 3;
        for (int x = 0; x < width; ++x) {
            // Within each pixel the three samples go into the row in reverse order.
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
    }
    return CjpegOf(bitmap, options, dir);
}

// Output of one load. aborted and reason are written by the reader through pointers in the
// progress record, so they must live in this object for the whole call.
struct TLoaded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
    std::string reason;
};

// Sets the sampling request and the native flag before reading. The full loads in this file pass 0
// by 0, and the tests expect JpegSampled to stay false for them.
void LoadInto(const Bytes& jpeg, int sampleWidth, int sampleHeight, bool native, TLoaded& out) {
    out.params.NativePixelFormat = native;
    out.params.JpegSampleWidth = sampleWidth;
    out.params.JpegSampleHeight = sampleHeight;
    TMemoryStream stream(jpeg);
    TProgressRecord progress;
    progress.Aborting = &out.aborted;
    progress.Reason = &out.reason;
    // The false is the header-only switch, so the whole image is decoded into out.bitmap.
    ReadJpeg(stream, out.bitmap, out.params, progress, false, nullptr);
}

// The full decode's image stretched to the requested size.
void Stretched(TLoaded& full, int sampleWidth, int sampleHeight, TIEBitmap& out) {
    // A failed ASSERT here returns only from this helper. The caller then goes on with an empty
    // bitmap, and that fails the size checks in ExpectSamePixels.
    int64_t w = 0, h = 0;
    ASSERT_TRUE(IEResolveResampleSize(full.bitmap.Width(), full.bitmap.Height(), sampleWidth,
                                      sampleHeight, w, h));
    out.Reallocate(int(w), int(h), full.bitmap.PixelFormat());
    // The resample uses the rfNone filter, which is the stretch the sampled decode is compared
    // against.
    IEResampleBitmap(full.bitmap, out, rfNone, nullptr, nullptr);
}

void ExpectSamePixels(TIEBitmap& a, TIEBitmap& b, const std::string& what) {
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << what;
    // Only the pixel bytes of each row are compared, so any padding after them is ignored. For
    // example, a width of 24 in ie24RGB compares 72 bytes per row.
    const size_t used = size_t(a.Width()) * size_t(a.BitsPerPixel() / 8);
    for (int y = 0; y < a.Height(); ++y)
        ASSERT_EQ(std::memcmp(a.RowPointer(y), b.RowPointer(y), used), 0) << what << " row " << y;
}

// Width, Height and the Jpeg fields of a sampled load must match the full load. JpegSampled itself
// is left out because it is meant to differ.
void ExpectSameRecord(const TIOParamsVals& a, const TIOParamsVals& b, const std::string& what) {
    EXPECT_EQ(a.Width, b.Width) << what;
    EXPECT_EQ(a.Height, b.Height) << what;
    EXPECT_EQ(a.JpegFullWidth, b.JpegFullWidth) << what;
    EXPECT_EQ(a.JpegFullHeight, b.JpegFullHeight) << what;
    EXPECT_EQ(a.JpegScaleUsed, b.JpegScaleUsed) << what;
    EXPECT_EQ(a.JpegColorSpace, b.JpegColorSpace) << what;
    EXPECT_EQ(a.JpegProgressive, b.JpegProgressive) << what;
    EXPECT_EQ(a.SamplesPerPixel, b.SamplesPerPixel) << what;
    EXPECT_EQ(a.BitsPerSample, b.BitsPerSample) << what;
    EXPECT_EQ(a.DpiX(), b.DpiX()) << what;
    EXPECT_EQ(a.DpiY(), b.DpiY()) << what;
    EXPECT_EQ(a.JpegWarningCount, b.JpegWarningCount) << what;
    EXPECT_EQ(a.JpegWarningCode, b.JpegWarningCode) << what;
    EXPECT_EQ(a.JpegMarkers.MarkerCount(), b.JpegMarkers.MarkerCount()) << what;
}

struct TSampleCase {
    const char* name;
    int width, height;
    const char* cjpeg;          // cjpeg options; null: a CMYK or YCCK file made with libjpeg
    J_COLOR_SPACE fourChannels; // for those: the file's colour space
    // In these cases -1 asks for a side derived from the other, and 0 keeps that side's full size.
    int sampleWidth, sampleHeight;
    bool native; // gray and CMYK in their own pixel formats
};

// The sizes 97 by 61 and 301 by 203 are not multiples of any MCU, so partial edge blocks are
// decoded. The sample options cover each chroma layout, plus progressive, arithmetic, restart,
// fast-DCT and four-channel files.
const TSampleCase kCases[] = {
    {"444", 97, 61, "-sample 1x1", JCS_UNKNOWN, 24, -1, false},
    {"422", 97, 61, "-sample 2x1", JCS_UNKNOWN, 24, -1, false},
    {"420", 97, 61, "-sample 2x2", JCS_UNKNOWN, 24, -1, false},
    {"440", 97, 61, "-sample 1x2", JCS_UNKNOWN, 24, -1, false},
    {"411", 97, 61, "-sample 4x1", JCS_UNKNOWN, 24, -1, false},
    {"chroma a quarter across, half down", 97, 61, "-sample 4x2", JCS_UNKNOWN, 24, -1, false},
    {"chroma a quarter down", 97, 61, "-sample 1x4", JCS_UNKNOWN, 30, 13, false},
    {"420 non-integer ratio", 301, 203, "-sample 2x2", JCS_UNKNOWN, 100, 77, false},
    {"420 width kept", 301, 203, "-sample 2x2", JCS_UNKNOWN, 0, 50, false},
    {"420 height derived", 301, 203, "-sample 2x2", JCS_UNKNOWN, -1, 29, false},
    {"420 one pixel", 97, 61, "-sample 2x2", JCS_UNKNOWN, 1, 1, false},
    {"440 every other row", 64, 64, "-sample 1x2", JCS_UNKNOWN, 64, 32, false},
    {"gray", 97, 61, "-grayscale", JCS_UNKNOWN, 24, -1, false},
    {"gray native", 97, 61, "-grayscale", JCS_UNKNOWN, 31, 17, true},
    {"progressive 420", 301, 203, "-progressive -sample 2x2", JCS_UNKNOWN, 100, 77, false},
    {"arithmetic 420", 301, 203, "-arithmetic -sample 2x2", JCS_UNKNOWN, 100, 77, false},
    {"restart markers 420", 301, 203, "-restart 1 -sample 2x2", JCS_UNKNOWN, 100, 77, false},
    {"restart blocks 422", 97, 61, "-restart 3B -sample 2x1", JCS_UNKNOWN, 24, -1, false},
    {"fast dct", 97, 61, "-dct fast -sample 2x2", JCS_UNKNOWN, 24, -1, false},
    {"cmyk", 97, 61, nullptr, JCS_CMYK, 24, -1, false},
    {"ycck", 97, 61, nullptr, JCS_YCCK, 30, 20, false},
    {"cmyk native", 97, 61, nullptr, JCS_CMYK, 24, -1, true},
};

// When there are no cjpeg options, four-component noise is encoded at quality 90, with the file's
// colour space taken from fourChannels.
Bytes MakeCase(const TSampleCase& c, const TTempDir& dir) {
    if (c.cjpeg) return NoisyCjpeg(c.width, c.height, c.cjpeg, dir);
    return EncodeRaw(NoisyImage(c.width, c.height, 4, JCS_CMYK, c.fourChannels), 90);
}

TEST(JpegSampled, EqualsTheFullDecodeStretched) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    for (const TSampleCase& c : kCases) {
        const Bytes jpeg = MakeCase(c, dir);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        TLoaded full, sampled;
        // The full load comes first and the sampled load second, on the same bytes with the same
        // native flag. The stretch of the first is then the expected result for the second.
        LoadInto(jpeg, 0, 0, c.native, full);
        ASSERT_FALSE(full.aborted) << c.name;
        LoadInto(jpeg, c.sampleWidth, c.sampleHeight, c.native, sampled);
        ASSERT_FALSE(sampled.aborted) << c.name;
        EXPECT_TRUE(sampled.params.JpegSampled) << c.name;
        EXPECT_FALSE(full.params.JpegSampled) << c.name;
        TIEBitmap expected;
        Stretched(full, c.sampleWidth, c.sampleHeight, expected);
        ExpectSamePixels(sampled.bitmap, expected, c.name);
        // The sampled record is checked against the full record, so it must still describe the
        // file at full size.
        ExpectSameRecord(sampled.params, full.params, c.name);
    }
}

// For each of these requests the sampled path must refuse: JpegSampled stays false and no stretch
// is applied. A request for 200 pixels still yields a 97-wide bitmap.
TEST(JpegSampled, SizesItCannotServeDecodeEveryPixel) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = NoisyCjpeg(97, 61, "-sample 2x2", dir);
    struct Case {
        int width, height;
        bool orient, scale;
    } cases[] = {
        {200, -1, false, false}, // larger: nothing to leave out
        {50, 100, false, false}, // one side larger
        {97, 61, false, false},  // its own size
        {0, -1, false, false},   // its own size, derived
        {-1, -1, false, false},  // no resample at all
        {24, -1, true, false},   // a turn after the decode
        {24, -1, false, true},   // a DCT-scaled decode
    };
    for (const Case& c : cases) {
        TLoaded loaded;
        loaded.params.JpegAdjustOrientation = c.orient;
        // A JpegScale of 2 halves the decode, and 97 rounded up after halving gives the 49
        // expected below.
        if (c.scale) loaded.params.JpegScale = 2;
        LoadInto(jpeg, c.width, c.height, false, loaded);
        ASSERT_FALSE(loaded.aborted);
        EXPECT_FALSE(loaded.params.JpegSampled) << c.width << "x" << c.height;
        EXPECT_EQ(loaded.bitmap.Width(), c.scale ? 49 : 97) << c.width << "x" << c.height;
    }
}

// Cut or damaged data ends the same way in both decodes: the same flag, reason and warnings,
// and where the load succeeds, the same pixels.
TEST(JpegSampled, DamagedDataEndsAsInTheFullDecode) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    // The three encodings are 4:2:0, 4:2:2 with a restart after each MCU row, and progressive, so
    // damage hits different entropy paths.
    for (const char* options : {"-sample 2x2", "-restart 1 -sample 2x1", "-progressive"}) {
        const Bytes jpeg = NoisyCjpeg(97, 61, options, dir);
        std::vector<Bytes> damaged;
        // Cuts at a third, at half, and 40 bytes before the end.
        for (const size_t keep : {jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 40})
            damaged.emplace_back(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(keep));
        for (const size_t at : {jpeg.size() / 2, jpeg.size() * 3 / 4}) {
            Bytes bad = jpeg;
            // XORs 16 bytes but stops short of the last two, so the end-of-image marker cjpeg
            // writes stays intact.
            for (size_t i = at; i < at + 16 && i + 2 < bad.size(); ++i) bad[i] ^= 0x5A;
            damaged.push_back(bad);
        }
        Bytes markerInside = jpeg;
        // Writes the SOF0 marker code into the middle of the entropy-coded data.
        markerInside[jpeg.size() / 2] = 0xFF;
        markerInside[jpeg.size() / 2 + 1] = 0xC0; // a frame header where data belongs
        damaged.push_back(markerInside);
        for (size_t k = 0; k < damaged.size(); ++k) {
            const std::string what = std::string(options) + " case " + std::to_string(k);
            TLoaded full, sampled;
            LoadInto(damaged[k], 0, 0, false, full);
            LoadInto(damaged[k], 24, -1, false, sampled);
            // Both decodes must stop in the same way, with the same abort flag, the same reason
            // text and the same number of warnings.
            EXPECT_EQ(sampled.aborted, full.aborted) << what;
            EXPECT_EQ(sampled.reason, full.reason) << what;
            EXPECT_EQ(sampled.params.JpegWarningCount, full.params.JpegWarningCount) << what;
            // Pixels are compared only when both loads finished. A mismatch in the abort flag has
            // already failed above.
            if (full.aborted || sampled.aborted) continue;
            TIEBitmap expected;
            Stretched(full, 24, -1, expected);
            ExpectSamePixels(sampled.bitmap, expected, what);
        }
    }
}

} // namespace
} // namespace vardelo
