// Same format in, same pixels out: for every layout each lossless reader accepts, a small file
// made by ImageMagick (or netpbm, libtiff's tiffcp) goes through the conversion run's road at
// its own size (load, resample with both sides automatic, save under the same extension) and
// must come back pixel for pixel and alpha for alpha, with ImageMagick's decode as the judge.
// 16-bit samples are kept as their high byte, so the judge compares high bytes throughout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::HaveConvert;
using test::TTempDir;

// Runs the command in a subshell with its output and errors discarded, and success means exit
// status zero. The parentheses silence a pipeline or an && chain as a whole, not just its last
// step, which the table commands rely on.
bool Run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// True when the shell finds the program on the path. The tables use it to skip when the tools
// their sources need are absent.
bool HaveTool(const std::string& name) {
    return Run("command -v " + name);
}

// Returns everything the command writes to standard output. A failed popen gives an empty string,
// which callers treat as an unreadable decode.
std::string Capture(const std::string& command) {
    std::string out;
    // The unique_ptr hands the pipe to pclose on every return path, including the early one below.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[65536];
    // Reads in 64 KiB chunks until fread gives 0 at end of output or on error. The command's exit
    // status is not looked at, so only emptiness signals failure.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    return out;
}

// ImageMagick's decode as 8-bit red, green, blue, alpha: the high byte of each 16-bit sample.
std::vector<uint8_t> Judge(const std::string& file, bool alpha) {
    // Without alpha, -alpha off is added so alpha plays no part. With -depth 16 each sample is two
    // bytes, and Mismatches steps in fours, so both calls need the same four-sample rgba layout.
    const std::string raw = Capture("convert '" + file + "'" + (alpha ? "" : " -alpha off") +
                                    " -depth 16 rgba:- 2>/dev/null");
    std::vector<uint8_t> out;
    // One byte comes out for every two that go in.
    out.reserve(raw.size() / 2);
    // Keeps the second byte of each two-byte sample as its high byte. The bound i + 1 < size skips
    // a trailing odd byte, and an empty capture gives an empty vector, which CheckRoundTrip
    // rejects.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) out.push_back(uint8_t(raw[i + 1]));
    return out;
}

// Pixels that differ; the colour under a fully transparent pixel does not count.
int Mismatches(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // -1 marks decodes of different length or an empty one, so a judge that read nothing can never
    // pass as zero mismatches.
    if (a.size() != b.size() || a.empty()) return -1;
    int bad = 0;
    // Pixels are four bytes, alpha last. A differing alpha counts once and skips the colour check.
    // For example, 10,20,30,0 and 99,0,0,0 match because both are fully transparent.
    for (size_t i = 0; i + 3 < a.size(); i += 4) {
        if (a[i + 3] != b[i + 3]) {
            ++bad;
            continue;
        }
        if (a[i + 3] == 0) continue;
        // Any differing colour channel adds one, not one per channel.
        bad += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    }
    return bad;
}

// The window's and vardelo-batch's road for -W auto -H auto: load, resample with both sides
// automatic, save under the target's name.
std::string ConvertAtOwnSize(const std::string& in, const std::string& out) {
    // SetDefaults runs before the load, so the load, resample and save all work from the default
    // parameters.
    TImageIO io;
    io.Params().SetDefaults();
    io.LoadFile(in);
    // Failure is returned as non-empty text; an empty string means success, which CheckRoundTrip
    // asserts. A null IEBitmap without an abort also counts as a failed load.
    if (io.Aborting() || !io.IEBitmap()) return "load failed: " + io.AbortReason();
    // Width and height -1 are the automatic sides the header names, so the image keeps its own
    // size and the two decodes have equal lengths for the comparison.
    TImageProc(*io.IEBitmap()).Resample(-1, -1, rfNone);
    // The out path's extension matches the source's, so the same format is written back.
    io.SaveFile(out);
    if (io.Aborting()) return "save failed: " + io.AbortReason();
    return "";
}

// name becomes the test's suffix through CaseName, so it must be unique within its table and a
// valid gtest name.
struct TTripCase {
    const char* name;
    // Shell command making the source; "{in}" is its path, "{tmp}" a scratch file beside it.
    const char* make;
};

