/*
 * Tests the JPEG writer by saving bitmaps through Save or WriteJpegStream and checking the result
 * in up to three ways. It splits the output into marker segments with SegmentsOf, reads it back
 * with Load, and, where the tool is installed, decodes or inspects it with djpeg, ImageMagick
 * convert or exiftool. FindSegment, CountSegments and FrameOf pick segments by marker code.
 * PatternSave fills a new bitmap with FillPattern before saving. Tests that need an outside tool
 * start with REQUIRE_TOOL for it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "imaging/formats/common/iptc.h"
#include "tests/imaging/formats/jpeg/jpeg_test_support.h"

namespace vardelo {
namespace {

using namespace jpegtest;

// Returns the first segment in file order whose marker equals `code` and whose payload passes
// PayloadStarts for `prefix`, or null when none does; with two APP1 segments and no prefix the
// tests get whichever one the writer put first.
const TSegment* FindSegment(const std::vector<TSegment>& segments, uint8_t code,
                            const std::string& prefix = "") {
    for (const TSegment& s : segments)
        if (s.code == code && PayloadStarts(s, prefix)) return &s;
    return nullptr;
}

// Counts by marker code alone, ignoring the payload, so the tests can demand that a marker appears
// exactly once or not at all.
int CountSegments(const std::vector<TSegment>& segments, uint8_t code) {
    return int(std::count_if(segments.begin(), segments.end(),
                             [&](const TSegment& s) { return s.code == code; }));
}

// The frame header (SOF0/1/2) of a file.
const TSegment* FrameOf(const std::vector<TSegment>& segments) {
    // SOF0, SOF1 and SOF2 are the baseline, extended sequential and progressive frame headers; the
    // first one found is returned, null if the file has none.
    for (const TSegment& s : segments)
        if (s.code == 0xC0 || s.code == 0xC1 || s.code == 0xC2) return &s;
    return nullptr;
}

// Byte-for-byte comparisons of two PatternSave results, as in the quality and option tests, differ
// only through `params`, because the size and pattern are the same each time.
Bytes PatternSave(TIOParamsVals& params, int width = 97, int height = 61) {
    TIEBitmap bitmap;
    FillPattern(bitmap, width, height);
    return Save(bitmap, params);
}

TEST(JpegWriter, OutputDecodesWithDjpegCloseToTheSource) {
    REQUIRE_TOOL("djpeg");
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 97, 61);
    TIOParamsVals params;
    params.JpegQuality = 95;
    // Starts true so the check below proves Save cleared it, rather than passing because the flag
    // was never touched.
    bool aborted = true;
    const Bytes jpeg = Save(source, params, &aborted);
    EXPECT_FALSE(aborted);
    TPnm decoded;
    ASSERT_TRUE(DjpegOf(jpeg, dir, decoded));
    EXPECT_EQ(decoded.width, 97);
    EXPECT_EQ(decoded.height, 61);
    TIEBitmap mine;
    TIOParamsVals readParams;
    ASSERT_FALSE(Load(jpeg, mine, readParams).aborted);
    // The reader and djpeg must agree pixel for pixel, while the loss against the source only has
    // to stay under a mean of 2 at quality 95.
    EXPECT_EQ(MaxDifference(mine, decoded), 0);
    EXPECT_LT(MeanDifference(mine, source), 2.0);
}

TEST(JpegWriter, ColourSpaceDecidesComponentsAndHeaders) {
    REQUIRE_TOOL("convert");
    struct Case {
        int colorSpace;
        int components;
        bool jfif;
        int adobeTransform; // -1: no Adobe marker
    };
    // Each row gives the frame's component count, whether an APP0 JFIF segment appears and the
    // APP14 transform byte, with -1 meaning no APP14; for example colour space 4 must give four
    // components, no JFIF and transform 2.
    const Case cases[] = {
        {0, 3, false, 0}, {1, 1, true, -1}, {2, 3, true, -1}, {3, 4, false, 0}, {4, 4, false, 2},
    };
    for (const Case& c : cases) {
        TTempDir dir;
        TIEBitmap source;
        FillPattern(source, 64, 48);
        TIOParamsVals params;
        params.JpegColorSpace = c.colorSpace;
        params.JpegQuality = 95;
        const Bytes jpeg = Save(source, params);
        const auto segments = SegmentsOf(jpeg);
        const TSegment* frame = FrameOf(segments);
        ASSERT_TRUE(frame) << c.colorSpace;
        // The SOF payload holds precision (1 byte), height (2) and width (2), so index 5 is the
        // component count.
        EXPECT_EQ(frame->payload[5], c.components) << c.colorSpace;
        EXPECT_EQ(FindSegment(segments, 0xE0, "JFIF") != nullptr, c.jfif) << c.colorSpace;
        const TSegment* adobe = FindSegment(segments, 0xEE, "Adobe");
        ASSERT_EQ(adobe != nullptr, c.adobeTransform >= 0) << c.colorSpace;
        if (adobe) {
            // Index 11 of the APP14 payload is the transform byte, after the five-byte identifier,
            // the version (2) and two flag words (4).
            EXPECT_EQ(adobe->payload[11], c.adobeTransform) << c.colorSpace;
        }

        // ImageMagick reads the colours back.
        WriteFileBytes(dir / "o.jpg", jpeg);
        // Converting every file to sRGB truecolor gives a three-channel PPM that can be compared
        // with the source, whatever the JPEG's own space.
        ASSERT_EQ(Shell("convert " + dir / "o.jpg" + " -colorspace sRGB -type TrueColor " +
                        dir / "o.ppm"),
                  0);
        TPnm decoded;
        ASSERT_TRUE(ParsePnm(ReadFileBytes(dir / "o.ppm"), decoded));
        // Colour space 1 writes a single component, so its colours cannot match the pattern and
        // only the other spaces are compared.
        if (c.colorSpace != 1) {
            TIEBitmap back(64, 48, ie24RGB);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    back.Pixels_ie24RGB(x, y) =
                        MakeRGB(decoded.At(x, y, 0), decoded.At(x, y, 1), decoded.At(x, y, 2));
            EXPECT_LT(MeanDifference(back, source), 3.0) << c.colorSpace;
        }

        // Our reader gives back the colour space and, for RGB, unchanged colours.
        TIEBitmap mine;
        TIOParamsVals readParams;
        ASSERT_FALSE(Load(jpeg, mine, readParams).aborted);
        // The reader must report the same colour space number the writer was given.
        EXPECT_EQ(readParams.JpegColorSpace, c.colorSpace);
        if (c.colorSpace != 1) {
            EXPECT_LT(MeanDifference(mine, source), 3.0) << c.colorSpace;
        }
    }
}

TEST(JpegWriter, WhiteBecomesComplementedCmykOfAllOnes) {
    TIEBitmap white(16, 16, ie24RGB);
    white.FillAll(double(clWhite));
    TIOParamsVals params;
    params.JpegColorSpace = 3;
    params.JpegQuality = 100;
    const Bytes jpeg = Save(white, params);
    TIEBitmap native;
    TIOParamsVals readParams;
    // NativePixelFormat keeps the decoded samples as CMYK instead of converting them to RGB, so
    // the stored values themselves are checked: white must come back as 255 in all four channels.
    readParams.NativePixelFormat = true;
    ASSERT_FALSE(Load(jpeg, native, readParams).aborted);
    ASSERT_EQ(native.PixelFormat(), ieCMYK);
    EXPECT_EQ(native.GetPixelCMYK(7, 7), (TCMYK{255, 255, 255, 255}));
}

TEST(JpegWriter, DensityIsWrittenInDotsPerInch) {
    struct Case {
        int dpi;
        int written;
    };
    // A dpi of 0 or -4 falls back to 300 and 100000 is clamped to 65535, the largest 16-bit value;
    // the 72 case sets Y to 96 so that the two axes are shown to be written separately.
    for (const Case c : {Case{0, 300}, Case{72, 72}, Case{-4, 300}, Case{100000, 65535}}) {
        TIOParamsVals params;
        params.SetDpiX(c.dpi);
        params.SetDpiY(c.dpi == 72 ? 96 : c.dpi);
        const auto segments = SegmentsOf(PatternSave(params, 8, 8));
        const TSegment* jfif = FindSegment(segments, 0xE0, "JFIF");
        ASSERT_TRUE(jfif);
        // Byte 7 of the JFIF payload is the units field, where 1 means dots per inch; bytes 8-9
        // and 10-11 are the big-endian X and Y densities.
        EXPECT_EQ(jfif->payload[7], 1) << c.dpi;
        EXPECT_EQ((jfif->payload[8] << 8) | jfif->payload[9], c.written) << c.dpi;
        EXPECT_EQ((jfif->payload[10] << 8) | jfif->payload[11], c.dpi == 72 ? 96 : c.written);
    }
}

TEST(JpegWriter, QualityIsClampedAndHundredGivesUnitTables) {
    auto withQuality = [](int q) {
        TIOParamsVals params;
        params.JpegQuality = q;
        return PatternSave(params, 32, 32);
    };
    // Qualities out of range must give files identical to their nearest bound (0 and -20 to 1, 150
    // to 100), while 80 against 81 shows that a single step still changes the tables.
    EXPECT_EQ(withQuality(0), withQuality(1));
    EXPECT_EQ(withQuality(-20), withQuality(1));
    EXPECT_EQ(withQuality(150), withQuality(100));
    EXPECT_NE(withQuality(80), withQuality(81));
    const auto segments = SegmentsOf(withQuality(100));
    int tables = 0;
    for (const TSegment& s : segments) {
        if (s.code != 0xDB) continue;
        // An 8-bit DQT table takes 65 bytes, one precision/id byte then 64 entries, and one
        // segment may hold several; every entry must be 1 at quality 100, and two tables are
        // expected in all.
        for (size_t p = 0; p + 65 <= s.payload.size(); p += 65, ++tables)
            for (size_t i = 1; i < 65; ++i) ASSERT_EQ(s.payload[p + i], 1);
    }
    EXPECT_EQ(tables, 2);
}

TEST(JpegWriter, ProgressiveAndHuffmanAndDctOptionsReachTheEncoder) {
    TIOParamsVals plain;
    const Bytes base = PatternSave(plain);
    EXPECT_EQ(FrameOf(SegmentsOf(base))->code, 0xC0);

    TIOParamsVals progressive;
    progressive.JpegProgressive = true;
    const Bytes prog = PatternSave(progressive);
    EXPECT_EQ(FrameOf(SegmentsOf(prog))->code, 0xC2);

    // Optimal tables change the coding only: the pixels stay the same.
    TIOParamsVals optimal;
    optimal.JpegOptimalHuffman = true;
    const Bytes opt = PatternSave(optimal);
    // Optimal Huffman tables must make the file smaller yet decode to identical pixels, since only
    // the entropy coding differs.
    EXPECT_LT(opt.size(), base.size());
    TIEBitmap a, b;
    TIOParamsVals pa, pb;
    ASSERT_FALSE(Load(base, a, pa).aborted);
    ASSERT_FALSE(Load(opt, b, pb).aborted);
    EXPECT_EQ(MeanDifference(a, b), 0.0);

    // DCT methods 1 and 2, and a smoothing factor of 60, must each change the output bytes against
    // the default settings.
    for (int method : {1, 2}) {
        TIOParamsVals dct;
        dct.JpegDctMethod = method;
        EXPECT_NE(PatternSave(dct), base) << method;
    }
    TIOParamsVals smooth;
    smooth.JpegSmoothing = 60;
    EXPECT_NE(PatternSave(smooth), base);
}

TEST(JpegWriter, MarkersAreSortedAndWrittenOnceEach) {
    TIOParamsVals params;
    TIEMarkerList& m = params.JpegMarkers;
    const Bytes com = Text("comment"),
                xmp = Text(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
    const Bytes exif = Text(std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
    const Bytes adobe = Text(std::string("Adobe\0\x64\0\0\0\0\x01", 12));
    const Bytes jfxx = Text(std::string("JFXX\0\x13", 6));
    // The markers go in out of order; the writer must emit them sorted by code, with its own JFIF
    // ahead of the list's JFXX and the two APP2 entries in the order they were added, yet the EXIF
    // APP1 ahead of the XMP one although it was added later.
    m.AddMarker(0xFE, com);
    m.AddMarker(0xE1, xmp);
    m.AddMarker(0xEE, adobe);
    m.AddMarker(0xE2, Text("second"));
    m.AddMarker(0xE1, exif);
    m.AddMarker(0xE0, jfxx);
    m.AddMarker(0xE2, Text("first?"));
    const auto segments = SegmentsOf(PatternSave(params, 16, 16));
    std::vector<std::pair<uint8_t, std::string>> order;
    // Only APPn and COM segments are collected, each keyed by its code and the first four payload
    // bytes.
    for (const TSegment& s : segments)
        if (s.code >= 0xE0 || s.code == 0xFE)
            order.push_back({s.code, std::string(s.payload.begin(), s.payload.begin() + 4)});
    const std::vector<std::pair<uint8_t, std::string>> expected = {
        {0xE0, "JFIF"}, {0xE0, "JFXX"}, {0xE1, "Exif"}, {0xE1, "http"},
        {0xE2, "seco"}, {0xE2, "firs"}, {0xFE, "comm"},
    };
    EXPECT_EQ(order, expected); // the list's APP14 is not written; libjpeg writes none for YCbCr
    EXPECT_EQ(params.JpegMarkers.MarkerCode(0), 0xE0); // the list stays sorted
}

TEST(JpegWriter, SecondSaveWritesTheSameFile) {
    TIOParamsVals params;
    params.XmpPacket = "<x:xmpmeta/>";
    params.IptcInfo.AddStringInfo(2, 120, "caption");
    params.JpegMarkers.AddMarker(0xFE, Text("c"));
    const Bytes first = PatternSave(params, 16, 16);
    // Saving must not change `params` in any way that alters the next save: the XMP packet, the
    // IPTC list and the marker list give the same bytes twice.
    EXPECT_EQ(PatternSave(params, 16, 16), first);
}

TEST(JpegWriter, IptcBlockIsKeptUnlessTheListChanged) {
    // A kept APP13 with a byte the builder would not produce (an odd name in the resource).
    TIEIPTCInfoList list;
    list.AddStringInfo(2, 5, "Title");
    Bytes kept = BuildIptcBlock(list, true);
    kept.push_back(0x77); // trailing byte only the original file had
    TIOParamsVals params;
    params.JpegMarkers.AddMarker(0xED, kept);
    params.IptcInfo.AddStringInfo(2, 5, "Title");
    // With UserChanged false, the writer has to copy the list's APP13 unchanged, trailing byte
    // included, instead of rebuilding it from IptcInfo.
    params.IptcInfo.UserChanged = false;

    // Also checks that there is exactly one APP13, so a kept block and a rebuilt one never appear
    // together; returns an empty payload when there is none.
    auto app13 = [](const Bytes& jpeg) {
        const auto segments = SegmentsOf(jpeg);
        EXPECT_EQ(CountSegments(segments, 0xED), 1);
        const TSegment* s = FindSegment(segments, 0xED);
        return s ? s->payload : Bytes{};
    };
    EXPECT_EQ(app13(PatternSave(params, 8, 8)), kept);

    params.IptcInfo.AddStringInfo(2, 25, "keyword"); // sets UserChanged
    TIEIPTCInfoList parsed;
    // Now the block is rebuilt from IptcInfo, so it parses into the two datasets, with the new
    // keyword second.
    const Bytes rebuilt = app13(PatternSave(params, 8, 8));
    ParseIptcBlock(rebuilt.data(), rebuilt.size(), parsed);
    ASSERT_EQ(parsed.Count(), 2);
    EXPECT_EQ(parsed.StringOf(1), "keyword");

    // Emptied by the user: the block goes away.
    params.IptcInfo.Clear();
    params.IptcInfo.UserChanged = true;
    // Clearing the list and marking it changed removes APP13 altogether, even though the marker
    // list still holds the kept block.
    EXPECT_EQ(CountSegments(SegmentsOf(PatternSave(params, 8, 8)), 0xED), 0);
}

TEST(JpegWriter, IptcListWithoutMarkersIsWrittenAndReadBack) {
    TIOParamsVals params;
    const std::string big(40000, 'x');
    // The 40000-byte caption and the short keyword after it must come back intact; with no APP13
    // in the marker list the writer builds one from the list even though UserChanged is false.
    params.IptcInfo.AddStringInfo(2, 120, big);
    params.IptcInfo.AddStringInfo(2, 25, "short");
    params.IptcInfo.UserChanged = false;
    const Bytes jpeg = PatternSave(params, 8, 8);
    TIEBitmap bitmap;
    TIOParamsVals back;
    ASSERT_FALSE(Load(jpeg, bitmap, back).aborted);
    ASSERT_EQ(back.IptcInfo.Count(), 2);
    EXPECT_EQ(back.IptcInfo.StringOf(0), big);
    EXPECT_EQ(back.IptcInfo.StringOf(1), "short");
}

TEST(JpegWriter, XmpPacketReplacesTheKeptXmpMarker) {
    TIOParamsVals params;
    params.JpegMarkers.AddMarker(0xE1,
                                 Text(std::string("http://ns.adobe.com/xap/1.0/\0old packet", 39)));
    // A set XmpPacket takes the place of the list's XMP segment: exactly one APP1 remains, holding
    // the namespace identifier, a zero byte and the new packet.
    params.XmpPacket = "<new packet/>";
    const Bytes jpeg = PatternSave(params, 8, 8);
    const auto segments = SegmentsOf(jpeg);
    ASSERT_EQ(CountSegments(segments, 0xE1), 1);
    EXPECT_EQ(FindSegment(segments, 0xE1)->payload,
              Text(std::string("http://ns.adobe.com/xap/1.0/\0<new packet/>", 42)));
    TIEBitmap bitmap;
    TIOParamsVals back;
    ASSERT_FALSE(Load(jpeg, bitmap, back).aborted);
    EXPECT_EQ(back.XmpPacket, "<new packet/>");
}

// The conversion run: load a photo with every kind of metadata, set the quality, save.
TEST(JpegWriter, ConversionKeepsMetadataAsExiftoolSeesIt) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    REQUIRE_TOOL("exiftool");
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 120, 80);
    WriteFileBytes(dir / "src.jpg", CjpegOf(source, "-progressive -quality 90", dir));
    // At 140000 bytes the profile cannot fit into one APP2 segment, whose payload is limited to
    // 65533 bytes, so it is stored in chunks, and the writer has to carry all of them for the
    // bytes read back to match.
    Bytes icc(140000, 0);
    for (size_t i = 128; i < icc.size(); ++i) icc[i] = uint8_t(i * 13);
    // The first four bytes hold the profile size in big-endian order: 140000 gives 00 02 22 E0.
    for (int i = 0; i < 4; ++i) icc[size_t(i)] = uint8_t(icc.size() >> (24 - 8 * i));
    std::memcpy(icc.data() + 12, "mntrRGB XYZ ", 12);
    std::memcpy(icc.data() + 36, "acsp", 4);
    WriteFileBytes(dir / "p.icc", icc);
    ASSERT_EQ(Shell("exiftool -q -q -overwrite_original -EXIF:Make=VardeloCam -EXIF:Model=M1 "
                    "-EXIF:ExifImageWidth=120 -IPTC:Keywords=alpha \"-IPTC:City=Den Haag\" "
                    "\"-XMP-dc:Title=The title\" \"-Comment=made by a test\" \"-ICC_Profile<=" +
                    dir / "p.icc\" " + dir / "src.jpg"),
              0);
    const Bytes original = ReadFileBytes(dir / "src.jpg");

    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(original, bitmap, params).aborted);
    // Only the quality is changed; progressive mode and all the metadata come from the loaded
    // params.
    params.JpegQuality = 50;
    bool aborted = true;
    const Bytes out = Save(bitmap, params, &aborted);
    ASSERT_FALSE(aborted);
    WriteFileBytes(dir / "out.jpg", out);

    TPnm decoded;
    ASSERT_TRUE(DjpegOf(out, dir, decoded));
    EXPECT_EQ(decoded.width, 120);
    EXPECT_TRUE(params.JpegProgressive);
    EXPECT_EQ(FrameOf(SegmentsOf(out))->code, 0xC2);

    ASSERT_EQ(Shell("exiftool -q -q -s -s -s -Make -Model -ExifImageWidth -Keywords -City -Title "
                    "-Comment " +
                    dir / "out.jpg > " + dir / "tags.txt"),
              0);
    const Bytes tags = ReadFileBytes(dir / "tags.txt");
    // With -s -s -s exiftool prints bare values, one per line, in the order the tags were asked
    // for.
    EXPECT_EQ(std::string(tags.begin(), tags.end()),
              "VardeloCam\nM1\n120\nalpha\nDen Haag\nThe title\nmade by a test\n");
    ASSERT_EQ(Shell("exiftool -q -q -b -ICC_Profile " + dir / "out.jpg > " + dir / "out.icc"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "out.icc"), icc);

    // The EXIF block is rebuilt from the record (little-endian) and comes first among the APP1
    // markers.
    const auto before = SegmentsOf(original), after = SegmentsOf(out);
    ASSERT_TRUE(FindSegment(before, 0xE1, "Exif"));
    const std::vector<uint8_t> exif = FindSegment(after, 0xE1)->payload;
    ASSERT_GE(exif.size(), 8u);
    EXPECT_EQ(std::string(exif.begin(), exif.begin() + 8), std::string("Exif\0\0II", 8));
    // The source's APP0 and the writer's JFIF must not both be written.
    EXPECT_EQ(CountSegments(after, 0xE0), 1);
}

TEST(JpegWriter, OtherPixelFormatsAreEncodedThroughAPrivateCopy) {
    TIEBitmap gray(8, 8, ie8g);
    gray.FillAll(77);
    TIEBitmap bilevel(16, 4, ie1g);
    bilevel.FillAll(1);
    struct Case {
        TIEBitmap* bitmap;
        TIEPixelFormat format;
        uint8_t value;
    };
    for (const Case& c : {Case{&gray, ie8g, 77}, Case{&bilevel, ie1g, 255}}) {
        TIOParamsVals params;
        params.JpegQuality = 100;
        bool aborted = true;
        const Bytes jpeg = Save(*c.bitmap, params, &aborted);
        EXPECT_FALSE(aborted);
        // The caller's bitmap keeps its pixel format after the save, because the encoder works on
        // a converted copy.
        EXPECT_EQ(c.bitmap->PixelFormat(), c.format);
        TIEBitmap back;
        TIOParamsVals backParams;
        ASSERT_FALSE(Load(jpeg, back, backParams).aborted);
        // At quality 100 the gray 77 must read back as 77, and the bilevel 1 as 255, each within
        // 1.
        EXPECT_NEAR(back.Pixels_ie24RGB(2, 2).g, c.value, 1) << int(c.format);
    }
}

TEST(JpegWriter, EmptyBitmapAbortsAndWritesNothing) {
    TIEBitmap empty;
    TIOParamsVals params;
    // Starts false so the check below proves Save set it, and the output must stay empty.
    bool aborted = false;
    EXPECT_TRUE(Save(empty, params, &aborted).empty());
    EXPECT_TRUE(aborted);
}

// A stream that takes only so many bytes.
class TShortStream final : public TStream {
public:
    explicit TShortStream(size_t capacity) : capacity_(capacity) {}
    // Reads always give nothing, since the writer only writes.
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t count) override {
        // The room left is capacity minus what is already stored, floored at zero by the inner
        // min: with capacity 1000 and 900 bytes stored, a 200-byte write takes 100 and reports
        // 100.
        const size_t n = std::min(count, capacity_ - std::min(capacity_, size_t(inner_.Size())));
        return inner_.Write(buffer, n);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return inner_.Seek(offset, origin);
    }
    int64_t Size() override { return inner_.Size(); }

private:
    TMemoryStream inner_;
    size_t capacity_;
};

TEST(JpegWriter, ShortWriteAbortsWithoutRaising) {
    TIEBitmap source(800, 600, ie24RGB);
    uint32_t seed = 7;
    for (int y = 0; y < 600; ++y) {
        uint8_t* row = source.RowPointer(y);
        // A linear congruential fill gives noise that compresses badly, so the 800x600 output runs
        // past the stream's 1000 bytes.
        for (int i = 0; i < 2400; ++i) row[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    }
    TIOParamsVals params;
    TShortStream stream(1000);
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    // The short write must end the save by setting the abort flag, not by throwing, and before all
    // 600 rows are reported.
    EXPECT_NO_THROW(WriteJpegStream(stream, source, params, progress));
    EXPECT_TRUE(aborting);
    EXPECT_LT(progress.RowsDone, 600);
}

TEST(JpegWriter, LibjpegErrorLeavesAsException) {
    // A width of 70000 is beyond libjpeg's 65500-pixel limit; the error must leave WriteJpegStream
    // as an EIEJpegException whose message names the limit, and it must set the abort flag.
    TIEBitmap wide(70000, 1, ie24RGB);
    TIOParamsVals params;
    TMemoryStream stream;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        WriteJpegStream(stream, wide, params, progress);
        FAIL() << "no exception";
    } catch (const EIEJpegException& e) {
        EXPECT_NE(std::string(e.what()).find("65500"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(aborting);
}

TEST(JpegWriter, WritesAtTheStreamPositionAndReportsEveryRow) {
    TIEBitmap source;
    FillPattern(source, 20, 25);
    TIOParamsVals params;
    TMemoryStream stream;
    // The six bytes written first show that the JPEG starts at the stream's current position, so
    // SOI must sit at offsets 6 and 7 and EOI's last byte must end the stream.
    stream.WriteString("HEADER");
    bool aborting = false;
    int calls = 0, last = -1;
    TIEProgressEvent handler = [&](void*, int percent) {
        ++calls;
        last = percent;
    };
    TProgressRecord progress;
    progress.Aborting = &aborting;
    progress.OnProgressHandler = &handler;
    WriteJpegStream(stream, source, params, progress);
    EXPECT_FALSE(aborting);
    // One progress call per row, 25 for 25 rows, the last one reporting 100.
    EXPECT_EQ(calls, 25);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().begin() + 6), "HEADER");
    EXPECT_EQ(stream.Data()[6], 0xFF);
    EXPECT_EQ(stream.Data()[7], 0xD8);
    EXPECT_EQ(stream.Data()[stream.Data().size() - 1], 0xD9);
}

} // namespace
} // namespace vardelo
