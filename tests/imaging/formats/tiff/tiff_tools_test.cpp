// Files written by libtiff's tiffcp and by ImageMagick, read back and compared pixel by pixel
// with ImageMagick's own decode.
#include <gtest/gtest.h>

#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

// One way of producing a TIFF with external tools, with what reading it back must give: the pixel
// format the reader should choose and the largest per-channel difference allowed against
// ImageMagick's decode of the same file.
struct TToolCase {
    const char* name;
    // The placeholders are replaced textually before the command runs, so a command may use each
    // of them several times and may append suffixes to them to name intermediate files.
    const char* make; // shell command; {src} is the source picture, {out} the TIFF
    TIEPixelFormat format;
    // Compared with MaxDifference, which reports the single worst channel over all pixels, so 0
    // demands an exact match and 2 allows every sample to be off by up to two.
    int tolerance;
    bool native = false; // NativePixelFormat
};

// Lets gtest print a failing parameter by its case name instead of dumping the struct's raw bytes.
void PrintTo(const TToolCase& c, std::ostream* os) {
    *os << c.name;
}

class TiffToolFiles : public ::testing::TestWithParam<TToolCase> {};

// Builds one source picture, runs the case's command on it, reads the output with ReadTiff and
// compares format and pixels with ImageMagick's own decode of that output.
TEST_P(TiffToolFiles, MatchImageMagicksDecode) {
    if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools missing";
    const TToolCase& c = GetParam();
    const std::string dir = ScratchDir();
    const std::string src = dir + "src.tif";
    // The fixed seed and size give the same 45x29 plasma picture on every run, stored uncompressed
    // at 8 bits, so every case starts from identical samples.
    ASSERT_TRUE(RunTool("convert -size 45x29 -seed 7 plasma:fractal -depth 8 -compress none '" +
                        src + "'"));
    std::string cmd = c.make;
    // Each loop replaces every occurrence, so "{src}.1.tif" in the bilevel commands becomes the
    // source path with ".1.tif" appended, an intermediate file in the same scratch folder.
    for (size_t at; (at = cmd.find("{src}")) != std::string::npos;) cmd.replace(at, 5, src);
    for (size_t at; (at = cmd.find("{out}")) != std::string::npos;)
        cmd.replace(at, 5, dir + "out.tif");
    ASSERT_TRUE(RunTool(cmd)) << cmd;
    TLoaded l;
    // Set before loading so the reader keeps the file's own layout; without it the native cases
    // would read back as ie24RGB and fail the format check.
    l.params.NativePixelFormat = c.native;
    LoadTiffFile(dir + "out.tif", l);
    ASSERT_FALSE(l.aborting);
    ASSERT_GT(l.bitmap.Width(), 0); // the size itself is compared with ImageMagick's below
    EXPECT_EQ(l.bitmap.PixelFormat(), c.format);
    // When convert fails MagickRgb returns an empty vector and MaxDifference returns 1000, which
    // exceeds every tolerance here, so a broken decode cannot pass.
    EXPECT_LE(MaxDifference(l.bitmap, MagickRgb(dir + "out.tif", dir)), c.tolerance);
}

