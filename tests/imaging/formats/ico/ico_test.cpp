/*
 * Tests the icon and cursor codec. Most cases write with WriteIco and read back through ReadIco or
 * ReadCur on in-memory streams. Other cases hand-build icon, cursor or BMP bytes with MakeIcon and
 * Put16/Put32 to probe header rules, transparency and malformed directories. When icotool and
 * ImageMagick are installed, further cases compare decoded pixels with what those tools make and
 * extract. TLoad bundles one read: its params carry the image index in and the size list, depths
 * and hot spot out, and aborting and reason report failure.
 */
#include "imaging/formats/ico/ico.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::HaveConvert;
using test::ReadFileBytes;
using test::ToolPixels;
using test::TTempDir;
using test::WriteFileBytes;

using TBytes = std::vector<uint8_t>;

// Runs the command in a subshell with all output discarded; true only when it exits with status 0.
bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}
bool HaveIcotool() {
    return Shell("command -v icotool");
}
// Returns everything the command writes to standard output, or an empty string if popen fails;
// pclose runs when the pointer goes out of scope.
std::string Capture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    return out;
}

// One decode in progress. The progress record points at this object's own aborting and reason
// fields, so a TLoad must not be copied or moved after construction.
struct TLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIEMask mask;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    // The index picks which directory entry is decoded; the tests also pass out-of-range and
    // negative values.
    explicit TLoad(int index = 0) {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
        params.SetImageIndex(index);
    }
    // The reader may return a separate transparency mask instead of alpha; when the mask has bits,
    // it is folded into the bitmap's alpha channel so callers always see transparency as alpha.
    void Read(const TBytes& bytes, bool cursor = false) {
        TMemoryStream s(bytes);
        (cursor ? ReadCur : ReadIco)(s, bitmap, params, progress, false, &mask);
        if (!mask.bits.empty()) MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
    }
    // Red, green, blue, alpha per pixel; the colour under transparent pixels reads as 0.
    std::vector<uint8_t> Pixels() { return Visible(BitmapPixels(bitmap, true)); }
    // Zeroes the colour of each fully transparent RGBA pixel, so two decoders that leave different
    // colours under transparency still compare equal. The i + 3 bound skips a trailing partial
    // group.
    static std::vector<uint8_t> Visible(std::vector<uint8_t> p) {
        for (size_t i = 0; i + 3 < p.size(); i += 4)
            if (p[i + 3] == 0) p[i] = p[i + 1] = p[i + 2] = 0;
        return p;
    }
};

// Encodes the bitmap in memory. Without an aborted pointer, an abort counts as a test failure and
// the reason is printed. With one, the caller receives the flag and decides.
TBytes Write(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    progress.Reason = &reason;
    TMemoryStream s;
    WriteIco(s, bitmap, params, progress, nullptr);
    if (aborted) *aborted = aborting;
    EXPECT_TRUE(aborted || !aborting) << reason;
    return s.Data();
}

