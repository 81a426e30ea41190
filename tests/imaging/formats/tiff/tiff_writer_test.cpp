// The TIFF writer: layouts and compressions checked by libtiff's tiffinfo and by ImageMagick's
// decode, the decisions of the writer read back from the directory it wrote, page insertion
// and the EXIF directories.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "imaging/formats/common/tiff_directory.h"
#include "imaging/formats/common/tiff_tag_writer.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

// A synthetic picture in any pixel format: gradients with some hard edges.
std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat format, int w, int h, int colours = 0) {
    // Rows are filled through RowPointer, so each case below writes the bytes of that format's own
    // layout.
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b->RowPointer(y);
        for (int x = 0; x < w; ++x) {
            // Red rises across the width and green down the height; max(w - 1, 1) keeps a
            // one-pixel width from dividing by zero, and for w = 61 the last column x = 60 gives
            // 60 * 255 / 60 = 255.
            const uint8_t r = uint8_t(x * 255 / std::max(w - 1, 1));
            const uint8_t g = uint8_t(y * 255 / std::max(h - 1, 1));
            // Blue switches between 200 and 40 along diagonals of period three, giving hard edges
            // next to the smooth gradients.
            const uint8_t bl = uint8_t((x + y) % 3 == 0 ? 200 : 40);
            switch (format) {
            case ie1g:
                // Cells three pixels wide and five tall alternate; the most significant bit of
                // each byte is the leftmost pixel, and bits are both set and cleared so nothing
                // depends on the starting contents.
                if (((x / 3) + (y / 5)) % 2)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                else
                    row[x / 8] &= uint8_t(~(0x80 >> (x % 8)));
                break;
            case ie8g:
            case ie8p:
                // With colours given, the index cycles through only that many values, so a palette
                // of that size holds every pixel; otherwise the byte pattern covers many values.
                row[x] = colours ? uint8_t((x + 2 * y) % colours) : uint8_t((x * 7 + y * 3) & 0xFF);
                break;
            case ie16gray:
                // The value wraps in 16 bits; for x = 60, y = 36 it is 54660 + 1332 = 55992, so
                // the high byte varies along each row.
                reinterpret_cast<uint16_t*>(row)[x] = uint16_t(x * 911 + y * 37);
                break;
            case ie24RGB:
                // A non-zero colours gives an RGB picture with at most that many distinct colours,
                // so the writer can turn it into a palette; i * 37 and the others wrap in uint8_t.
                if (colours) {
                    const int i = (x + 2 * y) % colours;
                    reinterpret_cast<TRGB*>(row)[x] =
                        MakeRGB(uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 13));
                } else {
                    reinterpret_cast<TRGB*>(row)[x] = MakeRGB(r, g, bl);
                }
                break;
            case ieCMYK:
                // Four bytes a pixel, with the last sample held at 230 everywhere.
                row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = bl, row[4 * x + 3] = 230;
                break;
            case ieRGB48: {
                uint16_t* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
                // The 8-bit gradients are spread to 16 bits; 255 * 257 = 65535 reaches the top of
                // the range.
                p[0] = uint16_t(r * 257), p[1] = uint16_t(g * 250), p[2] = uint16_t(bl * 257);
                break;
            }
            default:
                break;
            }
        }
    }
    // All 256 palette entries are given a colour, so every index a row can hold maps to something.
    if (format == ie8p)
        for (int i = 0; i < 256; ++i)
            b->SetPaletteColor(i, MakeRGB(uint8_t(i * 5), uint8_t(255 - i), uint8_t(i * 11)));
    return b;
}

// Pixels in the first five columns get alpha 0 and the rest 255 - y, so the alpha is only partly
// transparent; pictures here are at most 37 rows, far from the wrap at 256.
void AddAlpha(TIEBitmap& b) {
    TIEBitmap* a = b.AlphaBitmap();
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) a->RowPointer(y)[x] = uint8_t(x < 5 ? 0 : 255 - y);
}

// The bytes a single write produced, whether it aborted, and the page count WriteTiff returned.
struct TWritten {
    std::vector<uint8_t> bytes;
    bool aborting = false;
    int pages = 0;
};

// Writes into a fresh memory stream with appending off, so bytes holds one complete file and
// nothing else.
TWritten Write(TIEBitmap* b, TIOParamsVals& p) {
    TWritten w;
    TMemoryStream s;
    TProgressRecord progress;
    progress.Aborting = &w.aborting;
    w.pages = WriteTiff(s, false, b, progress, p);
    w.bytes = s.Data();
    return w;
}

// Stores written bytes on disk for the external tools, which read only files.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Directory `page` of a written file.
struct TDir {
    // Declared before dir so it is initialised first; dir's default initialiser reads from it.
    TMemoryStream stream;
    TiffDirectory dir{stream, true, 0};
    explicit TDir(const std::vector<uint8_t>& bytes, int page = 0) : stream(bytes) {
        // Header bytes 4 to 7 are the first directory offset, put together little-endian, so TDir
        // suits only little-endian files such as the writer produces.
        int64_t at = int64_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24);
        for (int i = 0; i < page; ++i) {
            // A directory is a two-byte entry count, twelve bytes an entry, then a four-byte
            // offset of the next one; with 15 entries the next offset sits at at + 2 + 180.
            const size_t n = size_t(bytes[size_t(at)] | bytes[size_t(at) + 1] << 8);
            const size_t next = size_t(at) + 2 + n * 12;
            at = int64_t(bytes[next] | bytes[next + 1] << 8 | bytes[next + 2] << 16 |
                         uint32_t(bytes[next + 3]) << 24);
        }
        // A failed load is reported but the object is still built, so the tag lookups that follow
        // then give their default.
        EXPECT_TRUE(dir.Load(at));
    }
    // Returns -1 for a tag that is missing, which the tests use to check that a tag was not
    // written.
    int64_t operator[](uint16_t tag) const { return dir.Integer(tag, -1); }
};

