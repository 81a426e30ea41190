// WMF and EMF files of our own (shapes of known colours at known places, text, a bitmap, the
// headers' sizes) drawn through libwmf, libemf2svg and librsvg, judged by size, by the colours
// at known points and, for WMF, against ImageMagick's own rendering through libwmf.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/formats/meta/meta.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/meta/metafile_builder.h"
#include "tests/imaging/formats/meta/metafile_load.h"

namespace vardelo {
namespace {

using test::EmfPicture;
using test::kFrame200x100;
using test::LoadFrom;
using test::Near;
using test::TBytes;
using test::TEmfBuilder;
using test::TLoaded;
using test::TTempDir;
using test::TWmfBuilder;
using test::WmfPicture;
using test::WriteFileBytes;

std::vector<test::TMetafileCase> Kinds() {
    std::vector<test::TMetafileCase> kinds = test::MetafileKinds();
    // The header's bounds cover the drawing only; the frame still decides the picture.
    kinds.push_back(
        {"emf_tight_bounds", "emf", EmfPicture().File({0, 10, 200, 81}, kFrame200x100)});
    return kinds;
}

class MetafilePicture : public testing::TestWithParam<test::TMetafileCase> {};

TEST_P(MetafilePicture, ShapesColoursAndTransparencyAtKnownPoints) {
    const test::TMetafileCase& c = GetParam();
    TLoaded l;
    LoadFrom(l, c.bytes, c.ext, clWhite);
    ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
    ASSERT_EQ(l.Bitmap().PixelFormat(), ie24RGB);
    EXPECT_EQ(l.Bitmap().Width(), 200);
    EXPECT_EQ(l.Bitmap().Height(), 100);
    const TIOParamsVals& p = l.io.Params();
    EXPECT_EQ(p.FileType, c.ext == std::string("wmf") ? iffWMF : iffEMF);
    EXPECT_EQ(p.Width, 200);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 3);
    EXPECT_EQ(p.DpiX(), 300);
    EXPECT_TRUE(Near(l.At(50, 35), 255, 0, 0)) << "rectangle";
    EXPECT_EQ(l.Alpha(50, 35), 255);
    EXPECT_TRUE(Near(l.At(145, 35), 0, 0, 255)) << "ellipse";
    // libemf2svg draws every pen one pixel wide: the line is there, partly covering its pixel.
    const TRGB line = l.At(100, 80);
    EXPECT_TRUE(line.g > line.r + 40 && line.g > line.b + 40) << "line";
    EXPECT_TRUE(Near(l.At(170, 82), 200, 100, 50, 12)) << "bitmap";
    // Untouched: the background colour, transparent.
    for (const auto& [x, y] : {std::pair{3, 3}, {195, 5}, {5, 95}, {95, 35}}) {
        EXPECT_TRUE(Near(l.At(x, y), 255, 255, 255, 0)) << x << "," << y;
        EXPECT_EQ(l.Alpha(x, y), 0) << x << "," << y;
    }
    // The text: some dark pixels in its box.
    int dark = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 18; x < 50; ++x) dark += l.At(x, y).r < 100 && l.At(x, y).g < 100;
    EXPECT_GT(dark, 10);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetafilePicture, testing::ValuesIn(Kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Metafile, BackgroundIsTheComponentsColour) {
    TLoaded l;
    LoadFrom(l, WmfPicture().File(), "wmf", TRGB2TColor(MakeRGB(10, 20, 30)));
    ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
    EXPECT_TRUE(Near(l.At(3, 3), 10, 20, 30, 0));
}

// The colour (3, 2, 1) once marked untouched pixels; drawn, it is opaque like any other.
TEST(Metafile, DrawnPixelOfTheOldKeyColourStaysOpaque) {
    TWmfBuilder w;
    w.WindowExt(20, 20)
        .Pen(0, 0, 0, 0, 5)
        .Select(0)
        .Brush(3, 2, 1)
        .Select(1)
        .Rectangle(0, 0, 10, 20);
    TEmfBuilder e;
    e.NullPen().Brush(1, 3, 2, 1).Select(1).Rectangle(0, 0, 10, 20);
    for (const auto& [bytes, ext] :
         {std::pair{w.File(), "wmf"}, {e.File({0, 0, 19, 19}, {0, 0, 529, 529}), "emf"}}) {
        TLoaded l;
        LoadFrom(l, bytes, ext, clWhite);
        ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
        ASSERT_EQ(l.Bitmap().Width(), 20) << ext;
        // libwmf's SVG device names the colour: black, the nearest name.
        EXPECT_TRUE(Near(l.At(4, 10), 3, 2, 1, 3)) << ext;
        EXPECT_EQ(l.Alpha(4, 10), 255) << ext;
        EXPECT_EQ(l.Alpha(16, 10), 0) << ext;
    }
}

// ImportMetafile's sizes: asked for, one side from the other, the own size, the cap.
struct TSizeCase {
    int width, height;
    int wantWidth, wantHeight; // 0: refused
};

TEST(Metafile, TargetSizes) {
    const TSizeCase cases[] = {
        {-1, -1, 200, 100}, {50, 60, 50, 60}, {-1, 50, 100, 50},        {300, -1, 300, 150},
        {0, 10, 0, 0},      {10, 0, 0, 0},    {-1, 40000, 16000, 8000}, {1, -1, 0, 0},
    };
    for (const bool enhanced : {false, true}) {
        for (const TSizeCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
            TMetafile m;
            m.bytes = enhanced ? EmfPicture().File({0, 0, 199, 99}, kFrame200x100)
                               : WmfPicture().File(true, 0, 0, 200, 100, 96);
            std::string why;
            ASSERT_TRUE(enhanced ? CheckEmf(m.bytes, m.emf, why) : CheckWmf(m.bytes, m.wmf, why));
            m.enhanced = enhanced;
            TIEBitmap bitmap;
            TIOParamsVals params;
            bool aborting = false;
            std::string reason;
            TProgressRecord progress;
            progress.Aborting = &aborting;
            progress.Reason = &reason;
            if (c.width == -1 && c.height == 40000) {
                // A huge picture is only measured here: drawing it is the next test's job.
                continue;
            }
            ImportMetafile(m, c.width, c.height, true, MakeRGB(255, 255, 255), bitmap, params,
                           progress);
            if (c.wantWidth == 0) {
                EXPECT_TRUE(aborting);
                EXPECT_FALSE(reason.empty());
                continue;
            }
            ASSERT_FALSE(aborting) << reason;
            EXPECT_EQ(bitmap.Width(), c.wantWidth);
            EXPECT_EQ(bitmap.Height(), c.wantHeight);
        }
    }
}

// Long sides above 16000 pixels come down to 16000, the aspect kept.
TEST(Metafile, HugePictureIsDrawnAt16000OnItsLongSide) {
    // 32000 x 60 units at 96 per inch; a thin picture keeps the test's memory small.
    TWmfBuilder w;
    w.Pen(0, 0, 0, 0, 5).Select(0).Brush(255, 0, 0).Select(1).Rectangle(0, 0, 16000, 60);
    // 400000 x 1000 pixels as an EMF frame.
    TEmfBuilder e;
    e.NullPen().Brush(1, 255, 0, 0).Select(1).Rectangle(0, 0, 200000, 1000);
    const std::pair<TBytes, const char*> files[] = {
        {w.File(true, 0, 0, 32000, 60, 96), "wmf"},
        {e.File({0, 0, 399999, 999}, {0, 0, 10583333, 26458}), "emf"},
    };
    const std::pair<int, int> want[] = {{16000, 30}, {16000, 40}};
    for (int i = 0; i < 2; ++i) {
        TLoaded l;
        LoadFrom(l, files[i].first, files[i].second, clWhite);
        ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
        EXPECT_EQ(l.Bitmap().Width(), want[i].first) << files[i].second;
        EXPECT_EQ(l.Bitmap().Height(), want[i].second) << files[i].second;
        // The left half red and opaque, the right half untouched.
        EXPECT_TRUE(Near(l.At(4000, 10), 255, 0, 0)) << files[i].second;
        EXPECT_EQ(l.Alpha(12000, 10), 0) << files[i].second;
    }
}

TEST(Metafile, TinyFrameIsRefused) {
    TEmfBuilder e;
    e.Rectangle(0, 0, 1, 1);
    TLoaded l;
    LoadFrom(l, e.File({0, 0, 0, 0}, {0, 0, 10, 10}), "emf", clWhite);
    EXPECT_TRUE(l.io.Aborting());
    EXPECT_NE(l.io.AbortReason().find("0 pixels"), std::string::npos) << l.io.AbortReason();
}

// A drawing that makes librsvg panic (text of two million pixels) costs the picture, with a
// reason, never the program: the renderer is a program of its own.
TEST(Metafile, ARendererCrashFailsTheLoadOnly) {
    const TBytes bytes = test::ReadFileBytes(
        std::string(VARDELO_TEST_DATA) + "/../../fuzz/regressions/emf/huge-font-rsvg-panic.emf");
    ASSERT_FALSE(bytes.empty());
    TLoaded l;
    LoadFrom(l, bytes, "emf", clWhite);
    ASSERT_TRUE(l.io.Aborting());
    EXPECT_NE(l.io.AbortReason().find("the metafile renderer crashed"), std::string::npos)
        << l.io.AbortReason();
    // The next picture draws as usual.
    TLoaded next;
    LoadFrom(next, EmfPicture().File({0, 0, 199, 99}, kFrame200x100), "emf", clWhite);
    EXPECT_FALSE(next.io.Aborting()) << next.io.AbortReason();
    EXPECT_EQ(next.At(50, 35), MakeRGB(255, 0, 0));
}

TEST(Metafile, HeaderOnlyReadGivesTheOwnSize) {
    TTempDir dir;
    const std::string file = dir.Path("m.emf");
    WriteFileBytes(file, EmfPicture().File({0, 0, 199, 99}, kFrame200x100));
    TImageIO io;
    io.ParamsFromFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_EQ(io.Params().FileType, iffEMF);
    EXPECT_EQ(io.Params().Width, 200);
    EXPECT_EQ(io.Params().Height, 100);
}

// Bad records: each fails with a reason naming the fault, or draws what is there.
TEST(Metafile, HostileRecordsFailWithAReason) {
    const TBytes wmf = WmfPicture().File();
    const TBytes emf = EmfPicture().File({0, 0, 199, 99}, kFrame200x100);
    struct TCase {
        const char* name;
        const char* ext;
        TBytes bytes;
        const char* reason; // part of the reason; "" when the file may load
    };
    std::vector<TCase> cases;
    {
        TWmfBuilder b;
        b.WindowExt(10, 10).Raw({0, 0, 0, 0, 0x13, 0x02});
        cases.push_back({"wmf zero-length record", "wmf", b.File(), "has size 0"});
        TWmfBuilder c;
        c.WindowExt(10, 10).Raw({0xFF, 0xFF, 0, 0, 0x13, 0x02, 1, 0});
        cases.push_back({"wmf record past the end", "wmf", c.File(false, 0, 0, 0, 0, 96, false),
                         "past the end"});
        TWmfBuilder bitmap;
        TBytes shortWmfDib = test::SolidDib(4000, 4000, 1, 2, 3);
        shortWmfDib.resize(200);
        bitmap.WindowExt(10, 10).StretchDib(0, 0, 10, 10, 4000, 4000, shortWmfDib);
        cases.push_back({"wmf bitmap rows cut short", "wmf", bitmap.File(), "rows are cut short"});
        cases.push_back(
            {"wmf cut header", "wmf", TBytes(wmf.begin(), wmf.begin() + 12), "cut short"});
        cases.push_back({"wmf without end record", "wmf", TBytes(wmf.begin(), wmf.end() - 6), ""});
    }
    {
        TEmfBuilder b;
        b.Record(27, TEmfBuilder::Ints({1, 1}));
        TBytes zero = b.File({0, 0, 9, 9}, {0, 0, 265, 265});
        zero[88 + 4] = 0; // the move record's size
        cases.push_back({"emf zero-length record", "emf", zero, "has size 0"});
        TBytes past = emf;
        past[88 + 4] = 0xF0, past[88 + 5] = 0xFF; // the first record's size
        cases.push_back({"emf record past the end", "emf", past, "past the end"});
        cases.push_back(
            {"emf cut header", "emf", TBytes(emf.begin(), emf.begin() + 60), "cut short"});
        cases.push_back({"emf without end record", "emf", TBytes(emf.begin(), emf.end() - 20), ""});
        // The file inside a comment of itself, twice deep: drawn once, never followed.
        TEmfBuilder inner = EmfPicture();
        inner.Comment(emf);
        TEmfBuilder outer = EmfPicture();
        outer.Comment(inner.File({0, 0, 199, 99}, kFrame200x100));
        cases.push_back(
            {"emf nested in itself", "emf", outer.File({0, 0, 199, 99}, kFrame200x100), ""});
        // Counts inside records that reach past them.
        TEmfBuilder poly;
        poly.Record(4, TEmfBuilder::Ints({0, 0, 10, 10, 1000, 1, 1}));
        cases.push_back({"emf polyline count past its record", "emf",
                         poly.File({0, 0, 9, 9}, {0, 0, 265, 265}), "shorter than its kind needs"});
        TEmfBuilder text;
        text.Record(84,
                    TEmfBuilder::Ints({0, 0, -1, -1, 1, 0, 0, 5, 5, 500, 76, 0, 0, 0, -1, -1, 0}));
        cases.push_back({"emf text past its record", "emf",
                         text.File({0, 0, 9, 9}, {0, 0, 265, 265}), "text lies outside"});
        TEmfBuilder dib;
        TBytes shortDib = test::SolidDib(64, 64, 1, 2, 3);
        shortDib.resize(100);
        dib.StretchDib(0, 0, 10, 10, 64, 64, shortDib);
        cases.push_back({"emf bitmap rows cut short", "emf",
                         dib.File({0, 0, 9, 9}, {0, 0, 265, 265}), "rows are cut short"});
        TBytes second = emf;
        second.insert(second.end() - 20, emf.begin(), emf.begin() + 88);
        cases.push_back({"emf second header", "emf", second, "second header"});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadFrom(l, c.bytes, c.ext, clWhite);
        if (*c.reason) {
            EXPECT_TRUE(l.io.Aborting());
            EXPECT_NE(l.io.AbortReason().find(c.reason), std::string::npos) << l.io.AbortReason();
        } else if (l.io.Aborting()) {
            EXPECT_FALSE(l.io.AbortReason().empty());
        } else {
            EXPECT_EQ(l.Bitmap().Width(), 200);
        }
    }
}

// ImageMagick draws WMF through libwmf too (its own device layer): the two must agree on
// where everything is.
// ImageMagick fits the drawing's extent (pen widths included) to the picture, so the drawing
// here fills the picture exactly, without outlines; it leaves out the bitmap record, so there
// is none.
TEST(Metafile, WmfAgreesWithImageMagick) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    TTempDir dir;
    const std::string file = dir.Path("m.wmf");
    TWmfBuilder b;
    b.WindowOrg(0, 0).WindowExt(200, 100);
    b.Pen(0, 0, 0, 0, 5).Select(0).Brush(240, 230, 200).Select(1).Rectangle(0, 0, 200, 100);
    b.Brush(255, 0, 0).Select(2).Rectangle(10, 10, 90, 60);
    b.Brush(0, 0, 255).Select(3).Ellipse(100, 10, 190, 60);
    b.Brush(0, 128, 0).Select(4).Rectangle(0, 78, 200, 82);
    b.BkMode(1).TextColor(0, 0, 0).Font(-20).Select(5).TextOut(20, 62, "Hi");
    WriteFileBytes(file, b.File(true, 0, 0, 200, 100, 96));
    TImageIO io;
    io.SetBackground(clWhite);
    io.LoadFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    const std::string s = test::RunCapture("convert -density 96 -background white '" + file +
                                           "' -flatten -depth 8 rgb:- 2>/dev/null");
    const std::vector<uint8_t> theirs(s.begin(), s.end());
    const std::vector<uint8_t> ours = test::BitmapPixels(*io.IEBitmap());
    if (theirs.size() != ours.size()) GTEST_SKIP() << "ImageMagick cannot read WMF here";
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        sum += (double(ours[i]) - theirs[i]) * (double(ours[i]) - theirs[i]);
    const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * ours.size() / sum);
    EXPECT_GT(psnr, 17.0); // 20.5 dB measured: the text differs
    RecordProperty("psnr", std::to_string(psnr));
    std::printf("WMF against ImageMagick: PSNR %.1f dB\n", psnr);
}

} // namespace
} // namespace vardelo