// Both Put helpers store little-endian values, the byte order of every icon, cursor and BMP header
// field used here.
void Put16(TBytes& v, size_t at, unsigned x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(TBytes& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
unsigned Get16(const TBytes& v, size_t at) {
    return v[at] | v[at + 1] << 8;
}

// An icon (or cursor) of one entry in bitmap form: the directory, a 40-byte header claiming
// `headerW` x `headerH` (0: the entry's size), the palette, colour rows and AND rows.
TBytes MakeIcon(int type, int w, int h, int bits, const TBytes& palette, const TBytes& xorRows,
                const TBytes& andRows, int headerW = 0, int headerH = 0, int planes = 0,
                int entryBits = 0) {
    // 6-byte file header, one 16-byte directory entry, then a 40-byte bitmap header; all unset
    // fields stay zero.
    TBytes v(6 + 16 + 40, 0);
    // Type 1 makes an icon and type 2 a cursor, with the entry count fixed at 1.
    Put16(v, 2, unsigned(type));
    Put16(v, 4, 1);
    v[6] = uint8_t(w);
    v[7] = uint8_t(h);
    // In a cursor, these two entry fields hold the hot spot's x and y, which is how the cursor
    // test gets 5 and 7.
    Put16(v, 10, unsigned(planes));
    Put16(v, 12, unsigned(entryBits));
    // Entry data size. Example: a 1 x 1 one-bit icon with an 8-byte palette and 4-byte colour and
    // AND rows gives 40 + 8 + 4 + 4 = 56, so the file is 22 + 56 = 78 bytes.
    Put32(v, 14, uint32_t(40 + palette.size() + xorRows.size() + andRows.size()));
    // The data starts right after the header and the single entry, at 6 + 16 = 22.
    Put32(v, 18, 22);
    Put32(v, 22, 40);
    Put32(v, 26, uint32_t(headerW ? headerW : w));
    // The bitmap height counts the colour rows and the AND rows together, hence twice the image
    // height.
    Put32(v, 30, uint32_t(2 * (headerH ? headerH : h)));
    Put16(v, 34, 1);
    Put16(v, 36, unsigned(bits));
    for (const TBytes* part : {&palette, &xorRows, &andRows})
        v.insert(v.end(), part->begin(), part->end());
    return v;
}

TEST(IcoWrite, DefaultsGiveOne64PixelEightBitImage) {
    TIEBitmap image(100, 100, ie24RGB);
    image.FillAll(0);
    TIOParamsVals params;
    const TBytes file = Write(image, params);
    // 22 bytes covers the file header and the first directory entry.
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(Get16(file, 4), 1u);
    EXPECT_EQ(file[6], 64);
    EXPECT_EQ(file[7], 64);
    EXPECT_EQ(file[8], 255); // colour count
    EXPECT_EQ(Get16(file, 10), 0u);
    EXPECT_EQ(Get16(file, 12), 0u);
    TLoad load;
    load.Read(file);
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.bitmap.Width(), 64);
    EXPECT_EQ(load.params.BitsPerSample, 8);
}

TEST(IcoWrite, SizesAndDepthsComeBackInTheList) {
    TIEBitmap image(40, 40, ie24RGB);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            image.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(x * 6), 90, uint8_t(y * 6));
    TIOParamsVals params;
    params.IcoSizes = {TIEIconSize{16, 16}, {32, 32}, {48, 48}, {256, 256}, {20, 10}};
    params.IcoBitCounts = {4, 8, 32, 32, 1};
    const TBytes file = Write(image, params);
    TLoad first;
    first.Read(file);
    ASSERT_FALSE(first.aborting) << first.reason;
    EXPECT_EQ(first.bitmap.Width(), 16);
    // The first entry is decoded, and the full size and depth lists come back in the same order as
    // written.
    EXPECT_EQ(first.params.IcoSizes, params.IcoSizes);
    EXPECT_EQ(first.params.IcoBitCounts, params.IcoBitCounts);
    // The 256-pixel image is stored as PNG and read through the PNG codec.
    EXPECT_EQ(file[6 + 3 * 16], 0);
    // The fourth entry's data offset, read from its bytes 12 to 14. The fourth byte is left out,
    // which is enough for a file this small.
    const uint32_t at =
        file[6 + 3 * 16 + 12] | file[6 + 3 * 16 + 13] << 8 | file[6 + 3 * 16 + 14] << 16;
    // The second byte of the PNG signature.
    EXPECT_EQ(file[at + 1], 'P');
    TLoad large(3);
    large.Read(file);
    ASSERT_FALSE(large.aborting) << large.reason;
    EXPECT_EQ(large.bitmap.Width(), 256);
    // The 1-bit entry of a colour image: the copy was brought to one bit.
    TLoad bilevel(4);
    bilevel.Read(file);
    ASSERT_FALSE(bilevel.aborting) << bilevel.reason;
    EXPECT_EQ(bilevel.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(bilevel.bitmap.Width(), 20);
    EXPECT_EQ(bilevel.bitmap.Height(), 10);
}

TEST(IcoWrite, TransparencyComesBackAtEveryDepth) {
    TIEBitmap image(8, 4, ie24RGB);
    image.FillAll(0);
    // Row 1 is white and everything else black, giving the low-depth palettes two colours to keep.
    for (int x = 0; x < 8; ++x) image.Pixels_ie24RGB(x, 1) = MakeRGB(255, 255, 255);
    TIEBitmap* alpha = image.AlphaBitmap();
    alpha->Pixels_ie8(2, 2) = 0;
    alpha->Pixels_ie8(3, 3) = 0;
    // Marks the alpha channel as not fully opaque, so the writer has transparency to store.
    alpha->SetFull(false);
    for (int bits : {1, 4, 8, 32}) {
        TIOParamsVals params;
        params.IcoSizes = {TIEIconSize{8, 4}};
        params.IcoBitCounts = {bits};
        TLoad load;
        load.Read(Write(image, params));
        ASSERT_FALSE(load.aborting) << load.reason;
        ASSERT_TRUE(load.bitmap.HasAlpha()) << bits;
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(2, 2), 0) << bits;
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(3, 3), 0) << bits;
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(0, 0), 255) << bits;
        // Transparency must not disturb colour: a white pixel in an opaque spot stays white at
        // every depth.
        EXPECT_EQ(load.bitmap.GetPixelRGB(5, 1), MakeRGB(255, 255, 255)) << bits;
    }
}