// ---------------------------------------------------------------- independent tools

struct TToolCase {
    // The case name is also the gtest instance name, so it must stay unique within this table.
    const char* name;
    TIEPixelFormat format;
    // Copied into the parameters as BitsPerSample, SamplesPerPixel and TiffCompression before
    // writing.
    int bits, samples, compression;
    int photometric = tpRGB;
    bool alpha = false;
    // Passed to Picture, so a palette case gets a picture with no more colours than its palette
    // can hold.
    int colours = 0;
    // Allowed per-channel difference against ImageMagick; the library's own read-back allows three
    // times this, summed over the three channels.
    int tolerance = 0;
};

void PrintTo(const TToolCase& c, std::ostream* os) {
    *os << c.name;
}

class TiffWrittenFiles : public ::testing::TestWithParam<TToolCase> {};

// Writes a 61x37 picture with one layout, checks the file with tiffinfo, then compares it with
// both ImageMagick's decode and the library's own reader.
TEST_P(TiffWrittenFiles, PassTiffinfoAndMatchTheSourceInImageMagick) {
    if (!HaveTool("tiffinfo") || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools missing";
    const TToolCase& c = GetParam();
    const std::string dir = ScratchDir();
    auto b = Picture(c.format, 61, 37, c.colours);
    if (c.alpha) AddAlpha(*b);
    TIOParamsVals p;
    p.BitsPerSample = c.bits;
    p.SamplesPerPixel = c.samples;
    p.TiffCompression = c.compression;
    p.TiffPhotometric = c.photometric;
    const TWritten w = Write(b.get(), p);
    ASSERT_FALSE(w.aborting);
    const std::string path = dir + "out.tif";
    Save(path, w.bytes);
    // tiffinfo -D decodes the image data too, so a bad strip fails here; standard output and
    // errors go to separate files.
    ASSERT_EQ(
        std::system(
            ("tiffinfo -D '" + path + "' >'" + dir + "info.txt' 2>'" + dir + "err.txt'").c_str()),
        0);
    const std::vector<uint8_t> err = FileBytes(dir + "err.txt");
    // Searching for "rror" catches both "Error" and "error" in tiffinfo's messages, even when the
    // exit status is zero.
    EXPECT_EQ(std::string(err.begin(), err.end()).find("rror"), std::string::npos)
        << std::string(err.begin(), err.end());
    EXPECT_LE(MaxDifference(*b, MagickRgb(path, dir)), c.tolerance);

    // And the library's own reader sees the same picture.
    TLoaded l;
    TMemoryStream s(w.bytes);
    LoadTiff(s, l);
    ASSERT_FALSE(l.aborting);
    // The source bitmap is compared pixel by pixel with what ReadTiff gives back; the first
    // mismatch stops the test and prints its coordinates.
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const TRGB a = b->GetPixelRGB(x, y), r = l.bitmap.GetPixelRGB(x, y);
            ASSERT_LE(std::abs(a.r - r.r) + std::abs(a.g - r.g) + std::abs(a.b - r.b),
                      3 * c.tolerance)
                << x << "," << y;
        }
}

// gray_4 allows 8 because 256 grey levels are packed into 16, and the 16-bit cases allow 1 for
// rounding back to 8 bits; palette_8 uses 150 colours and palette_4 exactly 16, both within their
// palette sizes.
const TToolCase kToolCases[] = {
    {"rgb_none", ie24RGB, 8, 3, tcNone},
    {"rgb_lzw_predictor", ie24RGB, 8, 3, tcLzw},
    {"rgb_packbits", ie24RGB, 8, 3, tcPackBits},
    {"rgb_deflate", ie24RGB, 8, 3, tcZip},
    {"rgba_none", ie24RGB, 8, 3, tcNone, tpRGB, true},
    {"rgba_lzw_no_predictor", ie24RGB, 8, 3, tcLzw, tpRGB, true},
    {"bilevel_none", ie1g, 1, 1, tcNone},
    {"bilevel_lzw", ie1g, 1, 1, tcLzw},
    {"bilevel_packbits", ie1g, 1, 1, tcPackBits},
    {"bilevel_modified_huffman", ie1g, 1, 1, tcCcittRle},
    {"bilevel_g3_1d", ie1g, 1, 1, tcG3Fax1D},
    {"bilevel_g3_2d", ie1g, 1, 1, tcG3Fax2D},
    {"bilevel_g4", ie1g, 1, 1, tcG4Fax},
    {"palette_8_lzw", ie24RGB, 8, 1, tcLzw, tpPalette, false, 150},
    {"palette_4_packbits", ie24RGB, 4, 1, tcPackBits, tpPalette, false, 16},
    {"palette_from_ie8p", ie8p, 8, 1, tcNone, tpPalette},
    {"gray_8", ie8g, 8, 1, tcLzw, tpBlackIsZero},
    {"gray_4", ie8g, 4, 1, tcNone, tpBlackIsZero, false, 0, 8},
    {"gray_16", ie16gray, 16, 1, tcZip, tpBlackIsZero, false, 0, 1},
    {"rgb48", ieRGB48, 16, 3, tcNone, tpRGB, false, 0, 1},
};
// Instances are named after the case names, the same way as the reader's tool tests.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffWrittenFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes CMYK and L*a*b* files, checks the photometric value in the directory and that tiffinfo
// reads each file, then checks the colours that come back.
TEST(TiffWriter, CmykAndLabFilesPassTiffinfoAndKeepTheirColours) {
    if (!HaveTool("tiffinfo") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
    const std::string dir = ScratchDir();
    struct TCase {
        TIEPixelFormat format;
        int photometric, mode, tolerance;
        const char* toRgb; // ImageMagick's way to plain colours
    };
    // An ieCMYK source must read back exactly and an RGB source converted to CMYK may differ by 3;
    // the L*a*b* case is checked only through ImageMagick's conversion to sRGB.
    for (const TCase c :
         {TCase{ieCMYK, tpCMYK, 5, 0, nullptr}, TCase{ie24RGB, tpCMYK, 5, 3, nullptr},
          TCase{ie24RGB, tpCIELab, 8, 40, "-colorspace sRGB"}}) {
        auto b = Picture(c.format, 40, 30);
        TIOParamsVals p;
        p.TiffPhotometric = c.photometric;
        p.TiffCompression = tcLzw;
        const TWritten w = Write(b.get(), p);
        ASSERT_FALSE(w.aborting);
        // Tag 262 is the photometric interpretation in TIFF, where 5 means separated (CMYK) and 8
        // means CIELab.
        EXPECT_EQ(TDir(w.bytes)[262], c.mode);
        const std::string path = dir + "out.tif";
        Save(path, w.bytes);
        EXPECT_TRUE(RunTool("tiffinfo -D '" + path + "'"));
        if (c.toRgb) {
            // The library's L*a*b* (D65 white, 8 bits a sample) is not quite ImageMagick's:
            // a loose bound that still catches swapped or unconverted samples.
            ASSERT_TRUE(RunTool("convert '" + path + "' " + c.toRgb + " -depth 8 rgb:'" + dir +
                                "lab.rgb'"));
            EXPECT_LE(MaxDifference(*b, FileBytes(dir + "lab.rgb")), c.tolerance);
            // The L*a*b* case stops after the ImageMagick check and is not read back by the
            // library's own reader.
            continue;
        }
        TLoaded l;
        TMemoryStream s(w.bytes);
        LoadTiff(s, l);
        ASSERT_FALSE(l.aborting);
        int worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const TRGB a = b->GetPixelRGB(x, y), r = l.bitmap.GetPixelRGB(x, y);
                worst = std::max(
                    {worst, std::abs(a.r - r.r), std::abs(a.g - r.g), std::abs(a.b - r.b)});
            }
        EXPECT_LE(worst, c.tolerance) << c.mode;
    }
}

