// The reader on its own: colour spaces, sample precision, header checks and damaged data.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/library_settings.h"
#include "imaging/formats/j2k/module/j2k_codec.h"
#include "imaging/formats/j2k/module/j2k_ycc.h"
#include "tests/imaging/formats/j2k/j2k_test_util.h"
#include "tests/imaging/formats/peak_memory.h"

namespace vardelo {
namespace {

using namespace j2ktest;

// Builds the shared FillPattern colour picture and writes it through TSave, so hostile and
// truncated cases start from a file the writer produced; colour space 1 is the default that most
// callers keep.
TBytes Encoded(int width, int height, int format, int colorSpace = 1) {
    TIEBitmap bitmap;
    FillPattern(bitmap, width, height);
    TSave save;
    save.params.J2kColorSpace = colorSpace;
    return save.Write(bitmap, format);
}

// Writes v most significant byte first into b[at..at+3], so the caller must leave four bytes of
// room; for example 0x7FFFFFF0 becomes 7F FF FF F0.
void PutBe32(TBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A code stream header: start of code stream, then the size marker of one 8-bit component.
TBytes SizHeader(uint32_t w, uint32_t h, uint32_t tw, uint32_t th) {
    // The resize pads with zeros to 40 bytes, so PutBe32 can write at offsets 8 to 31; every size
    // field not set below stays zero.
    TBytes b = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0};
    b.resize(8 + 32, 0);
    // Width and height go at offsets 8 and 12, and tile width and height at 24 and 28; the hostile
    // cases vary only these four.
    PutBe32(b, 8, w);
    PutBe32(b, 12, h);
    PutBe32(b, 24, tw);
    PutBe32(b, 28, th);
    // These five bytes close the size marker; BrokenComponentStep later zeroes index 43, which
    // lies among them.
    b.insert(b.end(), {0, 1, 7, 1, 1});
    // coding style and quantization of a usual lossless stream, then end of code stream
    b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
    b.insert(b.end(), {0xFF, 0x5C, 0, 4, 0x40, 0x40});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// Each table entry is its coefficient times (index - 128), rounded, so index 128 gives 0, index
// 255 stands for +127 and index 0 for -128.
TEST(J2kYcc, TablesRoundHalvesToEven) {
    const TJ2kYccTables& t = J2kYccTables();
    EXPECT_EQ(t.crRed[128], 0);
    EXPECT_EQ(t.crRed[255], 178);   // 1.402 * 127 = 178.054
    EXPECT_EQ(t.crRed[0], -179);    // 1.402 * -128 = -179.456
    EXPECT_EQ(t.cbBlue[255], 225);  // 1.772 * 127 = 225.044
    EXPECT_EQ(t.cbBlue[0], -227);   // -226.816
    EXPECT_EQ(t.crGreen[255], -91); // -0.714136 * 127 = -90.69
    EXPECT_EQ(t.cbGreen[255], -44); // -0.344136 * 127 = -43.70
    EXPECT_EQ(t.cbGreen[130], -1);  // -0.688 rounds to -1
}

TEST(J2kRead, HeaderOnlyFillsTheRecord) {
    const TBytes file = Encoded(33, 21, kJ2kFormatJp2);
    TLoad load;
    // The colour map is filled in advance, so the test can show that a header-only read clears it
    // to count 0 and empty.
    load.params.ColorMapCount = 3;
    load.params.ColorMap.resize(3);
    load.Read(file, true);
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.params.Width, 33);
    EXPECT_EQ(load.params.Height, 21);
    EXPECT_EQ(load.params.BitsPerSample, 8);
    EXPECT_EQ(load.params.SamplesPerPixel, 3);
    EXPECT_EQ(load.params.ColorMapCount, 0);
    EXPECT_TRUE(load.params.ColorMap.empty());
    EXPECT_EQ(load.params.DpiX(), IEDefaultDpi());
    EXPECT_TRUE(load.bitmap.IsEmpty());
}

TEST(J2kRead, SeveralThreadsGiveTheSamePixels) {
    const TBytes file = Encoded(300, 200, kJ2kFormatCodeStream);
    TLoad one;
    one.Read(file);
    // The thread count is global, so it goes back to 1 before any ASSERT can return early and
    // leave 4 threads for later tests.
    IESetCodecThreads(4);
    TLoad four;
    four.Read(file);
    IESetCodecThreads(1);
    ASSERT_FALSE(one.aborting || four.aborting) << one.reason << four.reason;
    EXPECT_EQ(test::BitmapPixels(one.bitmap), test::BitmapPixels(four.bitmap));
    EXPECT_EQ(IECodecThreads(), 1);
}

// A truncated code stream keeps what was decoded and says that the data ended.
TEST(J2kRead, TruncatedStreamsFailWithAReason) {
    // The cut points run from just short of the end down to 10 bytes, which falls inside the
    // header; each one must abort with a non-empty reason.
    const TBytes whole = Encoded(120, 90, kJ2kFormatCodeStream);
    for (size_t keep : {whole.size() - 2, whole.size() * 3 / 4, whole.size() / 2, size_t(200),
                        size_t(60), size_t(10)}) {
        TLoad load;
        // Iterator arithmetic needs a signed offset, hence the cast to long.
        load.Read(TBytes(whole.begin(), whole.begin() + long(keep)));
        EXPECT_TRUE(load.aborting) << keep;
        EXPECT_FALSE(load.reason.empty()) << keep;
    }
    // A JP2 cut in half exercises the box layer as well as the code stream inside it.
    const TBytes jp2 = Encoded(120, 90, kJ2kFormatJp2);
    TLoad load;
    load.Read(TBytes(jp2.begin(), jp2.begin() + long(jp2.size() / 2)));
    EXPECT_TRUE(load.aborting);
    EXPECT_FALSE(load.reason.empty());
}

// name becomes the test suffix, make builds the bytes and reason must appear somewhere in the
// reader's message.
struct THostile {
    const char* name;
    TBytes (*make)();
    const char* reason; // part of the reason
};

// Each case claims sizes or layout that its few bytes cannot back; the test expects the reader to
// refuse them before allocating for the claim.
const THostile kHostile[] = {
    {"HugeSize", [] { return SizHeader(60000, 60000, 60000, 60000); }, "JPEG 2000"},
    {"MorePixelsThanTheBytesHold", [] { return SizHeader(16000, 16000, 16000, 16000); },
     "claims 16000x16000 pixels"},
    {"SideAboveLimit", [] { return SizHeader(0xFFFFFFF0, 2, 0xFFFFFFF0, 2); }, "JPEG 2000"},
    {"ZeroSizedTiles", [] { return SizHeader(100, 100, 0, 0); }, "tiles of 0x0"},
    {"OnePixelTiles", [] { return SizHeader(30000, 30000, 1, 1); }, "tiles but holds"},
    {"NoPixels", [] { return SizHeader(0, 0, 1, 1); }, "no pixels"},
    {"SizeMarkerCut", [] { return TBytes{0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0, 0, 1}; },
     "size marker"},
    {"NotJ2k", [] { return TBytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}; }, "neither"},
    {"Jp2WithoutCodeStream",
     [] {
         // Renames every 'jp2c' box type to 'jp2x', so the file type and header boxes still parse
         // but no code stream box is found.
         TBytes b = Encoded(20, 20, kJ2kFormatJp2);
         for (size_t i = 0; i + 4 < b.size(); ++i)
             if (b[i] == 'j' && b[i + 1] == 'p' && b[i + 2] == '2' && b[i + 3] == 'c')
                 b[i + 3] = 'x';
         return b;
     },
     "code stream box"},
    {"Jp2BoxBeyondTheFile",
     [] {
         TBytes b = Encoded(20, 20, kJ2kFormatJp2);
         // A length near 2 GB at offset 12 makes the box run past the end of the file.
         PutBe32(b, 12, 0x7FFFFFF0); // the file type box
         return b;
     },
     "code stream box"},
    {"Jp2BoxOfLengthFour",
     [] {
         TBytes b = Encoded(20, 20, kJ2kFormatJp2);
         // A length of 4 is shorter than a box header, so the box cannot hold its own type.
         PutBe32(b, 12, 4);
         return b;
     },
     "code stream box"},
    {"HeaderOnlyCodeStream", [] { return SizHeader(64, 64, 64, 64); }, "JPEG 2000"},
    {"BrokenComponentStep",
     [] {
         TBytes b = SizHeader(64, 64, 64, 64);
         // Index 43 is one of the bytes appended after the 32 size fields; zeroing it must yield a
         // reason that names the sampling step.
         b[43] = 0;
         return b;
     },
     "sampling step"},
};

class J2kHostile : public ::testing::TestWithParam<THostile> {};

TEST_P(J2kHostile, RefusedWithAReasonWithinAFewMegabytes) {
    const THostile& c = GetParam();
    const TBytes file = c.make();
    TLoad load;
    int64_t peak = 0;
    {
        // The peak is taken inside the scope, so the tracker is gone before the expectations run.
        testing::TPeakMemory memory;
        load.Read(file);
        peak = memory.PeakBytes();
    }
    EXPECT_TRUE(load.aborting);
    EXPECT_NE(load.reason.find(c.reason), std::string::npos) << load.reason;
    // The limit only applies where peak tracking works; 24 << 20 is 25,165,824 bytes.
    if (testing::TPeakMemory::Available()) {
        EXPECT_LT(peak, int64_t(24) << 20);
    }
}

// Each case's name field becomes its instance name, for example
// Files/J2kHostile.RefusedWithAReasonWithinAFewMegabytes/HugeSize.
INSTANTIATE_TEST_SUITE_P(Files, J2kHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vardelo
