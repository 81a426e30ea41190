/*
 * Checks LoadRawPixels and LoadRawPixelsFile. Headerless pixel data is poured into the bitmap's
 * existing size and pixel format, shaped by the RawPixels* fields of Params. Row() copies one
 * stored row back out, so each test compares exact bytes, and the fixture counts finish events.
 */
#include <gtest/gtest.h>

#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "io_test_support.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

class RawPixels : public ::testing::Test {
protected:
    void SetUp() override {
        io.OnFinishWork = [this](void*) { ++finished; };
    }
    Bytes Row(int y) {
        TIEBitmap& b = *io.IEBitmap();
        const uint8_t* p = b.RowPointer(y);
        // As many bytes as IERowLength gives for the width and bits per pixel. Any row padding
        // beyond that is left out of the comparison.
        return Bytes(p, p + IERowLength(b.Width(), b.BitsPerPixel(), 8));
    }
    TImageIO io;
    int finished = 0;
};

// By default each 24-bit triple is reversed into stored order (1,2,3 becomes 3,2,1); RawPixelsBgr
// copies it unchanged. Either way the name is cleared and the type becomes iffRawPixels.
TEST_F(RawPixels, RgbRowsBecomeBlueGreenRedUnlessMarkedBgr) {
    const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (bool bgr : {false, true}) {
        io.IEBitmap()->Reallocate(2, 2, ie24RGB);
        io.Params().RawPixelsBgr = bgr;
        io.Params().FileName = "before";
        TMemoryStream s(data);
        io.LoadRawPixels(s);
        EXPECT_FALSE(io.Aborting());
        EXPECT_EQ(Row(0), bgr ? (Bytes{1, 2, 3, 4, 5, 6}) : (Bytes{3, 2, 1, 6, 5, 4}));
        EXPECT_EQ(Row(1), bgr ? (Bytes{7, 8, 9, 10, 11, 12}) : (Bytes{9, 8, 7, 12, 11, 10}));
        EXPECT_EQ(io.Params().FileType, iffRawPixels);
        EXPECT_EQ(io.Params().FileName, "");
    }
    EXPECT_EQ(finished, 2);
}

TEST_F(RawPixels, OffsetAndRowAlignmentAreSkipped) {
    io.IEBitmap()->Reallocate(3, 2, ie8g);
    io.Params().RawPixelsOffset = 2;
    // The offset skips the two leading 0xEE bytes. A 32-bit row alignment rounds each 3-byte row
    // up to 4, which skips one 0xEE after each row.
    io.Params().RawPixelsRowAlign = 32; // 3 pixels, 1 byte of padding
    TMemoryStream s(Bytes{0xEE, 0xEE, 1, 2, 3, 0xEE, 4, 5, 6, 0xEE});
    io.LoadRawPixels(s);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(Row(0), (Bytes{1, 2, 3}));
    EXPECT_EQ(Row(1), (Bytes{4, 5, 6}));
}

TEST_F(RawPixels, PlanarDataFillsOneChannelAtATime) {
    io.IEBitmap()->Reallocate(2, 1, ie24RGB);
    io.Params().RawPixelsPlanar = true;
    TMemoryStream s(Bytes{10, 11, 20, 21, 30, 31}); // red plane, green plane, blue plane
    io.LoadRawPixels(s);
    // The planes give pixel 0 the values 10, 20, 30, stored reversed like packed RGB.
    EXPECT_EQ(Row(0), (Bytes{30, 20, 10, 31, 21, 11}));
}

// Unlike 24-bit data, 48-bit data keeps red first by default; RawPixelsBgr swaps the 16-bit words.
TEST_F(RawPixels, Rgb48KeepsRedFirstUnlessTheDataIsBgr) {
    const Bytes data{1, 0, 2, 0, 3, 0};
    for (bool bgr : {false, true}) {
        io.IEBitmap()->Reallocate(1, 1, ieRGB48);
        io.Params().RawPixelsBgr = bgr;
        TMemoryStream s(data);
        io.LoadRawPixels(s);
        EXPECT_EQ(Row(0), bgr ? (Bytes{3, 0, 2, 0, 1, 0}) : data);
    }
}

TEST_F(RawPixels, ShortDataSetsTheFlag) {
    io.IEBitmap()->Reallocate(4, 4, ie8g);
    // The 4x4 8-bit image needs 16 bytes, but only 6 are given.
    TMemoryStream s(Bytes(6, 1));
    io.LoadRawPixels(s);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
}

TEST_F(RawPixels, FileVersionKeepsTheName) {
    testing::TTempDir dir;
    testing::WriteBytes(dir / "pixels.raw", Bytes{1, 2, 3, 4});
    io.IEBitmap()->Reallocate(2, 2, ie8g);
    io.LoadRawPixelsFile(dir / "pixels.raw");
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileName, dir / "pixels.raw");
    EXPECT_EQ(Row(1), (Bytes{3, 4}));
    // The empty name returns quietly, so the finish count stays at 1.
    io.LoadRawPixelsFile("");
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace vardelo
