// A conversion run's road for BMP and GIF sources: load through the reader entry, resample
// with rfNone, save through the writer entry with the parameters the load left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/gif_lzw.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::Convert;
using test::HaveConvert;
using test::ToolPixels;
using test::TTempDir;

using TReader = void (*)(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRecord&, bool, TIEMask*);
using TWriter = void (*)(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRecord&, const TIEMask*);

// Load, halve the width (height automatic), save; returns false when a step aborted.
bool ConvertFile(const std::string& in, const std::string& out, TReader read, TWriter write,
                 TIOParamsVals& params, TIEBitmap& bitmap, bool bmpAlpha = false) {
    // The default LZW coders are installed on every call, BMP runs included, so GifReader and
    // GifWriter find them whichever test runs first.
    InstallGifLzwCoders();
    bool aborting = false;
    TProgressRecord progress;
    // Readers and writers report an abort through this flag, which is checked after the load and
    // again after the save.
    progress.Aborting = &aborting;
    // Set before the load and left in params, so the reader and the writer see the same alpha
    // choice.
    params.BmpAlphaChannel = bmpAlpha;
    {
        TFileStream s(in, TFileMode::Read);
        TIEMask mask;
        // Clears what an earlier load recorded. The params filled by the load then go unchanged to
        // the writer, and the tests below rely on that to see an RLE palette BMP stay RLE and a
        // GIF keep its comment.
        params.ResetInfo();
        read(s, bitmap, params, progress, false, &mask);
        // An empty mask means the reader found no transparency. Otherwise the mask becomes the
        // bitmap's alpha.
        if (!mask.bits.empty()) MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
    }
    // The inner scope has already closed the input stream. An aborted load returns before any
    // output file is created.
    if (aborting) return false;
    TImageProc proc(bitmap);
    // For the 48x32 plasma source the width becomes 24, which the palette test checks.
    proc.Resample(bitmap.Width() / 2, -1, rfNone);
    TFileStream s(out, TFileMode::Create);
    write(s, bitmap, params, progress, nullptr);
    return !aborting;
}

class BmpGifConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails, because every fixture in this fixture class is made by the
        // convert tool.
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
        plasma_ = dir_.Path("plasma.png");
        // The fixed seed gives the same plasma on every run, so the BMP and GIF inputs derived
        // from it are reproducible.
        ASSERT_TRUE(Convert("-seed 4 -size 48x32 plasma: " + plasma_));
    }
    TTempDir dir_;
    std::string plasma_;
};

TEST_F(BmpGifConversion, PaletteBmpStaysAnRunLengthPaletteFileWithItsColours) {
    const std::string in = dir_.Path("in.bmp"), out = dir_.Path("out.bmp");
    ASSERT_TRUE(Convert(plasma_ + " -colors 180 -type palette -compress RLE BMP3:" + in));
    TIOParamsVals params;
    TIEBitmap bitmap;
    ASSERT_TRUE(ConvertFile(in, out, BmpReader, BmpWriter, params, bitmap));
    EXPECT_EQ(bitmap.Width(), 24);
    const std::vector<uint8_t> f = test::ReadFileBytes(out);
    // Offset 28 is the low byte of the bit count in the BMP info header, after the 14-byte file
    // header and 14 bytes into the info header. A value of 8 means the save kept the palette form.
    EXPECT_EQ(f[28], 8);
    EXPECT_EQ(f[30], 1); // RLE8
    // The tool's decoding of the saved file must match the resampled bitmap pixel for pixel.
    EXPECT_EQ(ToolPixels(out), BitmapPixels(bitmap));
}

TEST_F(BmpGifConversion, ThirtyTwoBitBmpKeepsItsAlpha) {
    const std::string in = dir_.Path("in.bmp"), out = dir_.Path("out.bmp");
    // The alpha is j/h, a vertical ramp, so alpha changes from row to row.
    ASSERT_TRUE(Convert(plasma_ + " -alpha set -channel A -fx 'j/h' +channel BMP:" + in));
    TIOParamsVals params;
    TIEBitmap bitmap;
    ASSERT_TRUE(ConvertFile(in, out, BmpReader, BmpWriter, params, bitmap, true));
    ASSERT_TRUE(bitmap.HasAlpha());
    EXPECT_EQ(ToolPixels(out, true), BitmapPixels(bitmap, true));
}