TEST(IcoRead, OneBitTransparencyAgainstTheBackground) {
    // 1 x 1: colour bit 0, AND bit 1.
    const TBytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    // AND byte 0x80 sets the first pixel's mask bit, making it transparent.
    const TBytes file = MakeIcon(1, 1, 1, 1, palette, {0, 0, 0, 0}, {0x80, 0, 0, 0});
    for (bool white : {true, false}) {
        TLoad load;
        load.params.IcoBackground = white ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0);
        load.Read(file);
        ASSERT_FALSE(load.aborting) << load.reason;
        ASSERT_EQ(load.bitmap.PixelFormat(), ie1g);
        // The transparent pixel's colour comes from IcoBackground: with a white background it
        // reads as 1, with black as 0.
        EXPECT_EQ(load.bitmap.Pixels_ie1g(0, 0), white);
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(0, 0), 0);
    }
}

TEST(IcoRead, ThirtyTwoBitAlpha) {
    // 2 x 1: graded alpha in the fourth bytes wins over the AND rows; zero fourth bytes leave
    // the AND rows in charge; without AND rows the fourth bytes stand.
    const TBytes graded = {1, 2, 3, 128, 4, 5, 6, 255};
    const TBytes zero = {1, 2, 3, 0, 4, 5, 6, 0};
    const TBytes andRows = {0x80, 0, 0, 0};
    struct TCase {
        TBytes colors, ands;
        uint8_t a0, a1;
    };
    const TCase cases[] = {
        {graded, andRows, 128, 255}, {zero, andRows, 0, 255}, {graded, {}, 128, 255}};
    for (const TCase& c : cases) {
        TLoad load;
        load.Read(MakeIcon(1, 2, 1, 32, {}, c.colors, c.ands));
        ASSERT_FALSE(load.aborting) << load.reason;
        ASSERT_TRUE(load.bitmap.HasAlpha());
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(0, 0), c.a0);
        EXPECT_EQ(load.bitmap.AlphaBitmap()->Pixels_ie8(1, 0), c.a1);
    }
}

TEST(IcoRead, CursorHotSpotAndBmpFiles) {
    const TBytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    TLoad cursor;
    // Colour bit 1 selects the white palette entry, and clear AND bits keep the pixel opaque. The
    // planes and depth arguments 5 and 7 land in the hot spot fields.
    cursor.Read(MakeIcon(2, 1, 1, 1, palette, {0x80, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 5, 7), true);
    ASSERT_FALSE(cursor.aborting) << cursor.reason;
    EXPECT_EQ(cursor.params.CurHotSpotX, 5);
    EXPECT_EQ(cursor.params.CurHotSpotY, 7);
    EXPECT_TRUE(cursor.bitmap.Pixels_ie1g(0, 0));

    // An .ico file that is a BMP file.
    TBytes bmp(14 + 40 + 4, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, uint32_t(bmp.size()));
    // Pixel data offset: 14 + 40 = 54.
    Put32(bmp, 10, 54);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, 1);
    Put32(bmp, 22, 1);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 24);
    bmp[54] = 10;
    bmp[55] = 20;
    bmp[56] = 30;
    TLoad asBmp;
    asBmp.Read(bmp);
    ASSERT_FALSE(asBmp.aborting) << asBmp.reason;
    EXPECT_EQ(asBmp.bitmap.GetPixelRGB(0, 0), (TRGB{10, 20, 30}));
}