// Each entry is a compression, layout or sample depth to read back; the non-zero tolerances are on
// 16-bit, CMYK and L*a*b* files, and the native entries expect the file's own pixel format instead
// of ie24RGB.
const TToolCase kToolCases[] = {
    {"none", "tiffcp -c none {src} {out}", ie24RGB, 0},
    {"lzw", "tiffcp -c lzw {src} {out}", ie24RGB, 0},
    {"lzw_predictor", "tiffcp -c lzw:2 {src} {out}", ie24RGB, 0},
    {"packbits", "tiffcp -c packbits {src} {out}", ie24RGB, 0},
    {"zip", "tiffcp -c zip {src} {out}", ie24RGB, 0},
    {"zip_predictor", "tiffcp -c zip:2 {src} {out}", ie24RGB, 0},
    {"separate", "tiffcp -p separate {src} {out}", ie24RGB, 0},
    {"separate_lzw_predictor", "tiffcp -p separate -c lzw:2 {src} {out}", ie24RGB, 0},
    {"tiled", "tiffcp -t -w 16 -l 16 {src} {out}", ie24RGB, 0},
    {"tiled_lzw", "tiffcp -t -w 16 -l 32 -c lzw {src} {out}", ie24RGB, 0},
    {"big_endian", "tiffcp -B -c lzw {src} {out}", ie24RGB, 0},
    {"strips_of_3", "tiffcp -r 3 -c packbits {src} {out}", ie24RGB, 0},
    {"bilevel_none", "convert {src} -threshold 50% -type bilevel -depth 1 -compress none {out}",
     ie1g, 0},
    {"bilevel_g3",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -c g3 {src}.1.tif "
     "{out}",
     ie1g, 0},
    {"bilevel_g3_2d",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -c g3:2d "
     "{src}.1.tif {out}",
     ie1g, 0},
    {"bilevel_g3_2d_fill",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -c g3:2d:fill "
     "{src}.1.tif {out}",
     ie1g, 0},
    {"bilevel_g4",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -c g4 {src}.1.tif "
     "{out}",
     ie1g, 0},
    {"bilevel_g4_lsb",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -f lsb2msb -c g4 "
     "{src}.1.tif {out}",
     ie1g, 0},
    {"bilevel_lsb_none",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -f lsb2msb -c none "
     "{src}.1.tif {out}",
     ie1g, 0},
    {"bilevel_rle",
     "convert {src} -threshold 50% -type bilevel -depth 1 {src}.1.tif && tiffcp -c none "
     "{src}.1.tif {out}.n.tif && convert {out}.n.tif -compress RLE {out}",
     ie1g, 0},
    {"bilevel_lzw_minisblack",
     "convert {src} -threshold 50% -type bilevel -depth 1 -define tiff:photometric=min-is-black "
     "-compress lzw {out}",
     ie1g, 0},
    {"gray8", "convert {src} -colorspace gray -depth 8 -compress lzw {out}", ie24RGB, 0},
    {"gray4", "convert {src} -colorspace gray -depth 4 {out}", ie24RGB, 0},
    {"gray2", "convert {src} -colorspace gray -depth 2 {out}", ie24RGB, 0},
    {"gray16", "convert {src} -colorspace gray -depth 16 {out}", ie24RGB, 1},
    {"gray16_big_endian", "convert {src} -colorspace gray -depth 16 -endian MSB {out}", ie24RGB, 1},
    {"gray_alpha",
     "convert {src} -colorspace gray -alpha set -channel A -fx 0.5 +channel -depth 8 {out}",
     ie24RGB, 0},
    {"rgb16", "convert {src} -depth 16 {out}", ie24RGB, 0},
    {"rgb16_big_endian_lzw", "convert {src} -depth 16 -endian MSB -compress lzw {out}", ie24RGB, 0},
    {"rgba", "convert {src} -alpha set -channel A -fx 0.5 +channel -depth 8 {out}", ie24RGB, 0},
    {"palette", "convert {src} -colors 16 -type palette -depth 8 {out}", ie24RGB, 0},
    {"palette4", "convert {src} -colors 12 -type palette -depth 4 {out}", ie24RGB, 0},
    {"cmyk", "convert {src} -colorspace cmyk -depth 8 {out}", ie24RGB, 2},
    // The row converter's L*a*b* formula is simpler than ImageMagick's: close, not equal.
    {"lab", "convert {src} -colorspace Lab -depth 8 {out}", ie24RGB, 12},
    {"cmyk16", "convert {src} -colorspace cmyk -depth 16 {out}", ie24RGB, 2},
    // Long runs (make-up codes) on a wide page.
    {"wide_g3_2d",
     "convert -size 1800x40 -seed 2 plasma:fractal -blur 0x30 -threshold 50% -type bilevel -depth "
     "1 {out}.1.tif && tiffcp -c g3:2d {out}.1.tif {out}",
     ie1g, 0},
    {"wide_g4",
     "convert -size 1800x40 -seed 2 plasma:fractal -blur 0x30 -threshold 50% -type bilevel -depth "
     "1 {out}.1.tif && tiffcp -c g4 {out}.1.tif {out}",
     ie1g, 0},
    {"wide_g3",
     "convert -size 3000x20 xc:white -fill black -draw 'rectangle 100,2 2900,10' -type bilevel "
     "-depth 1 {out}.1.tif && tiffcp -c g3 {out}.1.tif {out}",
     ie1g, 0},
    {"native_gray8", "convert {src} -colorspace gray -depth 8 {out}", ie8g, 0, true},
    {"native_gray16", "convert {src} -colorspace gray -depth 16 {out}", ie16gray, 1, true},
    {"native_palette", "convert {src} -colors 200 -type palette -depth 8 {out}", ie8p, 0, true},
    {"native_cmyk", "convert {src} -colorspace cmyk -depth 8 {out}", ieCMYK, 2, true},
    {"native_rgb48", "convert {src} -depth 16 -endian MSB {out}", ieRGB48, 1, true},
    {"native_bilevel", "convert {src} -threshold 50% -type bilevel -depth 1 {out}", ie1g, 0, true},
};

// The generator names each instance after its case; gtest accepts only unique names of letters,
// digits and underscores, which every name in the table keeps.
INSTANTIATE_TEST_SUITE_P(Tools, TiffToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vardelo::testing