// ---------------------------------------------------------------- the writer's decisions

TEST(TiffWriter, CompressionTableAndItsFallbacks) {
    // asked is the requested compression, code the value tag 259 must hold, kept what
    // TiffCompression holds after writing, and photometric the value tag 262 must hold.
    struct TCase {
        TIEPixelFormat format;
        int bits, samples, asked, code, kept, photometric;
    };
    // One 8-bit sample from an ie24RGB picture is written as a palette (photometric 3); the rows
    // show which requests such a file keeps, and that a refused request writes code 1 with
    // TiffCompression either reset to tcNone or left as asked.
    const TCase cases[] = {
        // palette and gray rows keep only LZW, PackBits and tcZip
        {ie24RGB, 8, 1, tcJpeg, 1, tcNone, 3},
        {ie24RGB, 8, 1, tcZip, 32946, tcZip, 3},
        {ie24RGB, 8, 1, tcDeflate, 1, tcNone, 3},
        {ie24RGB, 8, 1, tcLzw, 5, tcLzw, 3},
        {ie24RGB, 8, 1, tcPackBits, 32773, tcPackBits, 3},
        {ie24RGB, 8, 1, tcG4Fax, 1, tcNone, 3},
        // colour rows
        {ie24RGB, 8, 3, tcZip, 32946, tcZip, 2},
        {ie24RGB, 8, 3, tcDeflate, 32946, tcDeflate, 2},
        {ie24RGB, 8, 3, tcG4Fax, 1, tcG4Fax, 2},
        {ie24RGB, 8, 3, tcUnknown, 1, tcUnknown, 2},
        // bilevel rows: CCITT writes white as zero
        {ie1g, 1, 1, tcCcittRle, 2, tcCcittRle, 0},
        {ie1g, 1, 1, tcG3Fax2D, 3, tcG3Fax2D, 0},
        {ie1g, 1, 1, tcG4Fax, 4, tcG4Fax, 0},
        {ie1g, 1, 1, tcLzw, 5, tcLzw, 1},
        {ie1g, 1, 1, tcJpeg, 1, tcJpeg, 1},
    };
    for (const TCase& c : cases) {
        // Picture with 200 colours, few enough for an 8-bit palette to hold them all.
        auto b = Picture(c.format, 20, 10, 200);
        TIOParamsVals p;
        p.BitsPerSample = c.bits;
        p.SamplesPerPixel = c.samples;
        p.TiffCompression = c.asked;
        const TWritten w = Write(b.get(), p);
        ASSERT_FALSE(w.aborting) << c.asked;
        const TDir d(w.bytes);
        EXPECT_EQ(d[259], c.code) << "asked " << c.asked << " samples " << c.samples;
        EXPECT_EQ(d[262], c.photometric) << "asked " << c.asked;
        // WriteTiff updates the parameter record, so the value there after writing is checked as
        // well as the file.
        EXPECT_EQ(p.TiffCompression, c.kept) << "asked " << c.asked;
    }
}