TEST_F(BmpGifConversion, GifKeepsPaletteTransparencyAndComments) {
    const std::string in = dir_.Path("in.gif"), out = dir_.Path("out.gif");
    // The flood fill from (3,3) and the 30% fuzz around grey make some pixels transparent. The
    // 'kept' comment must survive the load and the save.
    ASSERT_TRUE(Convert("-comment 'kept' " + plasma_ +
                        " -colors 100 -fill none -draw "
                        "'color 3,3 floodfill' -fuzz 30% -transparent '#808080' " +
                        in));
    TIOParamsVals params;
    TIEBitmap bitmap;
    ASSERT_TRUE(ConvertFile(in, out, GifReader, GifWriter, params, bitmap));
    const std::vector<uint8_t> ours = BitmapPixels(bitmap, true);
    const std::vector<uint8_t> tool = ToolPixels(out, true);
    ASSERT_EQ(ours.size(), tool.size());
    int transparent = 0;
    // Pixels are RGBA. Alpha is compared at every pixel, but colour only where the tool sees the
    // pixel as opaque, and then only the first byte.
    for (size_t i = 0; i < ours.size(); i += 4) {
        ASSERT_EQ(ours[i + 3], tool[i + 3]) << i;
        transparent += tool[i + 3] == 0;
        if (tool[i + 3]) {
            ASSERT_EQ(ours[i], tool[i]) << i;
        }
    }
    // At least one transparent pixel is required, so an output with no transparency at all cannot
    // pass.
    EXPECT_GT(transparent, 0);
    // The reader stored the GIF comment in params, and the writer wrote it from there.
    EXPECT_EQ(params.GifComments, (std::vector<std::string>{"kept"}));
    if (test::HaveExiftool()) {
        EXPECT_EQ(test::ExiftoolComment(out), "kept");
    }
}

TEST(BmpGifThroughImageIO, BothFormatsLoadAndSaveThroughTheCodecTable) {
    TTempDir dir;
    const struct {
        const char* source;
        const char* target;
        TIEFileFormat format;
    } cases[] = {
        {"gif/anim_disposal.gif", "out.gif", iffGIF},
        {"gif/interlaced_transparent.gif", "out2.gif", iffGIF},
        {"bmp/rle8.bmp", "out.rle", iffBMP},
        {"bmp/os2_8bit.bmp", "out.dib", iffBMP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        TImageIO io;
        // FileType then tells which codec in the table handled the file.
        io.LoadFile(std::string(VARDELO_TEST_DATA) + "/" + c.source);
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(io.Params().FileType, c.format);
        TIEBitmap& bitmap = *io.IEBitmap();
        const bool alpha = bitmap.HasAlpha();
        // Among these samples, only the GIFs load with alpha. The same flag also chooses the pixel
        // stride below.
        EXPECT_EQ(alpha, c.format == iffGIF);
        const std::vector<uint8_t> before = BitmapPixels(bitmap, alpha);
        const std::string out = dir.Path(c.target);
        io.SaveFile(out);
        ASSERT_FALSE(io.Aborting());
        TImageIO again;
        again.LoadFile(out);
        ASSERT_FALSE(again.Aborting());
        const std::vector<uint8_t> after = BitmapPixels(*again.IEBitmap(), alpha);
        ASSERT_EQ(after.size(), before.size());
        // The stride is 4 bytes with alpha and 3 without. A pixel that was transparent before the
        // save must stay transparent, and its colour is ignored. Every other pixel must keep its
        // RGB exactly.
        for (size_t i = 0; i < before.size(); i += alpha ? 4 : 3) {
            if (alpha && before[i + 3] == 0) {
                ASSERT_EQ(after[i + 3], 0) << i;
                continue;
            }
            ASSERT_EQ(std::vector<uint8_t>(after.begin() + long(i), after.begin() + long(i + 3)),
                      std::vector<uint8_t>(before.begin() + long(i), before.begin() + long(i + 3)))
                << i;
        }
        // The tool only has to decode the file to the same size; its pixels are not compared.
        if (HaveConvert()) {
            const std::vector<uint8_t> tool = ToolPixels(out, alpha);
            EXPECT_EQ(tool.size(), before.size());
        }
    }
}

} // namespace
} // namespace vardelo