TEST(IcoRead, HostileDirectoriesSetTheAbortingFlag) {
    const TBytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    TBytes countPastEnd = MakeIcon(1, 1, 1, 1, palette, {0, 0, 0, 0}, {0, 0, 0, 0});
    // A count of 60000 claims far more directory entries than the file holds, so entry 1 lies past
    // the end.
    Put16(countPastEnd, 4, 60000);
    TBytes offsetPastEnd = countPastEnd;
    Put16(offsetPastEnd, 4, 1);
    // The count is set back to 1, but the entry's data offset now points about a gigabyte past the
    // end.
    Put32(offsetPastEnd, 18, 1u << 30);
    // The header claims 2000 x 2000 pixels that a 1 x 1 entry's data cannot hold.
    const TBytes bigHeader = MakeIcon(1, 1, 1, 1, palette, {0, 0, 0, 0}, {0, 0, 0, 0}, 2000, 2000);
    // Depth 0 in the bitmap header.
    TBytes noDepth = MakeIcon(1, 1, 1, 0, palette, {0, 0, 0, 0}, {0, 0, 0, 0});
    struct TCase {
        const char* name;
        TBytes bytes;
        int index;
    };
    const TCase cases[] = {
        {"index past a count past the end", countPastEnd, 1},
        {"offset past the end", offsetPastEnd, 0},
        {"header larger than the data", bigHeader, 0},
        {"no depth", noDepth, 0},
        {"negative index", offsetPastEnd, -1},
        {"cut directory", TBytes(countPastEnd.begin(), countPastEnd.begin() + 12), 0},
    };
    for (const TCase& c : cases) {
        TLoad load(c.index);
        load.Read(c.bytes);
        EXPECT_TRUE(load.aborting) << c.name;
        // Every rejected file must also give a non-empty reason.
        EXPECT_FALSE(load.reason.empty()) << c.name;
    }
    // A count past the end still reads the entries that are there.
    TLoad first;
    first.Read(countPastEnd);
    EXPECT_FALSE(first.aborting) << first.reason;
}

// icotool makes icons at every depth, with several sizes and a PNG-stored 256-pixel image; each
// image reads as icotool extracts it.
TEST(IcoTools, IcotoolIconsReadAsIcotoolExtractsThem) {
    // The shell command builds PNGs for each depth and packs them with icotool, the 256-pixel one
    // raw as PNG with -r, then extracts every image again under icotool's own file names.
    if (!HaveConvert() || !HaveIcotool()) GTEST_SKIP() << "ImageMagick or icotool is missing";
    TTempDir dir;
    const std::string d = dir.Path("");
    ASSERT_TRUE(
        Shell("cd '" + d +
              "' && convert -size 16x16 pattern:checkerboard -monochrome -alpha set -fill none "
              "-draw 'rectangle 0,0 3,3' p1.png && "
              "convert -seed 3 -size 24x24 plasma: -colors 12 -alpha set -fill none "
              "-draw 'rectangle 0,0 5,5' p4.png && "
              "convert -seed 3 -size 32x32 plasma: -colors 200 -alpha set -fill none "
              "-draw 'rectangle 0,0 5,5' p8.png && "
              "convert -seed 3 -size 40x40 plasma: p24.png && "
              "convert -seed 3 -size 48x48 plasma: -alpha set -channel A -fx 'i/w' p32.png && "
              "convert -seed 3 -size 256x256 plasma: -depth 8 PNG32:p256.png && "
              "icotool -c -o all.ico -b 1 p1.png -b 4 p4.png -b 8 p8.png -b 24 p24.png "
              "-b 32 p32.png -r p256.png && mkdir x && icotool -x -o x all.ico"))
        << "icotool could not make or extract the icon";
    const TBytes file = ReadFileBytes(d + "all.ico");
    const std::string names[] = {"x/all_1_16x16x1.png",  "x/all_2_24x24x4.png",
                                 "x/all_3_32x32x8.png",  "x/all_4_40x40x24.png",
                                 "x/all_5_48x48x32.png", "x/all_6_256x256x32.png"};
    // Each entry is compared with its extracted PNG, with colour under transparent pixels ignored
    // on both sides.
    for (int i = 0; i < 6; ++i) {
        TLoad load(i);
        load.Read(file);
        ASSERT_FALSE(load.aborting) << i << ": " << load.reason;
        EXPECT_EQ(load.Pixels(), TLoad::Visible(ToolPixels(d + names[i], true))) << names[i];
    }
    // Index 0 again, this time to check the size and depth lists collected from the directory.
    TLoad list;
    list.Read(file);
    EXPECT_EQ(list.params.IcoSizes[5], (TIEIconSize{256, 256}));
    EXPECT_EQ(list.params.IcoBitCounts[2], 8);
}