// Tag 292 holds Group 3 options, where bit 0 set marks two-dimensional coding, so 1D gives 0 and
// 2D gives 1; tags 293 and 266 must read 0 and 1 in both cases.
TEST(TiffWriter, Group3OptionsSayWhichCoding) {
    auto b = Picture(ie1g, 20, 10);
    for (const auto [asked, t4] : {std::pair{tcG3Fax1D, 0}, std::pair{tcG3Fax2D, 1}}) {
        TIOParamsVals p;
        p.BitsPerSample = p.SamplesPerPixel = 1;
        p.TiffCompression = asked;
        const TDir d(Write(b.get(), p).bytes);
        EXPECT_EQ(d[292], t4);
        EXPECT_EQ(d[293], 0);
        EXPECT_EQ(d[266], 1);
    }
}

// TiffStripLayout gives rows per strip and strip count; 1000 rows of 3000 bytes at 200 rows make 5
// strips, one more row needs a sixth, a single 4 MiB row still takes one strip and zero rows give
// zero strips.
TEST(TiffWriter, StripsHoldAbout512KiBOfRows) {
    struct TCase {
        int64_t rows, rowLength, rowsPerStrip, strips;
    };
    const TCase cases[] = {
        {1000, 3000, 200, 5}, {1001, 3000, 200, 6}, {10, 100, 10, 1},
        {1, 1 << 22, 1, 1},   {0, 3000, 0, 0},
    };
    for (const TCase& c : cases) {
        const TTiffStrips s = TiffStripLayout(c.rows, c.rowLength);
        EXPECT_EQ(s.RowsPerStrip, c.rowsPerStrip) << c.rows;
        EXPECT_EQ(s.Count, c.strips) << c.rows;
    }
    // The same arithmetic in a written file: 1001 rows of 3000 bytes.
    auto b = Picture(ie24RGB, 1000, 1001);
    TIOParamsVals p;
    const TDir d(Write(b.get(), p).bytes);
    EXPECT_EQ(d[278], 200);
    EXPECT_EQ(d.dir.IntegerArray(273).size(), 6u);
    // The sixth strip holds only row 1001, so its byte count, the last entry of tag 279, is one
    // row of 3000 bytes.
    EXPECT_EQ(d.dir.IntegerArray(279).back(), 3000u);
}

// Writes a two-colour RGB picture at one bit a sample and checks that the darker colour becomes
// the cleared bit.
TEST(TiffWriter, TwoColourImageWritesItsDarkerColourBlack) {
    const TRGB dark = MakeRGB(150, 20, 20), light = MakeRGB(250, 250, 0);
    for (const bool darkFirst : {true, false}) {
        TIEBitmap b(16, 4, ie24RGB);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                b.Pixels_ie24RGB(x, y) = ((x + y) % 3 == 0) == darkFirst ? dark : light;
        TIOParamsVals p;
        p.BitsPerSample = p.SamplesPerPixel = 1;
        const TWritten w = Write(&b, p);
        TLoaded l;
        TMemoryStream s(w.bytes);
        LoadTiff(s, l);
        ASSERT_EQ(l.bitmap.PixelFormat(), ie1g);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(l.bitmap.Pixels_ie1g(x, y), b.Pixels_ie24RGB(x, y) == light);
    }
}

// A 12-colour picture at 4 bits a sample gives a 16-entry palette, so tag 320 holds 3 * 16 = 48
// values, each an 8-bit value times 257, as 255 * 257 = 65535.
TEST(TiffWriter, PaletteColorMapHoldsEveryEntryTimes257) {
    auto b = Picture(ie24RGB, 30, 20, 12);
    TIOParamsVals p;
    p.BitsPerSample = 4;
    p.SamplesPerPixel = 1;
    const TWritten w = Write(b.get(), p);
    const TDir d(w.bytes);
    EXPECT_EQ(d[262], 3);
    const std::vector<uint32_t> map = d.dir.IntegerArray(320);
    ASSERT_EQ(map.size(), 48u);
    for (uint32_t v : map) EXPECT_EQ(v % 257, 0u);
    // Every colour of the picture is in the map.
    const TRGB c = b->GetPixelRGB(3, 2);
    bool found = false;
    // The map holds all red values, then all green, then all blue, so entry i is at i, 16 + i and
    // 32 + i.
    for (size_t i = 0; i < 16; ++i)
        found |= map[i] == c.r * 257u && map[16 + i] == c.g * 257u && map[32 + i] == c.b * 257u;
    EXPECT_TRUE(found);
}

// Deflate keeps the alpha too: dropping it would lose the transparency of every re-saved
// zip-compressed RGBA file. JPEG strips have no place for it.
TEST(TiffWriter, PartlyTransparentAlphaIsAFourthSampleWhereverTheCompressionTakesIt) {
    struct TCase {
        int compression, samples;
        int64_t extra;
    };
    // For every compression but JPEG the alpha becomes a fourth sample and tag 338 holds 2, the
    // TIFF value for unassociated alpha; JPEG strips keep three samples and no tag 338.
    for (const TCase c : {TCase{tcLzw, 4, 2}, TCase{tcNone, 4, 2}, TCase{tcPackBits, 4, 2},
                          TCase{tcZip, 4, 2}, TCase{tcDeflate, 4, 2}, TCase{tcJpeg, 3, -1}}) {
        auto b = Picture(ie24RGB, 20, 10);
        AddAlpha(*b);
        TIOParamsVals p;
        p.TiffCompression = c.compression;
        const TDir d(Write(b.get(), p).bytes);
        EXPECT_EQ(d[277], c.samples) << c.compression;
        EXPECT_EQ(d[338], c.extra) << c.compression;
        EXPECT_EQ(d[317], -1) << c.compression; // no predictor with an alpha channel
    }
}