// Replaces every {in} and {tmp} with its path in single quotes, {in} first. For example, with tmp
// /d/tmp, "cp {tmp}.png {in}" becomes cp '/d/tmp'.png '/d/in.png', and the shell joins
// '/d/tmp'.png into /d/tmp.png.
std::string Expand(std::string command, const std::string& in, const std::string& tmp) {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{in}", in}, {"{tmp}", tmp}})
        for (size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    return command;
}

void CheckRoundTrip(const TTripCase& c, const std::string& extension, bool alpha) {
    // GTEST_SKIP only returns from this helper, but the calling TEST_P does nothing afterwards, so
    // the test ends marked as skipped.
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    // in and out share the extension, so the same format is read and written.
    const std::string in = dir.Path("in." + extension), out = dir.Path("out." + extension);
    // dir.Path("tmp") is only a stem. Commands append .png, .pgm, .ppm or .tif to it for their
    // scratch files.
    ASSERT_TRUE(Run(Expand(c.make, in, dir.Path("tmp")))) << "could not make " << c.name;
    const std::string failure = ConvertAtOwnSize(in, out);
    ASSERT_EQ(failure, "");
    // tiffcp only lays the samples out anew; ImageMagick misreads some separate-plane files
    // (gray and alpha in tiles), so the file it made itself is the judge's source there.
    const bool relaidOut = std::string(c.make).find("tiffcp") != std::string::npos;
    // For tiffcp rows, {tmp}.tif is ImageMagick's own file before tiffcp rearranged it, so the
    // judge decodes that instead of the relaid input.
    const std::vector<uint8_t> before = Judge(relaidOut ? dir.Path("tmp") + ".tif" : in, alpha),
                               after = Judge(out, alpha);
    // An empty decode of the source stops the test here with a plain message, rather than as a -1
    // from Mismatches.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(Mismatches(before, after), 0);
    // The loop condition checks HasFailure on each step, so it runs only after a failure is
    // recorded. It reports the first pixel breaking Mismatches' rule: alpha differs, or alpha is
    // nonzero and a colour channel differs.
    for (size_t i = 0; i + 3 < before.size() && i + 3 < after.size() && testing::Test::HasFailure();
         i += 4)
        if (before[i + 3] != after[i + 3] ||
            (before[i + 3] != 0 && (before[i] != after[i] || before[i + 1] != after[i + 1] ||
                                    before[i + 2] != after[i + 2]))) {
            // The pixel index is i / 4. For example, i = 100 is pixel 25, which is row 1, column 1
            // of a 24-wide source.
            ADD_FAILURE() << "first differing pixel " << i / 4 << ": " << int(before[i]) << ","
                          << int(before[i + 1]) << "," << int(before[i + 2]) << ","
                          << int(before[i + 3]) << " became " << int(after[i]) << ","
                          << int(after[i + 1]) << "," << int(after[i + 2]) << ","
                          << int(after[i + 3]);
            // Only the first difference is reported, which keeps the log short.
            break;
        }
}

// Gives names such as Layouts/PngRoundTripTable.ComesBackPixelForPixel/Gray8.
std::string CaseName(const testing::TestParamInfo<TTripCase>& info) {
    return info.param.name;
}

// Shared command prefixes. Each row appends its options and target, so the trailing space is
// needed, and -seed 4 makes the plasma identical on every run.
#define PLASMA "convert -seed 4 -size 24x12 plasma: "
#define GRADIENT "convert -size 24x12 gradient:red-blue "
#define GRAY "convert -size 24x12 gradient:black-white "
// Red to blue with a transparent square, a half-transparent band and opaque rest.
#define HOLES                                                                                      \
    "convert -size 24x12 gradient:red-blue \\( -size 24x12 xc:white -fill 'gray(64)' "             \
    "-draw 'rectangle 0,8 23,11' -fill black -draw 'rectangle 2,2 7,6' \\) -alpha off "            \
    "-compose copy_opacity -composite "

// ---------------------------------------------------------------------------------------- PNG

const TTripCase kPngCases[] = {
    {"Gray1", "convert -size 24x12 pattern:gray50 -define png:color-type=0 "
              "-define png:bit-depth=1 {in}"},
    {"Gray2", GRAY "-define png:color-type=0 -define png:bit-depth=2 {in}"},
    {"Gray4", GRAY "-define png:color-type=0 -define png:bit-depth=4 {in}"},
    {"Gray8", GRAY "-define png:color-type=0 -define png:bit-depth=8 {in}"},
    {"Gray16", GRAY "-define png:color-type=0 -define png:bit-depth=16 {in}"},
    // All 256 levels, level 80 transparent through a tRNS gray value.
    {"GrayTransparentLevel", "convert -size 1x256 gradient:black-white -rotate 90 "
                             "-transparent 'rgb(80,80,80)' -define png:color-type=0 "
                             "-define png:bit-depth=8 {in}"},
    {"GrayTransparentLevel16", "convert -size 1x256 gradient:black-white -rotate 90 "
                               "-transparent 'rgb(80,80,80)' -define png:color-type=0 "
                               "-define png:bit-depth=16 {in}"},
    {"Palette1", "convert -size 24x12 pattern:gray50 +level-colors navy,orange "
                 "-define png:color-type=3 -define png:bit-depth=1 {in}"},
    {"Palette2", PLASMA "-colors 4 -define png:color-type=3 -define png:bit-depth=2 {in}"},
    {"Palette4", PLASMA "-colors 16 -define png:color-type=3 -define png:bit-depth=4 {in}"},
    {"Palette8", PLASMA "-colors 200 -define png:color-type=3 -define png:bit-depth=8 {in}"},
    {"PaletteOneTransparentEntry", HOLES "-colors 6 PNG8:{in}"},
    // Entries of partial alpha (64 of 255) beside a transparent and opaque ones.
    {"PaletteGradedTransparency",
     HOLES "{tmp}.png && convert {tmp}.png -alpha extract -depth 8 pgm:{tmp}.pgm && "
           "convert {tmp}.png -alpha off -colors 8 -depth 8 ppm:{tmp}.ppm && "
           "pnmtopng -alpha={tmp}.pgm {tmp}.ppm > {in}"},
    {"Rgb8", PLASMA "-define png:color-type=2 -define png:bit-depth=8 {in}"},
    {"Rgb16", PLASMA "-define png:color-type=2 -define png:bit-depth=16 {in}"},
    {"GrayAlpha8", GRAY "-alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 "
                        "-define png:bit-depth=8 {in}"},
    {"GrayAlpha16", GRAY "-alpha set -channel A -fx 'i/w' +channel -define png:color-type=4 "
                         "-define png:bit-depth=16 {in}"},
    {"Rgba8", HOLES "-define png:color-type=6 -define png:bit-depth=8 {in}"},
    {"Rgba16", HOLES "-define png:color-type=6 -define png:bit-depth=16 {in}"},
    {"Rgba8Interlaced", HOLES "-interlace PNG -define png:color-type=6 {in}"},
};

// The netpbm check is there because PaletteGradedTransparency builds its file with pnmtopng. Alpha
// is judged, so transparency must survive the trip as well as colour.
class PngRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(PngRoundTripTable, ComesBackPixelForPixel) {
    if (!HaveTool("pnmtopng")) GTEST_SKIP() << "netpbm is not installed";
    CheckRoundTrip(GetParam(), "png", true);
}
INSTANTIATE_TEST_SUITE_P(Layouts, PngRoundTripTable, testing::ValuesIn(kPngCases), CaseName);

// ---------------------------------------------------------------------------------------- GIF

const TTripCase kGifCases[] = {
    {"BlackAndWhite", "convert -size 24x12 pattern:gray50 {in}"},
    {"TwoColours", "convert -size 24x12 pattern:gray50 +level-colors navy,orange {in}"},
    {"EightGrays", "convert -size 32x8 gradient:black-white -colors 8 {in}"},
    {"SixteenColours", PLASMA "-colors 16 {in}"},
    {"ManyColours", "convert -seed 4 -size 64x32 plasma: -colors 256 {in}"},
    // 15 colours and the transparent entry fill all 16 entries of a 4-bit table.
    {"FullTableWithTransparency",
     "convert -seed 4 -size 16x8 plasma: -colors 15 \\( -size 16x8 xc:white -fill black "
     "-draw 'rectangle 0,0 3,3' \\) -alpha off -compose copy_opacity -composite {in}"},
    {"Transparency", HOLES "-colors 30 {in}"},
    {"Interlaced", PLASMA "-colors 64 -interlace GIF {in}"},
};

// GIF rows need only ImageMagick. Alpha is judged, and Mismatches ignores the colour under fully
// transparent pixels.
class GifRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(GifRoundTripTable, ComesBackPixelForPixel) {
    CheckRoundTrip(GetParam(), "gif", true);
}
INSTANTIATE_TEST_SUITE_P(Layouts, GifRoundTripTable, testing::ValuesIn(kGifCases), CaseName);

// ---------------------------------------------------------------------------------------- BMP
// The BMP reader takes no alpha unless asked (BmpAlphaChannel), so the judge looks at colour.

const TTripCase kBmpCases[] = {
    {"OneBit", "convert -size 24x12 pattern:gray50 -type bilevel BMP3:{in}"},
    {"FourBitColours", PLASMA "-colors 16 BMP3:{in}"},
    {"FourBitGrays", "convert -size 32x8 gradient:black-white -colors 8 -type palette BMP3:{in}"},
    {"EightBit", PLASMA "-colors 180 -type palette BMP3:{in}"},
    {"EightBitRle", PLASMA "-colors 180 -type palette -compress RLE BMP3:{in}"},
    {"TwentyFourBit", PLASMA "-type truecolor BMP3:{in}"},
    {"Version4Header", PLASMA "-type truecolor BMP:{in}"},
};

// Only red, green and blue are compared, so the Version4Header row is checked for colour alone.
class BmpRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(BmpRoundTripTable, ComesBackPixelForPixel) {
    CheckRoundTrip(GetParam(), "bmp", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, BmpRoundTripTable, testing::ValuesIn(kBmpCases), CaseName);

// --------------------------------------------------------------------------------------- TIFF

#define TIFFCP "{tmp}.tif && tiffcp "
// Rows joined with TIFFCP first write {tmp}.tif through ImageMagick. tiffcp then rewrites it into
// {in} using tiles (-t -w -l), separate planes (-p separate), a row count per strip (-r) or LZW
// with predictor 2 (-c lzw:2).
const TTripCase kTiffCases[] = {
    {"Rgb8", PLASMA "-depth 8 -compress none {in}"},
    {"Rgb8Lzw", PLASMA "-depth 8 -compress lzw {in}"},
    {"Rgb8Zip", PLASMA "-depth 8 -compress zip {in}"},
    {"Rgb8PackBits", PLASMA "-depth 8 -compress rle {in}"},
    {"Rgb8BigEndian", PLASMA "-depth 8 -endian MSB {in}"},
    {"Rgb8Predictor", PLASMA "-depth 8 -compress lzw -define tiff:predictor=2 {in}"},
    {"Rgb8Tiles", PLASMA "-depth 8 " TIFFCP "-t -w 16 -l 16 {tmp}.tif {in}"},
    {"Rgb8PlanarStrips", PLASMA "-depth 8 " TIFFCP "-p separate -r 5 {tmp}.tif {in}"},
    {"Rgb8PlanarTiles", PLASMA "-depth 8 " TIFFCP "-p separate -t -w 16 -l 16 {tmp}.tif {in}"},
    {"Rgb8PlanarTilesLzw",
     PLASMA "-depth 8 " TIFFCP "-p separate -t -w 16 -l 16 -c lzw:2 {tmp}.tif {in}"},
    {"Rgb16", PLASMA "-depth 16 {in}"},
    {"Rgb16PlanarTiles", PLASMA "-depth 16 -interlace plane -define tiff:tile-geometry=16x16 {in}"},
    {"Rgba8", HOLES "-depth 8 {in}"},
    {"Rgba8Deflate", HOLES "-depth 8 -compress zip {in}"},
    {"Rgba8DeflatePredictor", HOLES "-depth 8 -compress zip -define tiff:predictor=2 {in}"},
    {"Rgba16", HOLES "-depth 16 {in}"},
    {"Rgba8PlanarTiles", HOLES "-depth 8 " TIFFCP "-p separate -t -w 16 -l 16 {tmp}.tif {in}"},
    {"Gray1", "convert -size 24x12 pattern:gray50 -type bilevel {in}"},
    {"Gray1Fax", "convert -size 24x12 pattern:gray50 -type bilevel -compress group4 {in}"},
    {"Gray2", GRAY "-type grayscale -depth 2 {in}"},
    {"Gray4", GRAY "-type grayscale -depth 4 {in}"},
    {"Gray8", GRAY "-type grayscale -depth 8 {in}"},
    {"Gray8Tiles", GRAY "-type grayscale -depth 8 " TIFFCP "-t -w 16 -l 16 {tmp}.tif {in}"},
    {"Gray16", GRAY "-type grayscale -depth 16 {in}"},
    {"GrayAlpha8", GRAY "-alpha set -channel A -fx 'i/w' +channel -depth 8 {in}"},
    {"GrayAlpha8PlanarTiles", GRAY "-alpha set -channel A -fx 'i/w' +channel -depth 8 " TIFFCP
                                   "-p separate -t -w 16 -l 16 {tmp}.tif {in}"},
    {"Palette8", PLASMA "-colors 100 -type palette -depth 8 {in}"},
    {"Palette4", PLASMA "-colors 16 -type palette -depth 4 {in}"},
};

// Several rows need tiffcp, and CheckRoundTrip picks its judge source by that tool's name, so the
// whole table skips without it.
class TiffRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(TiffRoundTripTable, ComesBackPixelForPixel) {
    if (!HaveTool("tiffcp")) GTEST_SKIP() << "libtiff's tools are not installed";
    CheckRoundTrip(GetParam(), "tif", true);
}
INSTANTIATE_TEST_SUITE_P(Layouts, TiffRoundTripTable, testing::ValuesIn(kTiffCases), CaseName);

// ---------------------------------------------------------------------------------- PCX, DCX

const TTripCase kPcxCases[] = {
    {"OneBit", "convert -size 24x12 pattern:gray50 -type bilevel {in}"},
    {"SixteenColours", PLASMA "-colors 16 {in}"},
    {"EightBit", PLASMA "-colors 200 -type palette {in}"},
    {"TwentyFourBit", PLASMA "-type truecolor {in}"},
    {"FourPlanes", PLASMA "ppm:- | pnmquant 16 | ppmtopcx -planes 4 > {in}"},
    {"TwoBitsPacked", PLASMA "ppm:- | pnmquant 4 | ppmtopcx -packed > {in}"},
    {"OneBitThreePlanes", PLASMA "ppm:- | pnmquant 8 | ppmtopcx -planes 3 > {in}"},
};

// Rows piping through pnmquant and ppmtopcx need netpbm. pnmquant cuts the colours to what the
// layout holds: 16 for four 1-bit planes, 8 for three, 4 for packed 2-bit pixels.
class PcxRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(PcxRoundTripTable, ComesBackPixelForPixel) {
    if (!HaveTool("ppmtopcx")) GTEST_SKIP() << "netpbm is not installed";
    CheckRoundTrip(GetParam(), "pcx", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, PcxRoundTripTable, testing::ValuesIn(kPcxCases), CaseName);

// Both rows are single images made by ImageMagick alone.
const TTripCase kDcxCases[] = {
    {"TwentyFourBit", PLASMA "-type truecolor {in}"},
    {"EightBit", PLASMA "-colors 100 -type palette {in}"},
};

// No tool check is needed beyond ImageMagick, since both rows use convert only.
class DcxRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(DcxRoundTripTable, ComesBackPixelForPixel) {
    CheckRoundTrip(GetParam(), "dcx", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, DcxRoundTripTable, testing::ValuesIn(kDcxCases), CaseName);

// ---------------------------------------------------------------------------- PBM, PGM, PPM
// Samples are read rounded to nearest, not cut to their high byte, so the 16-bit sources hold
// 8-bit levels (x 257) on which both ways agree.

const TTripCase kPbmCases[] = {
    {"Binary", "convert -size 24x12 pattern:gray50 {in}"},
    {"Plain", "convert -size 24x12 pattern:gray50 -compress none {in}"},
};
// pamdepth changes the maxval. From 8-bit levels, 65535 gives v × 257, for example 128 × 257 =
// 0x8080, whose high byte is 128 again.
const TTripCase kPgmCases[] = {
    {"Binary", GRAY "-depth 8 {in}"},
    {"Plain", GRAY "-depth 8 -compress none {in}"},
    {"Maxval15", GRAY "-depth 8 pgm:- | pamdepth 15 > {in}"},
    {"Sixteen", GRAY "-depth 8 pgm:- | pamdepth 65535 > {in}"},
};
// Maxval1 leaves each channel at 0 or full, eight colours in all.
const TTripCase kPpmCases[] = {
    {"Binary", PLASMA "-depth 8 {in}"},
    {"Plain", PLASMA "-depth 8 -compress none {in}"},
    {"Sixteen", PLASMA "-depth 8 ppm:- | pamdepth 65535 > {in}"},
    {"Maxval1", PLASMA "-depth 8 ppm:- | pamdepth 1 > {in}"},
};

// PBM rows use convert only, so this table has no netpbm skip.
class PbmRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(PbmRoundTripTable, ComesBackPixelForPixel) {
    CheckRoundTrip(GetParam(), "pbm", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, PbmRoundTripTable, testing::ValuesIn(kPbmCases), CaseName);

class PgmRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(PgmRoundTripTable, ComesBackPixelForPixel) {
    // Two rows are built with pamdepth, which is why netpbm is required.
    if (!HaveTool("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
    CheckRoundTrip(GetParam(), "pgm", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, PgmRoundTripTable, testing::ValuesIn(kPgmCases), CaseName);

class PpmRoundTripTable : public testing::TestWithParam<TTripCase> {};
TEST_P(PpmRoundTripTable, ComesBackPixelForPixel) {
    // The Sixteen and Maxval1 rows go through pamdepth, so netpbm must be present.
    if (!HaveTool("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
    CheckRoundTrip(GetParam(), "ppm", false);
}
INSTANTIATE_TEST_SUITE_P(Layouts, PpmRoundTripTable, testing::ValuesIn(kPpmCases), CaseName);

} // namespace
} // namespace vardelo