// icotool lists and extracts what the writer makes, to the pixels and transparency our reader
// finds.
TEST(IcoTools, IcotoolReadsOurIcons) {
    if (!HaveConvert() || !HaveIcotool()) GTEST_SKIP() << "ImageMagick or icotool is missing";
    TIEBitmap image(48, 48, ie24RGB);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            image.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(x * 5), uint8_t(y * 5), 128);
    TIEBitmap* alpha = image.AlphaBitmap();
    // Clears alpha in the top-left corner so every depth has transparency to carry.
    alpha->FillArea(0, 0, 15, 15, 0);
    alpha->SetFull(false);
    TIOParamsVals params;
    params.IcoSizes = {TIEIconSize{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}, {20, 20}};
    params.IcoBitCounts = {1, 4, 8, 24, 32, 32};
    TTempDir dir;
    const std::string d = dir.Path("");
    WriteFileBytes(d + "ours.ico", Write(image, params));
    // Listing with icotool -l; stderr goes to the output too, so any error text appears in the
    // failure message.
    const std::string listing = Capture("icotool -l '" + d + "ours.ico' 2>&1");
    EXPECT_NE(listing.find("--width=16 --height=16 --bit-depth=1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("--width=24 --height=24 --bit-depth=4"), std::string::npos) << listing;
    EXPECT_NE(listing.find("--width=256 --height=256 --bit-depth=32"), std::string::npos)
        << listing;
    ASSERT_TRUE(Shell("cd '" + d + "' && mkdir x && icotool -x -o x ours.ico"));
    const std::string names[] = {"x/ours_1_16x16x1.png",    "x/ours_2_24x24x4.png",
                                 "x/ours_3_32x32x8.png",    "x/ours_4_48x48x24.png",
                                 "x/ours_5_256x256x32.png", "x/ours_6_20x20x32.png"};
    for (int i = 0; i < 6; ++i) {
        TLoad load(i);
        load.Read(ReadFileBytes(d + "ours.ico"));
        ASSERT_FALSE(load.aborting) << load.reason;
        std::vector<uint8_t> ours = load.Pixels();
        // Entry 3 is the 24-bit image, and our side's alpha is forced to opaque before the
        // comparison.
        if (i == 3) // 24-bit images carry no transparency
            for (size_t k = 3; k < ours.size(); k += 4) ours[k] = 255;
        EXPECT_EQ(ours, TLoad::Visible(ToolPixels(d + names[i], true))) << names[i];
    }
}

// The conversion road: an icon made by ImageMagick with three sizes comes back with three.
TEST(IcoTools, ConversionKeepsTheSizeList) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    const std::string in = dir.Path("in.ico"), out = dir.Path("out.ico");
    // ImageMagick writes one icon holding resized 48, 32 and 16 pixel images.
    ASSERT_TRUE(Shell("convert -seed 2 -size 48x48 plasma: -define icon:auto-resize=48,32,16 '" +
                      in + "'"));
    TImageIO io;
    io.Params().SetDefaults();
    io.LoadFile(in);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    // The bitmap is passed through Resample before saving, and the test still expects the full
    // size list to survive.
    TImageProc(*io.IEBitmap()).Resample(-1, -1, rfNone);
    io.SaveFile(out);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    // identify prints the format once per frame, so equal strings mean the same frame sizes in the
    // same order.
    EXPECT_EQ(test::Identify("%wx%h ", in), test::Identify("%wx%h ", out));
}

} // namespace
} // namespace vardelo