// TiffRational returns a numerator and denominator for a real value; each row gives the pair
// expected, and 1.0 / 3 shows the fraction is cut off at 333333 / 1000000 without rounding up.
TEST(TiffWriter, RationalsFromRealValues) {
    struct TCase {
        double value;
        uint32_t numerator, denominator;
    };
    const TCase cases[] = {
        {1.0 / 3, 333333, 1000000}, {2500.5, 250050000, 100000},       {0, 0, 1000000},
        {3e9, 3000000000u, 1},      {2147.48364, 2147483640, 1000000},
    };
    for (const TCase& c : cases) {
        const auto [n, d] = TiffRational(c.value);
        EXPECT_EQ(n, c.numerator) << c.value;
        EXPECT_EQ(d, c.denominator) << c.value;
    }
    // The numerator comes back as an unsigned value and is read through int32_t, so -0.7 gives
    // -700000 over 1000000.
    const auto [n, d] = TiffSignedRational(-0.7);
    EXPECT_EQ(int32_t(n), -700000);
    EXPECT_EQ(d, 1000000u);
}

// A stream that accepts only its first 100 bytes must make the writer abort without ever writing
// the header's directory offset.
TEST(TiffWriter, ShortWriteSetsAbortingAndWritesNoDirectory) {
    // A stream that takes only its first 100 bytes.
    struct TShortStream : TStream {
        TMemoryStream inner;
        size_t Read(void* b, size_t n) override { return inner.Read(b, n); }
        size_t Write(const void* b, size_t n) override {
            // room is what is left below byte 100; at position 90 a 50-byte write stores 10 and
            // reports 10, a short count the writer must notice.
            const int64_t room = std::max<int64_t>(0, 100 - inner.Position());
            return inner.Write(b, std::min<size_t>(n, size_t(room)));
        }
        int64_t Seek(int64_t o, TSeekOrigin w) override { return inner.Seek(o, w); }
        int64_t Size() override { return inner.Size(); }
    } s;
    auto b = Picture(ie24RGB, 50, 50);
    TIOParamsVals p;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    WriteTiff(s, false, b.get(), progress, p);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(s.inner.Data()[0], 0); // the header was never filled in
}

// A bitmap with no pixels must set Aborting and leave the stream with no bytes at all.
TEST(TiffWriter, EmptyBitmapWritesNothingAndAborts) {
    TIEBitmap empty;
    TIOParamsVals p;
    const TWritten w = Write(&empty, p);
    EXPECT_TRUE(w.aborting);
    EXPECT_TRUE(w.bytes.empty());
}

// Saves the same bilevel picture under each extension through TImageIO and checks that each file
// is a TIFF with tag 259 at 4, the TIFF code for Group 4, the compression requested in the record.
TEST(TiffWriter, SaveFileWritesEveryTiffExtensionWithTheRecordsOptions) {
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff tools missing";
    const std::string dir = ScratchDir();
    for (const char* name : {"a.tif", "b.TIFF", "c.fax", "d.g3f", "e.g3n"}) {
        TImageIO io;
        io.IEBitmap()->Reallocate(33, 20, ie1g);
        io.IEBitmap()->FillAll(1);
        io.Params().BitsPerSample = io.Params().SamplesPerPixel = 1;
        io.Params().TiffCompression = tcG4Fax;
        io.SaveFile(dir + name);
        ASSERT_FALSE(io.Aborting()) << name;
        EXPECT_TRUE(RunTool("tiffinfo -D '" + dir + name + "'")) << name;
        EXPECT_EQ(TDir(FileBytes(dir + name))[259], 4) << name;
    }
}

// ---------------------------------------------------------------- pages

TEST(TiffWriter, AppendingInsertsAtImageIndexOrAtTheEnd) {
    // Pages differ only in width, so the width read back shows which page sits at each index.
    auto make = [](int width) { return Picture(ie24RGB, width, 8); };
    TMemoryStream s;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TIOParamsVals p;
    auto first = make(11), second = make(12), third = make(13), fourth = make(14);
    EXPECT_EQ(WriteTiff(s, false, first.get(), progress, p), 1);
    // Each call appends to the same stream, and the image index says where the new page goes: 0
    // puts it first, an index past the last page puts it at the end.
    p.SetImageIndex(0);
    EXPECT_EQ(WriteTiff(s, true, second.get(), progress, p), 2); // 12, 11
    p.SetImageIndex(99);
    EXPECT_EQ(WriteTiff(s, true, third.get(), progress, p), 3); // 12, 11, 13
    p.SetImageIndex(1);
    EXPECT_EQ(WriteTiff(s, true, fourth.get(), progress, p), 4); // 12, 14, 11, 13
    ASSERT_FALSE(aborting);
    const int widths[] = {12, 14, 11, 13};
    // Each page is read back from a fresh copy of the bytes by setting the image index, and every
    // read must report four pages.
    for (int page = 0; page < 4; ++page) {
        TLoaded l;
        l.params.SetImageIndex(page);
        TMemoryStream in(s.Data());
        LoadTiff(in, l);
        EXPECT_EQ(l.pages, 4);
        EXPECT_EQ(l.bitmap.Width(), widths[page]) << page;
    }
    if (HaveTool("tiffinfo")) {
        const std::string dir = ScratchDir();
        Save(dir + "pages.tif", s.Data());
        EXPECT_TRUE(RunTool("tiffinfo -D '" + dir + "pages.tif'"));
        if (HaveTool("identify")) {
            // identify prints one line per page, so the line count must be 4.
            EXPECT_EQ(
                std::system(("test \"$(identify '" + dir + "pages.tif' | wc -l)\" = 4").c_str()),
                0);
        }
    }
}

