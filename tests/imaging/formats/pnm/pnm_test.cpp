/*
 * Checks the PBM, PGM and PPM reader and writer by running in-memory files through PxmReader and
 * PxmWriter with the TPxm harness, then looking at the pixels, the parameters, the abort flag and
 * reason, and the warnings. Hand-made byte strings cover scaling by maxval, rewriting plain kinds
 * as binary ones, row padding, header-only reads, refusals, truncation, and samples that are not
 * numbers or are above maxval. The last two tests compare against netpbm and ImageMagick
 * command-line tools and skip when those are not installed. A TPxm serves one read, optionally
 * followed by writes that take the parameters the read left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/colors.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/pnm/pnm.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

// Embedded zero bytes survive only when the argument is already a std::string, which is why the
// binary cases use the s suffix: a plain literal converts through const char* and stops at its
// first zero byte.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The progress record points at this object's own aborting, reason and warnings, so the reader and
// writer report straight into these members; a copy of a TPxm would still report into the
// original's members.
struct TPxm {
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool aborting = false;
    std::string reason;
    std::vector<std::string> warnings;
    TProgressRecord progress;
    TPxm() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
        progress.Warnings = &warnings;
    }
    void Read(const Bytes& bytes, bool preview = false) {
        TMemoryStream s(bytes);
        PxmReader(s, bitmap, params, progress, preview, nullptr);
    }
    // Writes with whatever params the last Read left, so the comments, BitsPerSample and kind read
    // from a file decide the header written back unless a test changes them in between.
    Bytes Write() {
        TMemoryStream s;
        PxmWriter(s, bitmap, params, progress, nullptr);
        return s.Data();
    }
    // Goes row by row, three ints per pixel, through GetPixelRGB, so bitmaps of any pixel format
    // compare against the same flat lists.
    std::vector<int> Pixels() { // red, green, blue per pixel
        std::vector<int> v;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const TRGB c = bitmap.GetPixelRGB(x, y);
                v.insert(v.end(), {c.r, c.g, c.b});
            }
        return v;
    }
};

// In PBM a 1 is black, so "1 0 1" gives black, white, black, and the comment loses its trailing
// spaces. The binary row packs those pixels most significant bit first as 101 and pads with zeros
// to 10100000, the byte 0xA0.
TEST(Pxm, PlainBitmapKeepsItsCommentAndSavesAsBinary) {
    TPxm p;
    p.Read(Text("P1\n# made by hand  \n3 1\n1 0 1\n"));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(p.Pixels(), (std::vector<int>{0, 0, 0, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(p.params.PxmComments, (std::vector<std::string>{"made by hand"}));
    EXPECT_EQ(p.Write(), Text("P4 \n# made by hand\n3 1\n\xA0"));
}

// Every sample is scaled by its maxval to 8 bits, rounded to nearest.
TEST(Pxm, SamplesAreScaledByTheirMaxval) {
    // Worked numbers: maxval 15 turns 7 into 7*255/15 = 119 and 8 into 136, and maxval 1000 turns
    // 500 into 127.5, rounded to 128. Maxvals above 255 take two big-endian bytes per sample, so
    // 0x8000 of 65535 also gives 128, and 0x03E8 and 0x01F4 of 1000 give 255 and 128.
    const struct {
        const char* name;
        Bytes file;
        std::vector<int> expected;
    } cases[] = {
        {"P5 maxval 15", Text("P5 3 1 15\n\x0F\x00\x07"s), {255, 255, 255, 0, 0, 0, 119, 119, 119}},
        {"P6 maxval 15", Text("P6 1 1 15\n\x0F\x01\x08"), {255, 17, 136}},
        {"P2 maxval 1000", Text("P2 3 1 1000 0 500 1000"), {0, 0, 0, 128, 128, 128, 255, 255, 255}},
        {"P3 maxval 255", Text("P3 1 1 255 1 2 3"), {1, 2, 3}},
        {"P2 above maxval", Text("P2 1 1 1 7"), {255, 255, 255}},
        {"P5 16-bit", Text("P5 2 1 65535\n\xFF\xFF\x80\x00"s), {255, 255, 255, 128, 128, 128}},
        {"P6 16-bit", Text("P6 1 1 1000\n\x03\xE8\x01\xF4\x00\x00"s), {255, 128, 0}},
        {"P5 maxval 1", Text("P5 2 1 1\n\x01\x00"s), {255, 255, 255, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(c.file);
        EXPECT_FALSE(p.aborting) << c.name << ": " << p.reason;
        EXPECT_EQ(p.Pixels(), c.expected) << c.name;
    }
}

// Graymaps and pixmaps are written with maxval 255 even when they were read with 9, because their
// samples were already scaled to 8 bits; bitmaps carry no maxval.
TEST(Pxm, KindsAreWrittenBackAsTheirBinaryForm) {
    const struct {
        std::string file, header;
    } cases[] = {
        {"P1 2 1 0 1", "P4 2 1\n"},         {"P4 2 1\n\x40", "P4 2 1\n"},
        {"P2 2 1 9 0 9", "P5 2 1 255\n"},   {"P5 2 1 9\n\x00\x09"s, "P5 2 1 255\n"},
        {"P3 1 1 9 1 2 3", "P6 1 1 255\n"}, {"P6 1 1 255\n\x01\x02\x03", "P6 1 1 255\n"},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(Text(c.file));
        ASSERT_FALSE(p.aborting) << c.file << ": " << p.reason;
        const Bytes out = p.Write();
        // Only the header prefix is compared; the pixel bytes after it differ from kind to kind.
        const std::string head(out.begin(), out.begin() + std::ptrdiff_t(c.header.size()));
        EXPECT_EQ(head, c.header) << c.file;
    }
}

TEST(Pxm, GraymapSavesItsGrayLevels) {
    TPxm p;
    p.Read(Text("P2 2 1 255 17 200"));
    EXPECT_EQ(p.Write(), Text("P5 2 1 255\n\x11\xC8"));
}

// The same 16-bit file is read twice. By default the samples drop to 8 bits while BitsPerSample
// stays 16, so the writer widens them again and the low bytes are lost; with NativePixelFormat the
// ieRGB48 bitmap writes back byte for byte.
TEST(Pxm, SixteenBitPixmapIsWrittenWithSixteenBitSamples) {
    const Bytes file = Text("P6 1 1 65535\n\x12\x34\xAB\xCD\x00\xFF"s);
    TPxm eight;
    eight.Read(file);
    EXPECT_EQ(eight.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(eight.params.BitsPerSample, 16);
    // 0x1234 -> 18, 0xABCD -> 171, 0x00FF -> 1, each written back as x 257
    EXPECT_EQ(eight.Write(), Text("P6 1 1 65535\n\x12\x12\xAB\xAB\x01\x01"s));

    TPxm native;
    // Set before Read, because the read decides the bitmap's pixel format.
    native.params.NativePixelFormat = true;
    native.Read(file);
    EXPECT_EQ(native.bitmap.PixelFormat(), ieRGB48);
    EXPECT_EQ(native.Write(), file);
}

// Ten pixels need two bytes per row, and only the top two bits of each second byte are pixels:
// 0x7F keeps 01 and becomes 0x40, and 0x3F keeps 00 and becomes 0x00, so stray padding bits are
// not written back.
TEST(Pxm, BitmapRowsKeepTheirPaddingClear) {
    TPxm p;
    p.Read(Text("P4 10 2\n\x80\x7F\xC0\x3F"s));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.Write(), Text("P4 10 2\n\x80\x40\xC0\x00"s));
}

TEST(Pxm, HeaderOnlyFillsTheParameters) {
    TPxm p;
    // Comments are gathered from anywhere in the header, before or after the size and the maxval,
    // and the blanks around their text are dropped.
    p.Read(Text("P3\n#a\n# b\n4 2\n#c\n7\n"), true);
    EXPECT_FALSE(p.aborting);
    EXPECT_TRUE(p.bitmap.IsEmpty());
    EXPECT_EQ(p.params.Width, 4);
    EXPECT_EQ(p.params.Height, 2);
    EXPECT_EQ(p.params.SamplesPerPixel, 3);
    EXPECT_EQ(p.params.PxmComments, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Pxm, BadHeadersAreRefusedWithAReason) {
    // Each reason is matched as a substring. Maxval 0, 65536, a missing maxval and one of 100000
    // digits are all refused; "claims" marks sizes whose pixel data cannot fit in the bytes that
    // remain.
    const struct {
        std::string file, reason;
    } cases[] = {
        {"P7 1 1 255\n", "not a PBM, PGM or PPM file"},
        {"P5 0 2 255\n", "no valid size"},
        {"P5 2 1 0\n\x00\x00", "maxval"},
        {"P6 1 1 65536\n", "maxval"},
        {"P2 1 1", "maxval"},
        {"P5 1 1 " + std::string(100000, '9') + "\n\x01", "maxval"},
        {"P6 3000 3000 255\n\x01\x02\x03", "claims"},
        {"P5 2 2 255\n\x10\x20\x30", "claims"}, // binary rows are counted before anything
        {"", "not a PBM"},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(Text(c.file));
        EXPECT_TRUE(p.aborting) << c.file.substr(0, 20);
        EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
    }
}

// What a truncated file does not hold is black, and the load says it is incomplete.
TEST(Pxm, TruncatedDataLeavesBlackAndAReason) {
    // The fill is black whatever the kind. In the P1 case the three zeros read are white and only
    // the missing fourth pixel is black; in the P4 case the one byte gives a white first row and
    // the absent second row is black.
    const struct {
        std::string file;
        std::vector<int> expected;
    } cases[] = {
        {"P2 2 2 255 16 32 48", {16, 16, 16, 32, 32, 32, 48, 48, 48, 0, 0, 0}},
        {"P1 2 2 0 0 0", {255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}},
        {"P4 2 2\n\x00"s, {255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(Text(c.file));
        EXPECT_TRUE(p.aborting) << c.file;
        EXPECT_NE(p.reason.find("ends too soon"), std::string::npos) << p.reason;
        EXPECT_EQ(p.Pixels(), c.expected) << c.file;
    }
}

// A plain sample that is not a number is damage: the load fails and says where.
TEST(Pxm, PlainSamplesThatAreNotNumbersFailTheLoad) {
    // A token is judged whole, up to whitespace, so "7,8", "0x10", "5e", "1.5" and "-5" are
    // refused rather than read in part, and 2 is refused in a P1 file. The position is the pixel's
    // x,y, not the sample index: the fifth sample of the 1x2 pixmap belongs to pixel 0,1. Reasons
    // are compared exactly.
    const struct {
        std::string file, reason;
    } cases[] = {
        {"P2 3 1 255 10 x 30", "PGM sample at 1,0 is not a number"},
        {"P3 1 2 255 1 2 3 4 5e 6", "PPM sample at 0,1 is not a number"},
        {"P2 2 1 255 7 0x10", "PGM sample at 1,0 is not a number"},
        {"P1 3 1 1 2 1", "PBM sample at 1,0 is not a number"},
        {"P2 2 1 255 -5 7", "PGM sample at 0,0 is not a number"},
        {"P3 1 1 255 1 1.5 3", "PPM sample at 0,0 is not a number"},
        {"P2 2 1 255 7,8", "PGM sample at 0,0 is not a number"},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(Text(c.file));
        EXPECT_TRUE(p.aborting) << c.file;
        EXPECT_EQ(p.reason, c.reason) << c.file;
    }
}

// Samples above maxval read as maxval, and the load says the file broke its own limit.
TEST(Pxm, SamplesAboveMaxvalReadAsMaxvalWithAWarning) {
    // One warning per file, however many samples overflow. Maxval 9 turns 1 into 28, while
    // 99999999999, far past 32 bits, reads as 9 and gives 255; in binary files 101 of 100 and 1001
    // of 1000 are clamped the same way.
    const struct {
        std::string file, warning;
        std::vector<int> expected;
    } cases[] = {
        {"P2 2 1 15 16 15",
         "PGM samples above maxval 15 are read as maxval",
         {255, 255, 255, 255, 255, 255}},
        {"P3 1 1 9 1 99999999999 0", "PPM samples above maxval 9 are read as maxval", {28, 255, 0}},
        {"P5 2 1 100\n\x65\x64"s,
         "PGM samples above maxval 100 are read as maxval",
         {255, 255, 255, 255, 255, 255}},
        {"P6 1 1 1000\n\x03\xE9\x00\x00\x00\x00"s,
         "PPM samples above maxval 1000 are read as maxval",
         {255, 0, 0}},
    };
    for (const auto& c : cases) {
        TPxm p;
        p.Read(Text(c.file));
        EXPECT_FALSE(p.aborting) << c.file << ": " << p.reason;
        EXPECT_EQ(p.Pixels(), c.expected) << c.file;
        EXPECT_EQ(p.warnings, std::vector<std::string>{c.warning}) << c.file;
    }
    // A sample equal to maxval is in range and raises no warning.
    TPxm within;
    within.Read(Text("P2 2 1 15 15 0"));
    EXPECT_TRUE(within.warnings.empty());
}

TEST(Pxm, PlainPixelsMayCarryComments) {
    TPxm p;
    // A comment may sit between the samples of a plain file; it runs to the end of its line, so
    // its digits are not pixels.
    p.Read(Text("P1 2 1\n# 1111\n0\n1"));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.Pixels(), (std::vector<int>{255, 255, 255, 0, 0, 0}));
}

// ---------------------------------------------------------------- independent tools

bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// netpbm's files in all six kinds and several maxvals read as ImageMagick reads them.
TEST(PxmTools, NetpbmFilesReadAsImageMagickSeesThem) {
    if (!test::HaveConvert() || !Shell("command -v pamdepth")) GTEST_SKIP() << "tools missing";
    test::TTempDir dir;
    const std::string src = dir.Path("src.ppm");
    // A fixed seed keeps the plasma the same on every run, and the odd width of 13 leaves padding
    // bits in each P4 row.
    ASSERT_TRUE(Shell("convert -seed 3 -size 13x7 plasma: -depth 8 '" + src + "'"));
    const struct {
        const char* name;
        std::string make;
    } cases[] = {
        {"P6", "cp '" + src + "' {out}"},
        {"P3", "pnmtoplainpnm '" + src + "' > {out}"},
        {"P5", "ppmtopgm '" + src + "' > {out}"},
        {"P2", "ppmtopgm '" + src + "' | pnmtoplainpnm > {out}"},
        {"P4", "ppmtopgm '" + src + "' | pamditherbw | pamtopnm > {out}"},
        {"P1", "ppmtopgm '" + src + "' | pamditherbw | pamtopnm | pnmtoplainpnm > {out}"},
        {"P6 maxval 15", "pamdepth 15 '" + src + "' > {out}"},
        {"P5 maxval 1", "ppmtopgm '" + src + "' | pamdepth 1 > {out}"},
        {"P2 maxval 1000", "ppmtopgm '" + src + "' | pamdepth 1000 | pnmtoplainpnm > {out}"},
        {"P6 maxval 65535", "pamdepth 65535 '" + src + "' > {out}"},
        {"P5 maxval 1000", "ppmtopgm '" + src + "' | pamdepth 1000 > {out}"},
        {"P3 scaled", "pamscale 2 '" + src + "' | pnmtoplainpnm > {out}"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.Path("x.pnm");
        std::string make = c.make;
        // Each command holds exactly one {out}, which becomes the quoted path of the file to load.
        make.replace(make.find("{out}"), 5, "'" + out + "'");
        ASSERT_TRUE(Shell(make)) << c.name;
        TPxm p;
        p.Read(test::ReadFileBytes(out));
        ASSERT_FALSE(p.aborting) << c.name << ": " << p.reason;
        const std::vector<uint8_t> judge = test::ToolPixels(out);
        const std::vector<uint8_t> ours = test::BitmapPixels(p.bitmap);
        ASSERT_EQ(judge.size(), ours.size()) << c.name;
        // Maxvals that do not divide into 255 may round one step apart.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(ours[i] - judge[i]));
        EXPECT_LE(worst, 1) << c.name;
    }
}

// Our files read back to the same pixels in ImageMagick and in netpbm.
TEST(PxmTools, WrittenFilesReadBackInOtherTools) {
    if (!test::HaveConvert() || !Shell("command -v pnmtoplainpnm")) GTEST_SKIP() << "tools missing";
    test::TTempDir dir;
    const std::string src = dir.Path("src.ppm");
    ASSERT_TRUE(Shell("convert -seed 3 -size 13x7 plasma: -depth 8 '" + src + "'"));
    for (const int bits : {1, 8, 16}) {
        for (const int samples : {1, 3}) {
            // PBM is the only 1-bit kind and has no colour, so that pair is skipped.
            if (bits == 1 && samples == 3) continue;
            TPxm p;
            p.Read(test::ReadFileBytes(src));
            p.params.BitsPerSample = bits;
            p.params.SamplesPerPixel = samples;
            // The bitmap itself is made bilevel first, so the expected pixels come from the same
            // image the writer saw.
            if (bits == 1) p.bitmap.ConvertTo(ie1g);
            // The written header then carries a comment line that both tools have to pass over.
            p.params.PxmComments = {"from vardelo"};
            const std::string out = dir.Path("out.pnm");
            test::WriteFileBytes(out, p.Write());
            ASSERT_TRUE(Shell("pnmtoplainpnm '" + out + "'")) << bits << "x" << samples;
            std::vector<uint8_t> expected = test::BitmapPixels(p.bitmap);
            // An 8-bit single-sample file holds gray while the bitmap stays RGB, so each expected
            // triple is replaced by GrayOf of its colour; the stride of 3 relies on BitmapPixels
            // giving three bytes per pixel.
            if (bits == 8 && samples == 1)
                for (size_t i = 0; i < expected.size(); i += 3)
                    expected[i] = expected[i + 1] = expected[i + 2] =
                        GrayOf(expected[i], expected[i + 1], expected[i + 2]);
            EXPECT_EQ(test::ToolPixels(out), expected) << bits << "x" << samples;
        }
    }
}

} // namespace
} // namespace vardelo
