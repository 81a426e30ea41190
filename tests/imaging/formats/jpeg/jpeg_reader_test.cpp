/*
 * Tests the JPEG reader through Load, ReadJpegStream and ReadJpeg. The checks cover finding the
 * start of image, decoding files from cjpeg and ImageMagick exactly or nearly as djpeg and
 * ImageMagick do, and colour spaces including CMYK and YCCK. They also cover density, DCT scaling,
 * header-only reads, the collection of markers, ICC, IPTC, XMP and EXIF, and input that is
 * truncated, failing, damaged, endless or oversized. Tests that need external tools skip through
 * REQUIRE_TOOL, while the rest build their input with FlatImage and EncodeRaw. An abort before
 * decoding leaves the caller's bitmap as it was, while an abort during decoding keeps the rows
 * already produced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include <jerror.h>

#include "imaging/core/errors.h"
#include "tests/imaging/formats/jpeg/jpeg_test_support.h"
#include "tests/imaging/formats/jpeg/libjpeg_encode.h"

namespace vardelo {
namespace {

using namespace jpegtest;

// A pattern image encoded by cjpeg.
Bytes PatternJpeg(int width, int height, const std::string& options, const TTempDir& dir) {
    TIEBitmap source;
    FillPattern(source, width, height);
    return CjpegOf(source, options, dir);
}

// Rows of an ie24RGB bitmap as one block, for comparing whole images or their first rows.
Bytes RowsOf(TIEBitmap& bitmap, int rows) {
    Bytes out;
    // Three bytes per pixel, so the bitmap is assumed to be ie24RGB; copying only width*3 bytes of
    // each row leaves any row padding out of the comparison.
    const size_t n = size_t(bitmap.Width()) * 3;
    // The row count is capped by the height, so asking for more rows than exist just returns all
    // of them.
    for (int y = 0; y < rows && y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.RowPointer(y);
        out.insert(out.end(), row, row + n);
    }
    return out;
}

// A stream that fails once more than `limit` bytes have been read.
class TFailingStream final : public TStream {
public:
    TFailingStream(Bytes data, size_t limit) : inner_(std::move(data)), limit_(limit) {}
    size_t Read(void* buffer, size_t count) override {
        // A read throws only if it would cross the limit and the position is already at least half
        // of it. With the limit at 131072, a large read from position 0 still succeeds, but a
        // later read from 70000 that would pass 131072 throws. This lets decoding start before the
        // failure.
        if (size_t(inner_.Position()) + count > limit_ && size_t(inner_.Position()) >= limit_ / 2)
            throw EStreamError("Stream read error: device failed");
        return inner_.Read(buffer, count);
    }
    size_t Write(const void* buffer, size_t count) override { return inner_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return inner_.Seek(offset, origin);
    }
    int64_t Size() override { return inner_.Size(); }

private:
    TMemoryStream inner_;
    size_t limit_;
};

TEST(JpegReader, FindsTheStartOfImageWithinTheFirstHundredBytes) {
    const Bytes soi = {0xFF, 0xD8, 0xFF, 0xE0};
    struct Case {
        size_t garbage;
        int64_t expected;
    };
    // FindJpegStart looks at most 100 bytes in: with 99 bytes of garbage the marker is found at
    // 99, and with 100 it returns -1.
    for (const Case c : {Case{0, 0}, Case{20, 20}, Case{99, 99}, Case{100, -1}}) {
        TMemoryStream stream(Concat(Bytes(c.garbage, 0x55), soi));
        EXPECT_EQ(FindJpegStart(stream), c.expected) << c.garbage << " bytes of garbage";
        // Both the search and IsJpeg must put the stream back at position 0 so that the real read
        // starts from the beginning.
        EXPECT_EQ(stream.Position(), 0);
        EXPECT_EQ(IsJpeg(stream), c.expected >= 0);
    }
}

TEST(JpegReader, ReadsAfterTwentyBytesOfGarbageButNotAfterAHundred) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(64, 48, "", dir);
    for (const size_t garbage : {size_t(20), size_t(100)}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TRun run = Load(Concat(Bytes(garbage, 0x11), jpeg), bitmap, params);
        // Load skips leading garbage the same way, so 100 bytes of garbage aborts and leaves the
        // bitmap empty with width 0.
        EXPECT_EQ(run.aborted, garbage == 100) << garbage;
        EXPECT_EQ(bitmap.Width(), garbage == 100 ? 0 : 64) << garbage;
    }
}

TEST(JpegReader, EmptyStreamOrNoStartOfImageAbortsAndKeepsThePreviousImage) {
    // The inputs are empty, text, and a bare start-of-image followed by a lone FF; each one aborts
    // before any decoding, so the 7x5 bitmap survives.
    for (const Bytes& data : {Bytes{}, Text("not a jpeg at all"), Bytes{0xFF, 0xD8, 0xFF}}) {
        TIEBitmap bitmap(7, 5, ie24RGB);
        TIOParamsVals params;
        EXPECT_TRUE(Load(data, bitmap, params).aborted) << data.size() << " bytes";
        EXPECT_EQ(bitmap.Width(), 7);
        EXPECT_EQ(bitmap.Height(), 5);
    }
}

// Files of every common structure decode exactly as djpeg decodes them.
TEST(JpegReader, DecodesToolMadeFilesAsDjpegDoes) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    struct Case {
        const char* name;
        const char* options;
        int colorSpace, samples;
        bool progressive;
    };
    // The JpegColorSpace values these tests expect are 0 for -rgb, 1 for gray, 2 for ordinary
    // files, and 3 and 4 for the CMYK and YCCK files further down.
    const Case cases[] = {
        {"baseline 4:2:0", "-quality 85", 2, 3, false},
        {"4:4:4", "-sample 1x1 -quality 92", 2, 3, false},
        {"progressive", "-progressive", 2, 3, true},
        {"restart markers", "-restart 2", 2, 3, false},
        {"optimised huffman", "-optimize", 2, 3, false},
        {"rgb colour space", "-rgb", 0, 3, false},
        {"gray", "-grayscale", 1, 1, false},
        {"odd size", "-sample 2x1", 2, 3, false},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        const Bytes jpeg =
            PatternJpeg(c.name == std::string("odd size") ? 37 : 96, 61, c.options, dir);
        ASSERT_FALSE(jpeg.empty()) << c.name;
        TIEBitmap bitmap;
        TIOParamsVals params;
        EXPECT_FALSE(Load(jpeg, bitmap, params).aborted) << c.name;
        EXPECT_EQ(bitmap.PixelFormat(), ie24RGB) << c.name;
        EXPECT_EQ(params.JpegColorSpace, c.colorSpace) << c.name;
        EXPECT_EQ(params.SamplesPerPixel, c.samples) << c.name;
        EXPECT_EQ(params.BitsPerSample, 8) << c.name;
        EXPECT_EQ(params.JpegProgressive, c.progressive) << c.name;
        EXPECT_EQ(params.Width, bitmap.Width()) << c.name;
        // JpegFullHeight is the stored height, which these unscaled loads also deliver.
        EXPECT_EQ(params.JpegFullHeight, 61) << c.name;
        TPnm reference;
        ASSERT_TRUE(DjpegOf(jpeg, dir, reference)) << c.name;
        // A maximum difference of zero means the pixels are identical to djpeg's output.
        EXPECT_EQ(MaxDifference(bitmap, reference), 0) << c.name;
    }
}

TEST(JpegReader, GrayFileGivesEqualChannelsOrNativeGray) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(40, 30, "-grayscale", dir);
    TIEBitmap rgb, gray;
    TIOParamsVals params, native;
    // NativePixelFormat keeps a gray file as ie8g, while the default expands it to ie24RGB with
    // three equal channels, as the loop checks pixel by pixel.
    native.NativePixelFormat = true;
    ASSERT_FALSE(Load(jpeg, rgb, params).aborted);
    ASSERT_FALSE(Load(jpeg, gray, native).aborted);
    ASSERT_EQ(rgb.PixelFormat(), ie24RGB);
    ASSERT_EQ(gray.PixelFormat(), ie8g);
    EXPECT_EQ(native.JpegColorSpace, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB p = rgb.Pixels_ie24RGB(x, y);
            ASSERT_TRUE(p.r == p.g && p.g == p.b);
            ASSERT_EQ(p.r, gray.Pixels_ie8(x, y));
        }
}

// An Adobe CMYK file from ImageMagick (stored as YCCK): the complemented samples become
// red = C' x K' / 255 and so on, which matches ImageMagick's own conversion within rounding.
TEST(JpegReader, AdobeYcckFileFromImageMagickBecomesRgb) {
    REQUIRE_TOOL("convert");
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 48, 32);
    WriteFileBytes(dir / "in.ppm", PpmOf(source));
    // ImageMagick writes the Adobe CMYK file, and its own conversion of that file back to sRGB is
    // the reference, within a difference of 2.
    ASSERT_EQ(
        Shell("convert " + dir / "in.ppm" + " -colorspace CMYK -quality 95 " + dir / "cmyk.jpg"),
        0);
    ASSERT_EQ(Shell("convert " + dir / "cmyk.jpg" + " -colorspace sRGB " + dir / "back.ppm"), 0);
    const Bytes jpeg = ReadFileBytes(dir / "cmyk.jpg");
    TIEBitmap bitmap, native;
    TIOParamsVals params, nativeParams;
    nativeParams.NativePixelFormat = true;
    ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
    ASSERT_FALSE(Load(jpeg, native, nativeParams).aborted);
    EXPECT_EQ(params.JpegColorSpace, 4);
    EXPECT_EQ(params.SamplesPerPixel, 4);
    EXPECT_EQ(native.PixelFormat(), ieCMYK);
    TPnm reference;
    ASSERT_TRUE(ParsePnm(ReadFileBytes(dir / "back.ppm"), reference));
    EXPECT_LE(MaxDifference(bitmap, reference), 2);
    // The RGB view of the native ieCMYK bitmap must equal the default load exactly, so both paths
    // apply the same conversion.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(native.GetPixelRGB(x, y), bitmap.Pixels_ie24RGB(x, y)) << x << "," << y;
}

TEST(JpegReader, CmykAndYcckSamplesFollowTheComplementedRule) {
    struct Case {
        J_COLOR_SPACE space;
        int colorSpace;
    };
    // The same flat CMYK samples are stored once as CMYK and once converted to YCCK, and both must
    // decode to the same grey.
    for (const Case c : {Case{JCS_CMYK, 3}, Case{JCS_YCCK, 4}}) {
        const Bytes jpeg =
            EncodeRaw(FlatImage(16, 16, {255, 255, 255, 128}, JCS_CMYK, c.space), 100);
        TIEBitmap bitmap;
        TIOParamsVals params;
        ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
        EXPECT_EQ(params.JpegColorSpace, c.colorSpace);
        const TRGB p = bitmap.Pixels_ie24RGB(5, 5);
        EXPECT_NEAR(p.r, 128, 1) << c.colorSpace;
        EXPECT_NEAR(p.g, 128, 1) << c.colorSpace;
        EXPECT_NEAR(p.b, 128, 1) << c.colorSpace;
    }
}

TEST(JpegReader, InvertCmykComplementsTheSamplesFirst) {
    const Bytes jpeg = EncodeRaw(FlatImage(8, 8, {0, 0, 0, 127}, JCS_CMYK, JCS_CMYK), 100);
    TMemoryStream stream(jpeg);
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    // Only the third flag differs from the row-limit call further down; the test name ties it to
    // complementing. The stored (0, 0, 0, 127) becomes (255, 255, 255, 128), which again gives
    // 128.
    ReadJpegStream(stream, nullptr, bitmap, -1, true, true, true, true, false, false, progress,
                   params);
    ASSERT_FALSE(aborting);
    EXPECT_NEAR(bitmap.Pixels_ie24RGB(3, 3).r, 128, 1);
}

// Rewrites the density fields of the JFIF header cjpeg wrote.
Bytes WithDensity(Bytes jpeg, uint8_t unit, uint16_t x, uint16_t y) {
    // In the JFIF header the identifier starts at offset 6, after the SOI, the marker and the
    // length; the density unit is at 13, and X and Y density are big-endian at 14-15 and 16-17.
    EXPECT_EQ(std::memcmp(jpeg.data() + 6, "JFIF", 5), 0);
    jpeg[13] = unit;
    jpeg[14] = uint8_t(x >> 8);
    jpeg[15] = uint8_t(x);
    jpeg[16] = uint8_t(y >> 8);
    jpeg[17] = uint8_t(y);
    return jpeg;
}

TEST(JpegReader, DensityBecomesDotsPerInch) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(16, 16, "", dir);
    struct Case {
        uint8_t unit;
        uint16_t x, y;
        int dpiX, dpiY;
    };
    // Unit 1 is dots per inch and is taken as stored. Unit 2 is per centimetre, scaled by 2.54 and
    // truncated: 118 gives 299.72, which becomes 299, and 40 gives 101.6, which becomes 101. Unit
    // 3 leaves the preset 123, and unit 0 with 1:1 reports the stored 1 and 1.
    const Case cases[] = {
        {0, 1, 1, 1, 1},
        {1, 72, 96, 72, 96},
        {2, 118, 40, 299, 101},
        {3, 50, 50, 123, 123},
    };
    for (const Case& c : cases) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        // Presetting 123 shows which units overwrite the record's resolution and which leave it
        // alone.
        params.SetDpiX(123);
        params.SetDpiY(123);
        ASSERT_FALSE(Load(WithDensity(jpeg, c.unit, c.x, c.y), bitmap, params).aborted);
        EXPECT_EQ(params.DpiX(), c.dpiX) << int(c.unit);
        EXPECT_EQ(params.DpiY(), c.dpiY) << int(c.unit);
    }
}

TEST(JpegReader, ScaleCodesAndAutomaticScaleChooseTheDenominator) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(400, 300, "", dir);
    struct Case {
        int scale, wantW, wantH;
        int denom, width, height;
    };
    // Scale codes 1 to 4 pick denominators 1, 2, 4 and 8, with sizes rounded up, so 300/8 gives
    // 38. Scale 0 picks the largest denominator whose output still covers the requested size:
    // 80x60 gets 1/4, giving 100x75, because 1/8 would give 50x38. A zero requested dimension, or
    // one larger than the image, keeps 1/1.
    const Case cases[] = {
        {1, 0, 0, 1, 400, 300},     {2, 0, 0, 2, 200, 150},  {3, 0, 0, 4, 100, 75},
        {4, 0, 0, 8, 50, 38},       {0, 80, 60, 4, 100, 75}, {0, 40, 30, 8, 50, 38},
        {0, 400, 300, 1, 400, 300}, {0, 0, 60, 1, 400, 300}, {0, 401, 10, 1, 400, 300},
    };
    for (const Case& c : cases) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.JpegScale = c.scale;
        params.Width = c.wantW;
        params.Height = c.wantH;
        ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
        EXPECT_EQ(params.JpegScaleUsed, c.denom) << c.scale << " " << c.wantW;
        EXPECT_EQ(bitmap.Width(), c.width) << c.scale << " " << c.wantW;
        EXPECT_EQ(bitmap.Height(), c.height) << c.scale << " " << c.wantW;
        EXPECT_EQ(params.Width, c.width);
        EXPECT_EQ(params.JpegFullWidth, 400);
        TPnm reference;
        // djpeg decodes at the same denominator, so the scaled pixels must match exactly.
        ASSERT_TRUE(DjpegOf(jpeg, dir, reference, "-scale 1/" + std::to_string(c.denom)));
        EXPECT_EQ(MaxDifference(bitmap, reference), 0) << c.scale << " " << c.wantW;
    }
}

TEST(JpegReader, HeaderOnlyFillsTheRecordAndLeavesTheBitmap) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = InsertSegment(PatternJpeg(64, 40, "-progressive", dir), 0xFE, Text("hello"));
    TIEBitmap bitmap(3, 3, ie8g);
    TIOParamsVals params;
    params.JpegScale = 2;
    // The fourth Load argument asks for the header only, so the 3x3 ie8g bitmap is untouched.
    // Width and Height report the full 64x40 even though JpegScaleUsed records the requested 2.
    ASSERT_FALSE(Load(jpeg, bitmap, params, true).aborted);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.PixelFormat(), ie8g);
    EXPECT_EQ(params.Width, 64);
    EXPECT_EQ(params.Height, 40);
    EXPECT_EQ(params.JpegFullWidth, 64);
    EXPECT_EQ(params.JpegScaleUsed, 2);
    EXPECT_TRUE(params.JpegProgressive);
    // Markers are collected even in a header-only read, and the JFIF header is not among them.
    ASSERT_EQ(params.JpegMarkers.MarkerCount(), 1);
    EXPECT_EQ(params.JpegMarkers.MarkerCode(0), 0xFE);
}

TEST(JpegReader, ReadThumbnailWithoutExifThumbnailLoadsTheFullImage) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(50, 20, "", dir);
    TIEBitmap plain, viaThumbnail;
    TIOParamsVals plainParams, params;
    params.SetReadThumbnail(true);
    // Width 7 would have triggered automatic scaling; the final Width of 50 and the rows identical
    // to a plain load show it was not applied when no EXIF thumbnail was found.
    params.Width = 7; // restored before the full read, so automatic scaling would see it
    ASSERT_FALSE(Load(jpeg, plain, plainParams).aborted);
    ASSERT_FALSE(Load(jpeg, viaThumbnail, params).aborted);
    EXPECT_TRUE(params.ReadThumbnail());
    EXPECT_EQ(params.Width, 50);
    EXPECT_EQ(RowsOf(viaThumbnail, 20), RowsOf(plain, 20));
}

TEST(JpegReader, KeepsEveryAppAndComMarkerButTheFirstApp0) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    Bytes jpeg = PatternJpeg(16, 16, "", dir); // starts with the JFIF APP0
    // Segments are inserted after SOI one by one, so the last inserted comes first.
    jpeg = InsertSegment(jpeg, 0xFE, Text("a comment"));
    jpeg = InsertSegment(jpeg, 0xEF, Text("app15"));
    jpeg = InsertSegment(jpeg, 0xE0, Text("JFXX\0second app0"));
    jpeg = InsertSegment(jpeg, 0xE3, Text("app3"));
    // File order now: APP3, APP0 (JFXX), APP15, COM, APP0 (JFIF).
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
    const TIEMarkerList& m = params.JpegMarkers;
    // Of the two APP0 segments, the one dropped is the first in file order, here the JFXX one,
    // whatever its content; every other APP and COM segment is kept in file order.
    ASSERT_EQ(m.MarkerCount(), 4);
    EXPECT_EQ(m.MarkerCode(0), 0xE3);
    EXPECT_EQ(m.MarkerCode(1), 0xEF);
    EXPECT_EQ(m.MarkerCode(2), 0xFE);
    EXPECT_EQ(m.MarkerCode(3), 0xE0); // the JFIF header came second and is kept
    EXPECT_TRUE(m.MarkerStartsWith(3, "JFIF"));
    EXPECT_EQ(std::string(m.MarkerData(2), m.MarkerData(2) + m.MarkerLength(2)), "a comment");
}

TEST(JpegReader, SecondApp0IsKeptAfterTheJfifHeader) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    Bytes jpeg = PatternJpeg(16, 16, "", dir);
    // Put a JFXX extension right after the JFIF header (18 bytes from offset 2).
    const Bytes jfxx = {0xFF, 0xE0, 0x00, 0x08, 'J', 'F', 'X', 'X', 0x00, 0x13};
    // Offset 20 is the 2-byte SOI plus the 18-byte JFIF segment, so the JFXX segment sits right
    // after it. Its length of 8 covers the length field, "JFXX\0" and one more byte.
    jpeg.insert(jpeg.begin() + 20, jfxx.begin(), jfxx.end());
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
    ASSERT_EQ(params.JpegMarkers.MarkerCount(), 1);
    // The JFIF header is dropped as the first APP0, and the JFXX segment that follows is the only
    // marker kept.
    EXPECT_TRUE(params.JpegMarkers.MarkerStartsWith(0, "JFXX"));
}

Bytes IccChunk(int sequence, int count, const Bytes& data) {
    // An ICC chunk payload is the 12-byte "ICC_PROFILE\0" identifier, then a one-based sequence
    // number, then the total chunk count, then that chunk's share of the profile.
    Bytes payload = Text(std::string("ICC_PROFILE\0", 12));
    payload.push_back(uint8_t(sequence));
    payload.push_back(uint8_t(count));
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

TEST(JpegReader, IccChunksStoredOutOfOrderAreAssembledInSequence) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes base = PatternJpeg(16, 16, "", dir);
    // Each part fits in one segment; the profile is rebuilt by sequence number, not by the order
    // the chunks appear in the file.
    const Bytes part1(60000, 0x11), part2(60000, 0x22), part3(777, 0x33);
    // After insertion the file order is 2, 3, 1.
    Bytes jpeg = InsertSegment(base, 0xE2, IccChunk(1, 3, part1));
    jpeg = InsertSegment(jpeg, 0xE2, IccChunk(3, 3, part3));
    jpeg = InsertSegment(jpeg, 0xE2, IccChunk(2, 3, part2));
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(jpeg, bitmap, params).aborted);
    ASSERT_TRUE(params.InputICC);
    EXPECT_EQ(params.InputICC->Raw, Concat(Concat(part1, part2), part3));
    EXPECT_EQ(params.JpegMarkers.MarkerCount(), 3); // the chunks also travel as markers

    // A chunk missing from the sequence: no profile.
    TIOParamsVals gap;
    TIEBitmap other;
    Bytes broken = InsertSegment(base, 0xE2, IccChunk(1, 3, part1));
    broken = InsertSegment(broken, 0xE2, IccChunk(3, 3, part3));
    ASSERT_FALSE(Load(broken, other, gap).aborted);
    // With chunk 2 of 3 missing the profile is left out or empty, but the image itself still
    // loads.
    EXPECT_TRUE(!gap.InputICC || gap.InputICC->Raw.empty());
}

TEST(JpegReader, IccProfileWrittenByExiftoolIsRead) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("exiftool");
    TTempDir dir;
    WriteFileBytes(dir / "base.jpg", PatternJpeg(16, 16, "", dir));
    // A profile large enough for three chunks: a header exiftool accepts, then filler.
    Bytes icc(150000, 0);
    for (size_t i = 128; i < icc.size(); ++i) icc[i] = uint8_t(i * 7);
    const uint32_t size = uint32_t(icc.size());
    // The ICC header holds the profile size big-endian in bytes 0-3, the class and colour fields
    // from byte 12, and the "acsp" signature at byte 36.
    for (int i = 0; i < 4; ++i) icc[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    std::memcpy(icc.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(icc.data() + 36, "acsp", 4);
    WriteFileBytes(dir / "p.icc", icc);
    ASSERT_EQ(Shell("exiftool -q -q -overwrite_original \"-ICC_Profile<=" + dir / "p.icc" + "\" " +
                    dir / "base.jpg"),
              0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(ReadFileBytes(dir / "base.jpg"), bitmap, params).aborted);
    ASSERT_TRUE(params.InputICC);
    EXPECT_EQ(params.InputICC->Raw, icc);
}

TEST(JpegReader, IptcAndXmpWrittenByExiftoolAreParsed) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("exiftool");
    TTempDir dir;
    WriteFileBytes(dir / "m.jpg", PatternJpeg(16, 16, "", dir));
    ASSERT_EQ(Shell("exiftool -q -q -overwrite_original -IPTC:Keywords=alpha -IPTC:Keywords=beta "
                    "\"-IPTC:Caption-Abstract=A caption\" \"-XMP-dc:Title=Vardelo title\" " +
                    dir / "m.jpg"),
              0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(ReadFileBytes(dir / "m.jpg"), bitmap, params).aborted);
    const TIEIPTCInfoList& iptc = params.IptcInfo;
    EXPECT_FALSE(iptc.UserChanged);
    // IPTC dataset 2:25 holds keywords and 2:120 the caption; the third argument to IndexOf starts
    // the search after k, which finds the second keyword.
    const int k = iptc.IndexOf(2, 25);
    ASSERT_GE(k, 0);
    EXPECT_EQ(iptc.StringOf(k), "alpha");
    ASSERT_GE(iptc.IndexOf(2, 25, k + 1), 0);
    EXPECT_EQ(iptc.StringOf(iptc.IndexOf(2, 25, k + 1)), "beta");
    ASSERT_GE(iptc.IndexOf(2, 120), 0);
    EXPECT_EQ(iptc.StringOf(iptc.IndexOf(2, 120)), "A caption");
    EXPECT_NE(params.XmpPacket.find("Vardelo title"), std::string::npos);
    // rfind with position 0 checks that the stored packet begins with its xpacket header, so
    // nothing placed before the packet in the APP1 segment is kept.
    EXPECT_EQ(params.XmpPacket.rfind("<?xpacket", 0), 0u);
}

TEST(JpegReader, ExifMarkerIsParsedAndStillTravels) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("exiftool");
    TTempDir dir;
    WriteFileBytes(dir / "e.jpg", PatternJpeg(16, 16, "", dir));
    ASSERT_EQ(Shell("exiftool -q -q -overwrite_original -EXIF:Make=Vardelo -EXIF:Orientation#=6 " +
                    dir / "e.jpg"),
              0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.JpegAdjustOrientation = true;
    ASSERT_FALSE(Load(ReadFileBytes(dir / "e.jpg"), bitmap, params).aborted);
    EXPECT_TRUE(params.ExifPresent);
    EXPECT_EQ(params.ExifMake, "Vardelo");
    EXPECT_EQ(params.ExifOrientation(), 6);
    EXPECT_GE(params.JpegMarkers.IndexOfMarker(0xE1, "Exif"), 0);
    // The picture is square, so this width check holds whether or not orientation 6 turned it.
    EXPECT_EQ(bitmap.Width(), 16);
}

TEST(JpegReader, TruncatedScanLoadsWithWarnings) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(128, 128, "-quality 95", dir);
    TIEBitmap full;
    TIOParamsVals fullParams;
    ASSERT_FALSE(Load(jpeg, full, fullParams).aborted);
    EXPECT_EQ(fullParams.JpegWarningCount, 0);

    // Cutting the file in half ends the data mid-scan. The source supplies an end-of-image marker,
    // and libjpeg warns and fills the remaining rows, so the load completes at full height.
    const Bytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_FALSE(Load(cut, bitmap, params).aborted);
    EXPECT_GT(params.JpegWarningCount, 0);
    EXPECT_EQ(params.JpegWarningCode, JWRN_HIT_MARKER);
    EXPECT_EQ(bitmap.Height(), 128);
    EXPECT_EQ(RowsOf(bitmap, 16), RowsOf(full, 16));
}

TEST(JpegReader, StreamFailureMidImageAbortsAndKeepsTheRowsSoFar) {
    // Noise makes the file large enough for several reads of the source.
    TIEBitmap source(600, 400, ie24RGB);
    // The noise comes from a linear congruential generator with a fixed seed. At quality 98 it
    // compresses poorly, which pushes the file past 3*65536 bytes.
    uint32_t seed = 12345;
    for (int y = 0; y < 400; ++y) {
        uint8_t* row = source.RowPointer(y);
        for (int i = 0; i < 600 * 3; ++i)
            row[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    TIOParamsVals writeParams;
    writeParams.JpegQuality = 98;
    const Bytes jpeg = Save(source, writeParams);
    ASSERT_GT(jpeg.size(), 3 * 65536u);

    TIEBitmap full;
    TIOParamsVals fullParams;
    ASSERT_FALSE(Load(jpeg, full, fullParams).aborted);

    // The read that crosses 131072 bytes throws once decoding has begun. By then the bitmap is
    // already 600x400, its first rows match a full decode, and the markers are all collected.
    TFailingStream stream(jpeg, 2 * 65536);
    TIEBitmap bitmap(5, 5, ie24RGB);
    TIOParamsVals params;
    EXPECT_TRUE(Load(stream, bitmap, params).aborted);
    EXPECT_EQ(bitmap.Width(), 600);
    EXPECT_EQ(bitmap.Height(), 400);
    EXPECT_EQ(RowsOf(bitmap, 8), RowsOf(full, 8));
    EXPECT_EQ(params.JpegMarkers.MarkerCount(), fullParams.JpegMarkers.MarkerCount());
}

TEST(JpegReader, ProgressiveFileDamagedBeforeDecodingKeepsThePreviousImage) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    Bytes jpeg = PatternJpeg(64, 64, "-progressive", dir);
    // Damage the Huffman table of the second scan: an impossible code-length count.
    size_t sos = 0, dht = 0;
    // The loop finds the first SOS, then the next DHT after it, which is the table for a later
    // scan of the progressive file.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && !sos)
            sos = i;
        else if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4 && sos) {
            dht = i;
            break;
        }
    }
    ASSERT_GT(dht, 0u);
    // The 16 bytes after the marker, the length and the class byte are the code-length counts;
    // setting them all to 0xFF gives an impossible table, and the load aborts while the 9x9 bitmap
    // survives.
    for (size_t i = dht + 5; i < dht + 21; ++i) jpeg[i] = 0xFF;
    TIEBitmap bitmap(9, 9, ie24RGB);
    TIOParamsVals params;
    EXPECT_TRUE(Load(jpeg, bitmap, params).aborted);
    EXPECT_EQ(bitmap.Width(), 9);
}

TEST(JpegReader, RowLimitDeliversOnlyThatManyRows) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(32, 64, "", dir);
    // Limits of 10 and 64 deliver exactly that many rows. A limit of 100 delivers the image's 64
    // and raises aborting because fewer rows came than were asked for.
    for (const int limit : {10, 64, 100}) {
        TMemoryStream stream(jpeg);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        ReadJpegStream(stream, nullptr, bitmap, limit, true, true, false, true, false, false,
                       progress, params);
        EXPECT_EQ(progress.RowsDone, std::min(limit, 64)) << limit;
        EXPECT_EQ(aborting, limit > 64) << limit; // fewer rows than asked for
    }
}

TEST(JpegReader, ReportsProgressAndStopsWhenTheHandlerAborts) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(32, 50, "", dir);
    bool aborting = false;
    std::vector<int> percents;
    // Percent is rows done out of 50: the first report is 2 (one row), and the handler stops the
    // read at 40, which is 20 rows, though the bitmap was already allocated 50 rows high.
    TIEProgressEvent handler = [&](void*, int percent) {
        percents.push_back(percent);
        if (percent >= 40) aborting = true;
    };
    TProgressRecord progress;
    progress.Aborting = &aborting;
    progress.OnProgressHandler = &handler;
    TMemoryStream stream(jpeg);
    TIEBitmap bitmap;
    TIOParamsVals params;
    ReadJpeg(stream, bitmap, params, progress, false, nullptr);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(percents.front(), 2);
    EXPECT_EQ(percents.back(), 40);
    EXPECT_EQ(progress.RowsDone, 20);
    EXPECT_EQ(bitmap.Height(), 50);
}

TEST(JpegReader, AbbreviatedImageDecodesWithItsTablesStream) {
    Bytes tables;
    TRawImage image = FlatImage(24, 16, {200, 100, 50}, JCS_RGB, JCS_YCbCr);
    // Passing a tables buffer makes EncodeRaw write an abbreviated image and its tables
    // separately; the tables stream is the second ReadJpegStream argument.
    const Bytes abbreviated = EncodeRaw(image, 90, &tables);
    TMemoryStream imageStream(abbreviated), tablesStream(tables);
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    ReadJpegStream(imageStream, &tablesStream, bitmap, -1, false, false, false, false, false, false,
                   progress, params);
    ASSERT_FALSE(aborting);
    const TRGB p = bitmap.Pixels_ie24RGB(10, 10);
    EXPECT_NEAR(p.r, 200, 2);
    EXPECT_NEAR(p.g, 100, 2);
    EXPECT_NEAR(p.b, 50, 2);

    // Without the tables the same stream cannot be decoded.
    TMemoryStream again(abbreviated);
    TIEBitmap other;
    TIOParamsVals otherParams;
    EXPECT_TRUE(Load(again, other, otherParams).aborted);
}

TEST(JpegReader, RawRowsAndRgbOverrideForTiff) {
    // Stored as YCbCr by the JFIF formulas, (200, 100, 50) becomes Y 124.2, Cb 86.1 and Cr 182.1,
    // the values the raw case expects.
    const Bytes jpeg = EncodeRaw(FlatImage(16, 8, {200, 100, 50}, JCS_RGB, JCS_YCbCr), 100);
    struct Case {
        bool raw, rgb;
        int colorSpace;
    };
    for (const Case c : {Case{true, false, 2}, Case{false, true, 0}}) {
        TMemoryStream stream(jpeg);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        // c.raw is the tenth argument, and c.rgb is the trailing argument, which treats the stored
        // components as red, green and blue.
        ReadJpegStream(stream, nullptr, bitmap, -1, false, false, false, false, c.raw, false,
                       progress, params, c.rgb);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(params.JpegColorSpace, c.colorSpace);
        // The pointer addresses pixel 5 of row 3, three bytes per pixel; the RGB case shows that
        // red sits at the highest of the three bytes.
        const uint8_t* px = bitmap.RowPointer(3) + 3 * 5;
        if (c.raw) {
            // Y, Cb, Cr of (200, 100, 50) as they are stored.
            EXPECT_NEAR(px[0], 124, 2);
            EXPECT_NEAR(px[1], 86, 2);
            EXPECT_NEAR(px[2], 182, 2);
        } else {
            // The stored components taken as red, green, blue: they land as blue, green, red.
            EXPECT_NEAR(px[2], 124, 2);
            EXPECT_NEAR(px[1], 86, 2);
            EXPECT_NEAR(px[0], 182, 2);
        }
    }
}

// Offset of the first segment with `code`, or 0.
size_t SegmentAt(const Bytes& jpeg, uint8_t code) {
    // Returns the offset of the FF byte of the first match. Since the SOI occupies offset 0, a
    // result of 0 can only mean no match was found.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return 0;
}

TEST(JpegReader, ImageBeyondTheSizeLimitIsNotDecoded) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    Bytes jpeg = PatternJpeg(16, 16, "", dir);
    const size_t sof = SegmentAt(jpeg, 0xC0);
    ASSERT_GT(sof, 0u);
    // In a baseline SOF, after the marker, the 2-byte length and the precision byte, height is at
    // +5 and width at +7, both big-endian.
    for (const size_t at : {sof + 5, sof + 7}) { // height and width: 60000 each
        jpeg[at] = 0xEA;
        jpeg[at + 1] = 0x60;
    }
    TIEBitmap bitmap(4, 4, ie24RGB);
    TIOParamsVals params;
    EXPECT_TRUE(Load(jpeg, bitmap, params).aborted);
    EXPECT_EQ(bitmap.Width(), 4);
    // The full load aborts before touching the 4x4 bitmap, yet the header fields it read, such as
    // JpegFullWidth, are still recorded.
    EXPECT_EQ(params.JpegFullWidth, 60000);

    TIOParamsVals header;
    EXPECT_FALSE(Load(jpeg, bitmap, header, true).aborted); // the header alone is fine
    EXPECT_EQ(header.Width, 60000);
}

// The first scan of a progressive file repeated over and over: libjpeg only warns about each
// repetition, so without a limit the decoder would spin through them all.
TEST(JpegReader, EndlessScansAreRefused) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes jpeg = PatternJpeg(16, 16, "-progressive", dir);
    const size_t sos = SegmentAt(jpeg, 0xDA);
    ASSERT_GT(sos, 0u);
    // The end of the scan is found by skipping the SOS header by its stated length, then the
    // entropy data up to the first FF followed by a byte that is neither a 00 stuffing byte nor an
    // RST marker D0 to D7.
    size_t end = sos + 2 + ((size_t(jpeg[sos + 2]) << 8) | jpeg[sos + 3]);
    while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 &&
                                      (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
        ++end;
    const Bytes scan(jpeg.begin() + long(sos), jpeg.begin() + long(end));
    // repeated builds the file with `times` extra copies of that first scan inserted right after
    // the original, followed by the rest of the file.
    auto repeated = [&](int times) {
        Bytes out(jpeg.begin(), jpeg.begin() + long(end));
        for (int i = 0; i < times; ++i) out.insert(out.end(), scan.begin(), scan.end());
        out.insert(out.end(), jpeg.begin() + long(end), jpeg.end());
        return out;
    };
    TIEBitmap bitmap;
    TIOParamsVals params;
    // 1500 repeats must abort, whereas 5 repeats only add warnings and still load.
    EXPECT_TRUE(Load(repeated(1500), bitmap, params).aborted);

    TIOParamsVals fewParams; // a handful of repeats is only odd
    EXPECT_FALSE(Load(repeated(5), bitmap, fewParams).aborted);
    EXPECT_GT(fewParams.JpegWarningCount, 0);
}

// Damaged files of every kind end in a result, never in a crash (the sanitizers watch).
TEST(JpegReader, SurvivesRandomDamage) {
    REQUIRE_TOOL("cjpeg");
    TTempDir dir;
    const Bytes baseline = PatternJpeg(40, 24, "-quality 80", dir);
    const Bytes progressive = PatternJpeg(40, 24, "-progressive -restart 1", dir);
    uint32_t seed = 99;
    // Each value is the top 24 bits of a linear congruential step, so the rounds repeat
    // identically from seed 99.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 300; ++round) {
        Bytes data = (round & 1) ? progressive : baseline;
        // Each round changes one to eight random bytes, and every seventh round also truncates the
        // data to a random length, possibly to nothing.
        const int changes = 1 + int(next() % 8);
        for (int i = 0; i < changes; ++i) data[next() % data.size()] = uint8_t(next());
        if (round % 7 == 0) data.resize(next() % data.size());
        TIEBitmap bitmap;
        TIOParamsVals params;
        Load(data, bitmap, params);
        // Whatever the damage, the result is either an empty bitmap or one whose size passes
        // IESizeAllowed.
        EXPECT_TRUE(bitmap.IsEmpty() || IESizeAllowed(bitmap.Width(), bitmap.Height()));
    }
}

} // namespace
} // namespace vardelo