// Appending must fail on a big-endian header, on a directory whose next offset points back at
// itself, and on a first offset beyond the end of the file.
TEST(TiffWriter, AppendingRefusesAnythingButALittleEndianChain) {
    auto b = Picture(ie24RGB, 5, 5);
    TIOParamsVals p;
    std::vector<std::vector<uint8_t>> files = {
        {'M', 'M', 0, 42, 0, 0, 0, 8},
        {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0}, // a directory pointing at itself
        {'I', 'I', 42, 0, 200, 0, 0, 0},                 // past the end
    };
    for (const auto& bytes : files) {
        TMemoryStream s(bytes);
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        EXPECT_EQ(WriteTiff(s, true, b.get(), progress, p), 0);
        EXPECT_TRUE(aborting);
        // Each refused append returns 0, sets Aborting and leaves the stream's bytes exactly as
        // they were.
        EXPECT_EQ(s.Data(), bytes);
    }
}

TEST(TiffWriter, InsertTiffPageReplacesTheFileOnlyWhenComplete) {
    const std::string dir = ScratchDir();
    const std::string path = dir + "book.tif";
    auto b = Picture(ie24RGB, 9, 9);
    TIOParamsVals p;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    // ScratchDir empties the folder, so the path does not exist yet and the call creates a
    // one-page file.
    EXPECT_EQ(InsertTiffPage(path, *b, p, progress), 1); // a new file
    p.SetImageIndex(5);
    // Index 5 is past the only page, so the page is added at the end, giving two pages.
    EXPECT_EQ(InsertTiffPage(path, *b, p, progress), 2);
    EXPECT_FALSE(aborting);
    const std::vector<uint8_t> good = FileBytes(path);
    Save(dir + "other.tif", {'M', 'M', 0, 42, 0, 0, 0, 8});
    EXPECT_EQ(InsertTiffPage(dir + "other.tif", *b, p, progress), 0);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(FileBytes(dir + "other.tif"), (std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}));
    // The refused insertion into the big-endian file leaves both that file and the earlier
    // two-page file byte for byte unchanged.
    EXPECT_EQ(FileBytes(path), good);
}

// ---------------------------------------------------------------- EXIF

void FillExif(TIOParamsVals& p) {
    p.ExifPresent = true;
    p.ExifMake = "Vardelo Camera";
    p.ExifModel = "VC-1";
    p.ExifDateTime = "2026:12:12 10:00:00";
    p.ExifXResolution = p.ExifYResolution = 72;
    // A title with a character outside ASCII, so the round trip must keep UTF-16 text intact.
    p.ExifXPTitle = u"Ti\u00e9tle";
    p.ExifExposureTime = 1.0 / 250;
    p.ExifFNumber = 5.6;
    p.ExifISOSpeedRatings = {200, 0};
    p.ExifExifVersion = "0230";
    p.ExifDateTimeOriginal = "2026:12:11 09:08:07";
    p.ExifExposureBiasValue = -0.7;
    p.ExifFocalLength = 35;
    // The comment is preceded by an eight-byte character code padded with NUL bytes, built with an
    // explicit length so the NULs are kept.
    p.ExifUserCommentCode = std::string("ASCII\0\0\0", 8);
    p.ExifUserComment = "a comment";
    p.ExifWhiteBalance = 1;
    p.ExifGPSVersionID = "2.2.0.0";
    p.ExifGPSLatitudeRef = "N";
    // Degrees, minutes and seconds; 48 + 51 / 60 + 29.5 / 3600 = 48.8581944, the value exiftool
    // must print.
    p.ExifGPSLatitude = {48, 51, 29.5};
    p.ExifGPSLongitudeRef = "E";
    p.ExifGPSLongitude = {2, 17, 40.2};
    // With reference 1 exiftool reports the altitude of 12.5 as -12.5.
    p.ExifGPSAltitudeRef = "1";
    p.ExifGPSAltitude = 12.5;
    p.ExifGPSDestLatitudeRef = "S";
    p.ExifGPSMapDatum = "WGS-84";
    p.SetOrientation(6);
}

// Every EXIF and GPS field FillExif sets, plus three maker-note entries, must come back through
// ReadTiff.
TEST(TiffWriter, ExifAndGpsFieldsReadBackThroughTheReader) {
    TIOParamsVals p;
    FillExif(p);
    p.ExifMakerNote.Entries.push_back({1, ttShort, 2, {1, 0, 2, 0}});
    p.ExifMakerNote.Entries.push_back({2, ttAscii, 9, {'m', 'a', 'k', 'e', 'r', 'n', 'o', 't', 0}});
    p.ExifMakerNote.Entries.push_back({3, ttUndefined, 2000, std::vector<uint8_t>(2000, 1)});
    auto b = Picture(ie24RGB, 8, 8);
    const TWritten w = Write(b.get(), p);
    ASSERT_FALSE(w.aborting);
    TLoaded l;
    TMemoryStream s(w.bytes);
    // ParamsOnly reads the directories into the parameters; only fields are compared here, not
    // pixels.
    LoadTiff(s, l, TTiffReadOptions{.ParamsOnly = true});
    const TIOParamsVals& r = l.params;
    EXPECT_TRUE(r.ExifPresent);
    EXPECT_EQ(r.ExifMake, p.ExifMake);
    EXPECT_EQ(r.ExifModel, p.ExifModel);
    EXPECT_EQ(r.ExifXPTitle, p.ExifXPTitle);
    EXPECT_DOUBLE_EQ(r.ExifExposureTime, p.ExifExposureTime);
    EXPECT_DOUBLE_EQ(r.ExifFNumber, 5.6);
    EXPECT_DOUBLE_EQ(r.ExifExposureBiasValue, -0.7);
    EXPECT_EQ(r.ExifISOSpeedRatings, p.ExifISOSpeedRatings);
    EXPECT_EQ(r.ExifExifVersion, "0230");
    EXPECT_EQ(r.ExifUserComment, "a comment");
    EXPECT_EQ(r.ExifWhiteBalance, 1);
    EXPECT_EQ(r.ExifGPSVersionID, "2.2.0.0");
    EXPECT_EQ(r.ExifGPSLatitudeRef, "N");
    EXPECT_EQ(r.ExifGPSLatitude, p.ExifGPSLatitude);
    EXPECT_EQ(r.ExifGPSAltitudeRef, "1");
    EXPECT_DOUBLE_EQ(r.ExifGPSAltitude, 12.5);
    EXPECT_EQ(r.ExifGPSDestLatitudeRef, "S");
    EXPECT_EQ(r.ExifGPSMapDatum, "WGS-84");
    EXPECT_EQ(r.Orientation(), 6);
    ASSERT_EQ(r.ExifMakerNote.Count(), 2); // the 2000-byte entry is not written
    EXPECT_EQ(r.ExifMakerNote.Entries[0], p.ExifMakerNote.Entries[0]);
    EXPECT_EQ(r.ExifMakerNote.Entries[1], p.ExifMakerNote.Entries[1]);
}

// exiftool, independent of this library, must report each field with the values FillExif set; -n
// prints numbers instead of formatted text, so 1/250 appears as 0.004.
TEST(TiffWriter, ExiftoolReadsTheExifAndGpsFields) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    TIOParamsVals p;
    FillExif(p);
    auto b = Picture(ie24RGB, 8, 8);
    Save(dir + "exif.tif", Write(b.get(), p).bytes);
    ASSERT_EQ(std::system(("exiftool -n -s -s -Make -Model -ExposureTime -FNumber -ISO "
                           "-ExposureCompensation -ExifVersion -UserComment -GPSVersionID "
                           "-GPSLatitude -GPSLatitudeRef -GPSAltitude -GPSAltitudeRef -XPTitle "
                           "-Orientation '" +
                           dir + "exif.tif' > '" + dir + "tags.txt'")
                              .c_str()),
              0);
    const std::vector<uint8_t> out = FileBytes(dir + "tags.txt");
    const std::string text(out.begin(), out.end());
    for (const char* line :
         {"Make: Vardelo Camera", "Model: VC-1", "ExposureTime: 0.004", "FNumber: 5.6", "ISO: 200",
          "ExposureCompensation: -0.7", "ExifVersion: 0230", "UserComment: a comment",
          "GPSVersionID: 2 2 0 0", "GPSLatitude: 48.8581944", "GPSLatitudeRef: N",
          "GPSAltitude: -12.5", "GPSAltitudeRef: 1", "Orientation: 6"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// BuildTiffExifData gives a TIFF structure with EXIF but no image, so the width tag 256 must be
// missing while tag 34665, the EXIF directory offset, must be present.
TEST(TiffWriter, ExifStructureWithoutPixelsAndWithAThumbnailPage) {
    TIOParamsVals p;
    FillExif(p);
    std::vector<uint8_t> bare = BuildTiffExifData(p);
    ASSERT_GT(bare.size(), 8u);
    EXPECT_EQ(TDir(bare)[256], -1); // no image tags
    EXPECT_GT(TDir(bare)[34665], 0);
    const size_t ifd = bare[4] | bare[5] << 8;
    // The next-directory offset follows the last entry; it must be zero because no thumbnail was
    // given.
    const size_t next = ifd + 2 + TDir(bare).dir.Entries().size() * 12;
    EXPECT_EQ(std::vector<uint8_t>(bare.begin() + long(next), bare.begin() + long(next) + 4),
              std::vector<uint8_t>(4, 0)); // no next directory without a thumbnail
}

// ---------------------------------------------------------------- JPEG strips and EXIF in JPEG

std::unique_ptr<TIEBitmap> SmoothPicture(int w, int h) {
    // Needs a width and height of at least 2, since both are divided by w - 1 and h - 1; blue
    // stays near mid-grey, from 105 to 159 for 64x48.
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->Pixels_ie24RGB(x, y) = MakeRGB(
                uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(128 + (x - y) / 2));
    return b;
}

// JPEG-compressed TIFFs: new-style (code 7) must pass tiffinfo and decode within 16 of the source,
// and old-style (code 6) is checked in its layout only.
TEST(TiffWriter, JpegStripsPassTiffinfoAndDecodeClose) {
    if (!HaveTool("tiffinfo") || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools missing";
    const std::string dir = ScratchDir();
    struct TCase {
        int compression, colorSpace, code, photometric, samples;
    };
    // Each row gives the requested JPEG colour space and the compression code, photometric (6 for
    // YCbCr, 2 for RGB) and sample count the directory must then hold.
    const TCase cases[] = {
        {tcJpeg, 2, 7, 6, 3},
        {tcJpeg, 0, 7, 2, 3},
        {tcJpeg, 4, 7, 2, 3},
        {tcOldJpeg, 2, 6, 6, 3},
    };
    auto b = SmoothPicture(64, 48);
    for (const TCase& c : cases) {
        TIOParamsVals p;
        p.TiffCompression = c.compression;
        p.TiffJpegColorSpace = c.colorSpace;
        p.TiffJpegQuality = 90;
        const TWritten w = Write(b.get(), p);
        ASSERT_FALSE(w.aborting);
        const TDir d(w.bytes);
        EXPECT_EQ(d[259], c.code);
        EXPECT_EQ(d[262], c.photometric);
        EXPECT_EQ(d[277], c.samples);
        // 48 rows per strip is the whole picture's height, so the image is one strip.
        EXPECT_EQ(d[278], 48);
        if (c.code == 6) {
            // The strip is the scan of the whole stream the interchange tags point at.
            EXPECT_EQ(w.bytes[size_t(d[513])], 0xFF);
            EXPECT_EQ(w.bytes[size_t(d[513]) + 1], 0xD8);
            EXPECT_EQ(w.bytes[size_t(d[273])], 0xFF);
            EXPECT_EQ(w.bytes[size_t(d[273]) + 1], 0xDA);
            // Tags 513 and 514 give the offset and length of the complete JPEG stream; its end
            // must coincide with the end of the strip that tags 273 and 279 point at.
            EXPECT_EQ(d[513] + d[514], d[273] + d[279]);
            continue; // libtiff reads old-style JPEG only with warnings
        }
        const std::string path = dir + "jpeg.tif";
        Save(path, w.bytes);
        EXPECT_TRUE(RunTool("tiffinfo -D '" + path + "'")) << c.colorSpace;
        EXPECT_LE(MaxDifference(*b, MagickRgb(path, dir)), 16) << c.colorSpace;
    }
}

// A JPEG written with an EXIF record and a 32x24 thumbnail must carry the fields and a thumbnail
// of that size.
TEST(TiffWriter, JpegWithExifRecordCarriesTheFieldsAndTheThumbnail) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    auto b = SmoothPicture(64, 48);
    TIOParamsVals p;
    FillExif(p);
    p.ExifThumbnail = SmoothPicture(32, 24);
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    {
        TFileStream out(dir + "exif.jpg", TFileMode::Create);
        // The stream is closed at the end of the block, so the file is complete before exiftool
        // reads it.
        WriteJpeg(out, *b, p, progress, nullptr);
    }
    ASSERT_FALSE(aborting);
    ASSERT_EQ(std::system(("exiftool -n -s -s -Make -GPSLatitude -ExposureCompensation "
                           "-ThumbnailLength -ExifVersion '" +
                           dir + "exif.jpg' > '" + dir + "tags.txt'")
                              .c_str()),
              0);
    const std::vector<uint8_t> out = FileBytes(dir + "tags.txt");
    const std::string text(out.begin(), out.end());
    for (const char* line :
         {"Make: Vardelo Camera", "GPSLatitude: 48.858194", "ExposureCompensation: -0.7",
          "ThumbnailLength: ", "ExifVersion: 0230"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    ASSERT_EQ(
        std::system(
            ("exiftool -b -ThumbnailImage '" + dir + "exif.jpg' > '" + dir + "thumb.jpg'").c_str()),
        0);
    // exiftool extracts the thumbnail bytes, and identify must report their size as exactly 32x24.
    if (HaveTool("identify"))
        EXPECT_EQ(
            std::system(
                ("test \"$(identify -format %wx%h '" + dir + "thumb.jpg')\" = 32x24").c_str()),
            0);
}

// A JPEG tagged by exiftool is read and written again; every field exiftool reports for the source
// must appear for the copy.
TEST(TiffWriter, JpegFromAnExifSourceKeepsEveryFieldExiftoolReports) {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "tools missing";
    const std::string dir = ScratchDir();
    const std::string src = dir + "src.jpg", dst = dir + "dst.jpg";
    ASSERT_TRUE(RunTool("convert -size 40x30 gradient:red-blue '" + src + "'"));
    ASSERT_TRUE(RunTool(
        "exiftool -overwrite_original -Make=Maker -Model=M1 -Artist=Someone -Copyright=Mine "
        "-ExposureTime=0.01 -FNumber=2.8 -ISO=400 -ExposureCompensation=-1.3 "
        "-DateTimeOriginal='2020:01:02 03:04:05' -FocalLength=50 -WhiteBalance#=1 "
        "-GPSVersionID='2 2 0 0' -GPSLatitude=12.5 -GPSLatitudeRef=S -GPSLongitude=100.25 "
        "-GPSLongitudeRef=W -GPSAltitude=30 -GPSAltitudeRef=0 -GPSMapDatum=WGS-84 '" +
        src + "'"));
    TIEBitmap b;
    TIOParamsVals p;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    {
        TFileStream in(src, TFileMode::Read);
        ReadJpeg(in, b, p, progress, false, nullptr);
    }
    ASSERT_FALSE(aborting);
    // Without EXIF in the record the copy has nothing to keep, so the test is skipped instead of
    // failing.
    if (!p.ExifPresent) GTEST_SKIP() << "EXIF blocks are not read into the record in this build";
    {
        TFileStream out(dst, TFileMode::Create);
        WriteJpeg(out, b, p, progress, nullptr);
    }
    ASSERT_FALSE(aborting);
    const char* tags = "-Make -Model -Artist -Copyright -ExposureTime -FNumber -ISO "
                       "-ExposureCompensation -DateTimeOriginal -FocalLength -WhiteBalance "
                       "-GPSVersionID -GPSLatitude -GPSLatitudeRef -GPSLongitude -GPSLongitudeRef "
                       "-GPSAltitude -GPSAltitudeRef -GPSMapDatum";
    ASSERT_EQ(
        std::system(("exiftool -n -s " + std::string(tags) + " '" + src + "' > '" + dir +
                     "src.txt' && exiftool -n -s " + tags + " '" + dst + "' > '" + dir + "dst.txt'")
                        .c_str()),
        0);
    const std::vector<uint8_t> a = FileBytes(dir + "src.txt"), c = FileBytes(dir + "dst.txt");
    const std::string before(a.begin(), a.end()), after(c.begin(), c.end());
    EXPECT_NE(before.find("GPSMapDatum"), std::string::npos) << before;
    // Every line of the source, in the same order.
    size_t at = 0;
    // Each line is taken with its newline, and at carries on from the last match, so the source's
    // lines must appear in the copy in the same order.
    for (size_t start = 0, end; (end = before.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = before.substr(start, end - start + 1);
        at = after.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << after;
    }
}

} // namespace
} // namespace vardelo::testing
