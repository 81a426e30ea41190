/*
 * Tests the GIF reader and writer with files built byte by byte and with round trips through both.
 * BuildGif assembles a file from TFrameSpec records and takes each frame's pixel data from
 * GifLzwEncode. TGifLoad wraps GifLoad, and TGifSave wraps GifWriteStream. ParseWritten reads back
 * the header fields a written file must hold, and FillColors makes source images with a known
 * number of colours. Both wrappers call InstallGifLzwCoders in their constructors, so the coders
 * exist before any load or save. When ImageMagick's convert is present, further tests compare
 * decoded pixels with the tool's.
 */
#include "imaging/formats/gif/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/gif/gif_lzw.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::Convert;
using test::HaveConvert;
using test::ReadFileBytes;
using test::ToolPixels;
using test::TTempDir;
using test::WriteFileBytes;

// Opaque table colours that the tests place in palettes and then expect back from GetPixelRGB.
const TRGB kBlack = MakeRGB(0, 0, 0), kWhite = MakeRGB(255, 255, 255);
const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kGreen = MakeRGB(0, 255, 0);

// ------------------------------------------------------------------ a small GIF file builder

struct TFrameSpec {
    // Frame origin and size on the logical screen, written as 16-bit little-endian descriptor
    // fields, so values above 65535 do not survive.
    int x = 0, y = 0, w = 1, h = 1;
    std::vector<TRGB> local; // empty: no local table
    bool interlaced = false;
    bool gce = false;
    // disposal goes to bits 2 to 4 of the graphic control byte. A transparentIndex of -1 leaves
    // the transparency flag clear and writes index 0. All three are written only when gce is set.
    int disposal = 0, delay = 0, transparentIndex = -1;
    // One palette index per pixel, w*h of them. When empty, BuildGif encodes all zeros, which is
    // the first table colour.
    std::vector<uint8_t> indices; // row order
    // Passed to GifLzwEncode as the code size, so it must cover the largest index used. With 2
    // bits, indices 0 to 3 fit.
    int bits = 2;                 // code size of the encoder
    // Inserted right after the local table with nothing added, so it must hold the minimum code
    // size byte, the sub-blocks and their zero terminator. For example, {2, 1, 0x44, 0} is code
    // size 2, one 1-byte sub-block, then the end.
    std::vector<uint8_t> rawData; // replaces the encoded data when not empty
};

// Appends r, g, b triples with no padding. The header's size field then has to match the count,
// and every table in this file has 2 or 4 entries.
void Table(std::vector<uint8_t>& out, const std::vector<TRGB>& t) {
    for (const TRGB& c : t) out.insert(out.end(), {c.r, c.g, c.b});
}

// Returns the smallest n with 2<<n >= entries, which is the 3-bit table size field meaning 2^(n+1)
// entries. For 2 entries n is 0, for 4 entries n is 1 (2<4, then 4<4 fails), for 256 entries n is
// 7. Counts of 0 or 1 also give 0.
int SizeField(size_t entries) {
    int n = 0;
    while ((size_t(2) << n) < entries) ++n;
    return n;
}

// Writes, in this order: the GIF89a signature, the screen descriptor, the global table, every
// comment extension, then for each frame an optional graphic control extension, the image
// descriptor, the local table and the data, then the trailer. Comments therefore always come
// before the first frame.
std::vector<uint8_t> BuildGif(int sw, int sh, const std::vector<TRGB>& global,
                              const std::vector<TFrameSpec>& frames,
                              const std::vector<std::string>& comments = {}, int background = 0) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), {uint8_t(sw), uint8_t(sw >> 8), uint8_t(sh), uint8_t(sh >> 8)});
    // 0x80 marks a global table and 0x70 sets the colour resolution bits. Without a global table
    // the whole byte is 0.
    out.push_back(global.empty() ? 0 : uint8_t(0x80 | 0x70 | SizeField(global.size())));
    out.push_back(uint8_t(background));
    // Pixel aspect ratio byte, 0 meaning none given.
    out.push_back(0);
    Table(out, global);
    for (const std::string& c : comments) {
        // A comment extension with a single sub-block whose length is one byte, so each comment
        // here is kept short enough to fit.
        out.insert(out.end(), {0x21, 0xFE, uint8_t(c.size())});
        out.insert(out.end(), c.begin(), c.end());
        out.push_back(0);
    }
    for (const TFrameSpec& f : frames) {
        if (f.gce) {
            const int t = f.transparentIndex;
            // Graphic control extension with block size 4, then the packed byte, the delay low and
            // high, the transparent index and a terminator. For disposal 1 with index 3 the packed
            // byte is (1<<2)|1 = 5.
            out.insert(out.end(),
                       {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (t >= 0 ? 1 : 0)),
                        uint8_t(f.delay), uint8_t(f.delay >> 8), uint8_t(t >= 0 ? t : 0), 0});
        }
        // Image separator followed by x, y, w and h, each little-endian.
        out.insert(out.end(),
                   {0x2C, uint8_t(f.x), uint8_t(f.x >> 8), uint8_t(f.y), uint8_t(f.y >> 8),
                    uint8_t(f.w), uint8_t(f.w >> 8), uint8_t(f.h), uint8_t(f.h >> 8)});
        // 0x40 is the interlace flag. A local table adds 0x80 and its size field, as the global
        // one does.
        uint8_t packed = f.interlaced ? 0x40 : 0;
        if (!f.local.empty()) packed |= uint8_t(0x80 | SizeField(f.local.size()));
        out.push_back(packed);
        Table(out, f.local);
        if (!f.rawData.empty()) {
            out.insert(out.end(), f.rawData.begin(), f.rawData.end());
        } else {
            // Copied so that filling an empty index list does not change the caller's spec.
            std::vector<uint8_t> idx = f.indices;
            if (idx.empty()) idx.assign(size_t(f.w) * size_t(f.h), 0);
            // The builder gets indices in display order; the encoder reorders for interlacing.
            TMemoryStream s;
            // The encoder's output sits where rawData would go, so it supplies the code size byte,
            // the sub-blocks and their terminator. Interlaced frames pass the flag so the encoder
            // writes rows in the interlaced pass order.
            GifLzwEncode(s, f.h, f.w, f.bits, idx.data(), f.interlaced);
            out.insert(out.end(), s.Data().begin(), s.Data().end());
        }
    }
    // The trailer byte that ends the file.
    out.push_back(0x3B);
    return out;
}

// Holds everything one GifLoad call needs. The progress record points into this object's own
// fields, so a copy would still report into the original. Create a new object for each load whose
// flags you want to check.
struct TGifLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIEMask mask;
    bool aborting = false;
    std::string reason;
    std::vector<std::string> warnings;
    TProgressRecord progress;
    int frames = 0;
    TGifLoad() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
        progress.Warnings = &warnings;
        // Registers the LZW coders before any load can look them up.
        InstallGifLzwCoders();
    }
    // Selects the frame, clears the mask so an earlier load's transparency is not reused, stores
    // GifLoad's frame count, and turns the mask into the bitmap's alpha channel only when the
    // decoder filled it.
    void Load(TStream& s, int index = 0, bool preview = false) {
        params.SetImageIndex(index);
        mask = TIEMask{};
        frames = GifLoad(s, bitmap, params, progress, preview, &mask);
        if (!mask.bits.empty()) MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
    }
    // Loads frame index from an in-memory copy of bytes.
    void LoadBytes(const std::vector<uint8_t>& bytes, int index = 0) {
        TMemoryStream s(bytes);
        Load(s, index);
    }
    // Same as LoadBytes but reads through a file stream, so the reader is exercised on a stream
    // other than memory.
    void LoadFile(const std::string& file, int index = 0) {
        TFileStream s(file, TFileMode::Read);
        Load(s, index);
    }
};

// Only Aborting is wired into the progress record, so write failures show up solely as the
// aborting flag. Write returns every byte the writer put into the memory stream.
struct TGifSave {
    TIOParamsVals params;
    bool aborting = false;
    TProgressRecord progress;
    TGifSave() {
        progress.Aborting = &aborting;
        InstallGifLzwCoders();
    }
    std::vector<uint8_t> Write(TIEBitmap& bitmap) {
        TMemoryStream s;
        GifWriteStream(s, bitmap, params, progress);
        return s.Data();
    }
};

// Parsed essentials of a file our writer made.
struct TWritten {
    // packed and background are bytes 10 and 11 of the screen descriptor. gcePacked and descPacked
    // are the packed bytes of the control extension and of the image descriptor.
    int packed = 0, background = 0;
    std::vector<TRGB> table;
    int gcePacked = 0, transparentIndex = 0, delay = 0;
    int x = 0, y = 0, descPacked = 0, minCodeSize = 0;
};

// Relies on the writer's layout: a global table at offset 13, a graphic control extension directly
// after it, then the image descriptor. The vector must be long enough for all of these, because
// nothing here checks bounds.
TWritten ParseWritten(const std::vector<uint8_t>& f) {
    TWritten w;
    w.packed = f[10];
    w.background = f[11];
    // Table length from the size field: low bits 7 give 2<<7 = 256 entries, which end at byte 13 +
    // 768 = 781.
    const size_t n = size_t(2) << (w.packed & 7);
    size_t p = 13;
    for (size_t i = 0; i < n; ++i, p += 3) w.table.push_back(MakeRGB(f[p], f[p + 1], f[p + 2]));
    EXPECT_EQ(f[p], 0x21);
    EXPECT_EQ(f[p + 1], 0xF9);
    // p+2 is the block size 4. The packed byte, the delay and the index follow, and p += 8 steps
    // over the terminator as well.
    w.gcePacked = f[p + 3];
    w.delay = f[p + 4] | (f[p + 5] << 8);
    w.transparentIndex = f[p + 6];
    p += 8;
    EXPECT_EQ(f[p], 0x2C);
    w.x = f[p + 1] | (f[p + 2] << 8);
    w.y = f[p + 3] | (f[p + 4] << 8);
    // Byte 9 of the descriptor is its packed byte. Byte 10 is the minimum code size only when no
    // local table follows, which holds for everything the tests parse.
    w.descPacked = f[p + 9];
    w.minCodeSize = f[p + 10];
    return w;
}

// Gives pixel (x, y) colour number (x/2 + 5y) mod colors, so pairs of pixels share a colour and
// each row shifts by 5. Green is 255-i, so every number maps to a different colour. For x=3, y=2
// the number is 1+10 = 11, giving RGB(195, 244, 143) because 11*41 = 451 wraps to 195. A 64x64
// image reaches numbers 0 to 346 and so uses all 256 colours.
void FillColors(TIEBitmap& b, int w, int h, int colors) {
    b.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (x / 2 + y * 5) % colors;
            b.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(i * 41), uint8_t(255 - i), uint8_t(i * 13));
        }
}

// ------------------------------------------------------------------------------- the reader

TEST(Gif, BlackAndWhiteTableLoadsAsBilevelOtherTwoColourTablesAsColour) {
    // Indices {0, 1, 1} show colour 0 at x=0 and colour 1 at x=1 and 2, whichever table is used.
    TFrameSpec f;
    f.w = 3;
    f.indices = {0, 1, 1};
    TGifLoad bw;
    bw.LoadBytes(BuildGif(3, 1, {kBlack, kWhite}, {f}));
    ASSERT_FALSE(bw.aborting);
    EXPECT_EQ(bw.bitmap.PixelFormat(), ie1g);
    EXPECT_FALSE(bw.bitmap.Pixels_ie1g(0, 0));
    EXPECT_TRUE(bw.bitmap.Pixels_ie1g(1, 0));

    TGifLoad rb;
    rb.LoadBytes(BuildGif(3, 1, {kRed, kBlue}, {f}));
    EXPECT_EQ(rb.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(rb.bitmap.GetPixelRGB(0, 0), kRed);
    EXPECT_EQ(rb.bitmap.GetPixelRGB(2, 0), kBlue);
    // Even as 24-bit output, the parameters still report the file's 1-bit, 2-entry palette.
    EXPECT_EQ(rb.params.BitsPerSample, 1);
    EXPECT_EQ(rb.params.ColorMapCount, 2);
}

TEST(Gif, StillFrameSmallerThanTheScreenLoadsAtItsOwnSize) {
    TFrameSpec f;
    f.x = 4;
    f.y = 3;
    f.w = 5;
    f.h = 2;
    TGifLoad load;
    // A 5x2 frame at (4, 3) on a 20x10 screen. Only one frame exists, so it loads at its own size
    // while the screen width is kept in GifWinWidth.
    load.LoadBytes(BuildGif(20, 10, {kRed, kBlue, kGreen, kWhite}, {f}));
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.bitmap.Width(), 5);
    EXPECT_EQ(load.bitmap.Height(), 2);
    EXPECT_EQ(load.params.GifXPos, 4);
    EXPECT_EQ(load.params.GifWinWidth, 20);
    EXPECT_EQ(load.params.ImageCount(), 1);
}

TEST(Gif, SecondFrameIsComposedOverTheFirstAndSavedAsAFullStillFrame) {
    TFrameSpec a;
    a.w = 20;
    a.h = 20;
    a.indices.assign(400, 0); // red
    TFrameSpec b;
    b.x = 10;
    b.y = 10;
    b.w = 4;
    b.h = 4;
    b.gce = true;
    b.disposal = 1;
    b.transparentIndex = 3;
    // Index 3 is the transparent one, so the 2x2 centre of the 4x4 ring at (11, 11) to (12, 12)
    // keeps the first frame's red.
    b.indices = {1, 1, 1, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 1, 1, 1}; // blue ring, clear middle
    const std::vector<uint8_t> file = BuildGif(20, 20, {kRed, kBlue, kGreen, kWhite}, {a, b});
    TGifLoad load;
    load.LoadBytes(file, 1);
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.frames, 2);
    EXPECT_EQ(load.bitmap.Width(), 20);
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), kRed);
    EXPECT_EQ(load.bitmap.GetPixelRGB(10, 10), kBlue);
    EXPECT_EQ(load.bitmap.GetPixelRGB(11, 11), kRed); // transparent: the first frame shows
    // The file gives disposal 1 and origin (10, 10). The composed result is reported as a
    // full-screen frame at (0, 0) with disposal 2.
    EXPECT_EQ(load.params.GifDisposal, 2);
    EXPECT_EQ(load.params.GifXPos, 0);
    EXPECT_EQ(load.params.ImageIndex(), 1);

    TGifSave save;
    save.params.Assign(load.params);
    const TWritten w = ParseWritten(save.Write(load.bitmap));
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    // Saving with the loaded parameters writes that full frame at (0, 0) and carries disposal 2
    // into bits 2 to 4 of the control byte.
    EXPECT_EQ((w.gcePacked >> 2) & 7, 2);
}

TEST(Gif, DisposalTwoClearsThePreviousFrameToTheBackground) {
    TFrameSpec a;
    a.w = 4;
    a.h = 4;
    a.gce = true;
    a.disposal = 2;
    a.indices.assign(16, 1);
    TFrameSpec b;
    b.x = 2;
    b.w = 1;
    b.h = 1;
    b.indices = {2};
    TGifLoad load;
    // The background index is 3, white. Frame a fills the screen with blue and asks for disposal
    // 2, so before frame b is drawn the screen is cleared to white with zero alpha. Only b's one
    // green pixel at (2, 0) is opaque.
    load.LoadBytes(BuildGif(4, 4, {kRed, kBlue, kGreen, kWhite}, {a, b}, {}, 3), 1);
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), kWhite); // background colour, transparent
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(load.bitmap.GetPixelRGB(2, 0), kGreen);
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(2, 0), 255);
}

TEST(Gif, TransparentIndexGivesAMaskAndTheTransparentColour) {
    TFrameSpec f;
    f.w = 2;
    f.gce = true;
    f.transparentIndex = 2;
    f.delay = 25;
    f.indices = {2, 1};
    TGifLoad load;
    // Pixel 0 uses transparent index 2, which is green in this table, so that colour is reported
    // as GifTransparentColor.
    load.LoadBytes(BuildGif(2, 1, {kRed, kBlue, kGreen, kWhite}, {f}));
    ASSERT_TRUE(load.bitmap.HasAlpha());
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(1, 0), 255);
    EXPECT_TRUE(load.params.GifTransparent);
    EXPECT_EQ(load.params.GifTransparentColor, kGreen);
    EXPECT_EQ(load.params.GifDelayTime, 25);
}

TEST(Gif, LoadSetsTheComponentsBackgroundToTheTransparentOrScreenColour) {
    TTempDir dir;
    TFrameSpec f;
    f.w = 2;
    f.indices = {0, 1};
    const std::string opaque = dir.Path("opaque.gif");
    // The background index is 1, so the opaque file reports blue. The transparent file has
    // background index 0, which is red, yet expects its transparent green instead.
    WriteFileBytes(opaque, BuildGif(2, 1, {kRed, kBlue}, {f}, {}, 1));
    f.gce = true;
    f.transparentIndex = 2;
    const std::string clear = dir.Path("clear.gif");
    WriteFileBytes(clear, BuildGif(2, 1, {kRed, kBlue, kGreen, kWhite}, {f}));
    TImageIO io;
    io.LoadFile(opaque);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Background(), TRGB2TColor(kBlue));
    io.LoadFile(clear);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Background(), TRGB2TColor(kGreen));
}

TEST(Gif, LocalTableWinsOverTheGlobalOne) {
    TFrameSpec f;
    f.w = 2;
    f.local = {kGreen, kWhite};
    f.indices = {0, 1};
    TGifLoad load;
    // The local table decides the pixels and ColorMap, but GifBackground still comes from entry 0
    // of the global table, which is red.
    load.LoadBytes(BuildGif(2, 1, {kRed, kBlue, kBlack, kBlack}, {f}));
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), kGreen);
    EXPECT_EQ(load.params.ColorMap[1], kWhite);
    EXPECT_EQ(load.params.GifBackground, kRed);
}

TEST(Gif, NativePixelFormatGivesPaletteImage) {
    TFrameSpec f;
    f.w = 3;
    f.indices = {2, 0, 1};
    TGifLoad load;
    load.params.NativePixelFormat = true;
    load.LoadBytes(BuildGif(3, 1, {kRed, kBlue, kGreen, kWhite}, {f}));
    EXPECT_EQ(load.bitmap.PixelFormat(), ie8p);
    EXPECT_EQ(load.bitmap.Pixels_ie8(0, 0), 2);
    EXPECT_EQ(load.bitmap.GetPaletteColor(2), kGreen);
    // With NativePixelFormat the indices are kept as they are, and the palette keeps all 4 global
    // entries.
    EXPECT_EQ(load.bitmap.ColorCount, 4);
}

TEST(Gif, CommentsOfEveryFrameAreCollectedOnce) {
    TFrameSpec a, b;
    TGifLoad load;
    // Both comments precede frame 0, yet loading frame 1 lists each of them exactly once.
    load.LoadBytes(BuildGif(1, 1, {kRed, kBlue}, {a, b}, {"one", "two"}), 1);
    EXPECT_EQ(load.params.GifComments, (std::vector<std::string>{"one", "two"}));
}

TEST(Gif, BadCodeSizesAndSignaturesFail) {
    TFrameSpec f;
    // Minimum code sizes 1 and 10 in an otherwise well-formed data block must both abort the load.
    for (const uint8_t m : {1, 10}) {
        f.rawData = {m, 2, 0x44, 0x01, 0};
        TGifLoad load;
        load.LoadBytes(BuildGif(1, 1, {kRed, kBlue}, {f}));
        EXPECT_TRUE(load.aborting) << int(m);
    }
    // Changing the first signature byte is enough to make the file be rejected.
    std::vector<uint8_t> notGif = BuildGif(1, 1, {kRed, kBlue}, {TFrameSpec{}});
    notGif[0] = 'X';
    TGifLoad load;
    load.LoadBytes(notGif);
    EXPECT_TRUE(load.aborting);
}

TEST(Gif, TruncatedFilesKeepWhatWasDecoded) {
    TFrameSpec f;
    f.w = 64;
    f.h = 64;
    // Code size 8 with indices 0 to 3 gives a longer data stream, so cutting the file in half
    // lands inside the pixel data and not in the header.
    f.bits = 8;
    std::mt19937 rng(1);
    for (int i = 0; i < 64 * 64; ++i) f.indices.push_back(uint8_t(rng() & 3));
    std::vector<uint8_t> file = BuildGif(64, 64, {kRed, kBlue, kGreen, kWhite}, {f});
    // Cut inside the data: the end of the stream counts as the trailer.
    file.resize(file.size() / 2);
    TGifLoad load;
    load.LoadBytes(file);
    EXPECT_FALSE(load.aborting);
    EXPECT_EQ(load.bitmap.Width(), 64);
    const TRGB colors[4] = {kRed, kBlue, kGreen, kWhite};
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), colors[f.indices[0]]);
    // Pixel (5, 1) is index 1*64 + 5 = 69 in row order, so the rows decoded before the cut keep
    // their colours.
    EXPECT_EQ(load.bitmap.GetPixelRGB(5, 1), colors[f.indices[69]]);
    // A sub-block length far past the end of the file.
    std::vector<uint8_t> longBlock = BuildGif(4, 4, {kRed, kBlue}, {TFrameSpec{}});
    longBlock.resize(longBlock.size() - 3);
    longBlock.back() = 250;
    TGifLoad load2;
    load2.LoadBytes(longBlock);
    // Only asks that no more than one image be counted. Aborting or not is left open here.
    EXPECT_LE(load2.params.ImageCount(), 1);
}

TEST(Gif, FrameIndexBeyondTheFramesReportsTheRealCount) {
    TFrameSpec a, b;
    TGifLoad load;
    // Asks for frame 7 of a 2-frame file: the count stays 2 and the requested index is kept as
    // given.
    load.LoadBytes(BuildGif(1, 1, {kRed, kBlue}, {a, b}), 7);
    EXPECT_EQ(load.frames, 2);
    EXPECT_EQ(load.params.ImageCount(), 2);
    EXPECT_EQ(load.params.ImageIndex(), 7);
}

TEST(Gif, OversizedFramesAreRefused) {
    TFrameSpec f;
    f.w = 65535;
    f.h = 65535;
    // The screen is 1x1, but the frame claims 65535x65535, and one 1-byte sub-block of data
    // follows. The size alone has to make the load abort.
    f.rawData = {2, 1, 0x44, 0};
    TGifLoad load;
    load.LoadBytes(BuildGif(1, 1, {kRed, kBlue, kGreen, kWhite}, {f}));
    EXPECT_TRUE(load.aborting);
}

TEST(Gif, PreviewFillsTheParametersOnly) {
    TFrameSpec f;
    f.w = 7;
    f.h = 3;
    f.interlaced = true;
    TGifLoad load;
    TMemoryStream s(BuildGif(9, 9, {kRed, kBlue, kGreen, kWhite}, {f, f}, {"c"}));
    // Preview mode scans both frames and the comment but decodes no pixels, so only the parameters
    // are filled and the bitmap stays empty.
    load.Load(s, 0, true);
    EXPECT_FALSE(load.aborting);
    EXPECT_TRUE(load.bitmap.IsEmpty());
    EXPECT_EQ(load.params.Width, 7);
    EXPECT_TRUE(load.params.GifInterlaced);
    EXPECT_EQ(load.frames, 2);
    EXPECT_EQ(load.params.GifComments.size(), 1u);
}

TEST(Gif, ProgressOfTheFirstFrameAndOfLaterFrames) {
    TFrameSpec a, b;
    const std::vector<uint8_t> file = BuildGif(1, 1, {kRed, kBlue}, {a, b});
    std::vector<int> seen;
    TIEProgressEvent record = [&](void*, int p) { seen.push_back(p); };
    TGifLoad first;
    first.progress.OnProgressHandler = &record;
    first.LoadBytes(file, 0);
    // Progress values reported for frame 0 of this two-frame file. Loading frame 1 reports a
    // different, shorter sequence.
    EXPECT_EQ(seen, (std::vector<int>{0, 30, 70, 100, 0}));
    seen.clear();
    TGifLoad second;
    second.progress.OnProgressHandler = &record;
    second.LoadBytes(file, 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 50}));
}

TEST(Gif, RecordsOwnDecoderIsUsed) {
    TGifLoad load;
    // A decoder set in the parameters takes the place of the installed one. This one skips the
    // code size byte, sets every index to 1, then skips sub-blocks until the zero terminator, so
    // the stream ends where the reader expects.
    load.params.GifLzwDecoder = [](TStream& s, int h, int w, uint8_t* idx, bool) {
        s.Seek(1, TSeekOrigin::Current);
        for (int i = 0; i < w * h; ++i) idx[i] = 1;
        uint8_t len;
        while (s.Read(&len, 1) == 1 && len) s.Seek(len, TSeekOrigin::Current);
        return TGifLzwEnd::Complete;
    };
    TFrameSpec f;
    f.w = 2;
    load.LoadBytes(BuildGif(2, 1, {kRed, kBlue}, {f}));
    // Index 1 in the table {red, blue} is blue, which proves the custom decoder ran.
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), kBlue);
}

TEST(Gif, RandomDamageNeitherCrashesNorHangs) {
    TFrameSpec a;
    a.w = 8;
    a.h = 8;
    a.gce = true;
    a.transparentIndex = 1;
    for (int i = 0; i < 64; ++i) a.indices.push_back(uint8_t(i % 3));
    TFrameSpec b = a;
    b.x = 2;
    b.interlaced = true;
    b.local = {kGreen, kRed, kBlue, kWhite};
    const std::vector<uint8_t> good =
        BuildGif(10, 10, {kRed, kBlue, kGreen, kWhite}, {a, b}, {"note"});
    std::mt19937 rng(5);
    // 400 rounds, each changing four random bytes from offset 6 onward so the signature stays
    // intact. Every fifth round also cuts the file to at least 6 bytes, and a frame from 0 to 2 is
    // requested. A crash or hang would fail the run.
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 4; ++k) bytes[6 + rng() % (bytes.size() - 6)] = uint8_t(rng());
        if (round % 5 == 0) bytes.resize(6 + rng() % (bytes.size() - 6));
        TGifLoad load;
        load.LoadBytes(bytes, int(rng() % 3));
        if (load.aborting) {
            // The one rule checked on damaged input is that an aborted load always gives a reason.
            EXPECT_FALSE(load.reason.empty()) << "round " << round;
        }
    }
}

// ------------------------------------------------------------------------------- the writer

TEST(Gif, AlphaWithMoreColoursThanFitReservesTheLastEntryForTransparency) {
    TIEBitmap b;
    // All 256 colours are used (see FillColors), so one transparent pixel needs a 257th entry.
    FillColors(b, 64, 64, 256); // 256 opaque colours and a transparent pixel: too many
    TIEBitmap* a = b.AlphaBitmap();
    a->Pixels_ie8(3, 4) = 0;
    a->SetFull(false);
    TGifSave save;
    save.params.BitsPerSample = 8;
    save.params.GifTransparentColor = kGreen;
    const std::vector<uint8_t> f = save.Write(b);
    ASSERT_FALSE(save.aborting);
    const TWritten w = ParseWritten(f);
    EXPECT_EQ(w.table.size(), 256u);
    EXPECT_EQ(w.gcePacked & 1, 1);
    // The opaque colours are reduced so that entry 255 is free for transparency, and it holds
    // GifTransparentColor.
    EXPECT_EQ(w.transparentIndex, 255);
    EXPECT_EQ(w.table[255], kGreen);
    EXPECT_TRUE(save.params.GifTransparent);

    TGifLoad load;
    load.LoadBytes(f);
    ASSERT_TRUE(load.bitmap.HasAlpha());
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(3, 4), 0);
    EXPECT_EQ(load.bitmap.ExistingAlpha()->Pixels_ie8(4, 4), 255);
}

TEST(Gif, AlphaWithColoursThatFitKeepsThemExactlyBesideOneTransparentEntry) {
    // 255 opaque colours and transparent pixels of a 256th colour fill the table exactly: the
    // colour under the transparent pixels takes no entry of its own.
    TIEBitmap b;
    FillColors(b, 64, 64, 256);
    TIEBitmap* a = b.AlphaBitmap();
    // Makes every pixel that has pixel (0, 0)'s colour fully transparent.
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixelRGB(x, y) == b.GetPixelRGB(0, 0)) a->Pixels_ie8(x, y) = 0;
    // Pixel (5, 5) has colour number 2+25 = 27, not (0, 0)'s, so this only checks that an alpha of
    // 100 is written as transparent.
    a->Pixels_ie8(5, 5) = 100; // partly transparent counts as transparent
    a->SetFull(false);
    TGifSave save;
    save.params.BitsPerSample = 8;
    const std::vector<uint8_t> f = save.Write(b);
    ASSERT_FALSE(save.aborting);
    const TWritten w = ParseWritten(f);
    EXPECT_EQ(w.table.size(), 256u);
    EXPECT_EQ(w.gcePacked & 1, 1);
    EXPECT_EQ(w.transparentIndex, 0); // the first pixel's entry

    TGifLoad load;
    load.LoadBytes(f);
    ASSERT_TRUE(load.bitmap.HasAlpha());
    // Counts pixels whose loaded alpha disagrees with source alpha != 255, plus opaque pixels
    // whose colour changed, and expects none.
    int bad = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const bool clear = a->Pixels_ie8(x, y) != 255;
            bad += (load.bitmap.ExistingAlpha()->Pixels_ie8(x, y) == 0) != clear;
            if (!clear) bad += load.bitmap.GetPixelRGB(x, y) != b.GetPixelRGB(x, y);
        }
    EXPECT_EQ(bad, 0);
}

TEST(Gif, OneBitWritesCodeSizeTwoAndATwoEntryTable) {
    TIEBitmap b(9, 3, ie1g);
    b.FillAll(0);
    b.SetPixel_ie1g(4, 1, true);
    TGifSave save;
    save.params.BitsPerSample = 1;
    const std::vector<uint8_t> f = save.Write(b);
    const TWritten w = ParseWritten(f);
    EXPECT_EQ(w.table, (std::vector<TRGB>{kBlack, kWhite}));
    // The table holds just 2 entries, yet the code size written is 2, not 1.
    EXPECT_EQ(w.minCodeSize, 2);
    TGifLoad load;
    load.LoadBytes(f);
    EXPECT_EQ(load.bitmap.PixelFormat(), ie1g);
    EXPECT_TRUE(load.bitmap.Pixels_ie1g(4, 1));
    EXPECT_FALSE(load.bitmap.Pixels_ie1g(3, 1));
}

TEST(Gif, TwoColourImageAtOneBitKeepsItsColours) {
    TIEBitmap b(3, 1, ie24RGB);
    b.Pixels_ie24RGB(0, 0) = kGreen;
    b.Pixels_ie24RGB(1, 0) = kBlue;
    b.Pixels_ie24RGB(2, 0) = kGreen;
    TGifSave save;
    save.params.BitsPerSample = 1;
    const std::vector<uint8_t> f = save.Write(b);
    // Green comes first in the image, but the written table lists blue before green. Loading back
    // still gives the same pixels.
    EXPECT_EQ(ParseWritten(f).table, (std::vector<TRGB>{kBlue, kGreen}));
    TGifLoad load;
    load.LoadBytes(f);
    EXPECT_EQ(BitmapPixels(load.bitmap), BitmapPixels(b));
}

TEST(Gif, SingleColourImageAtOneBitKeepsItsColour) {
    // White and black come back as bilevel images, like the black and white table in the first
    // reader test. The yellow colour comes back as 24-bit.
    for (const TRGB c : {MakeRGB(250, 240, 0), kWhite, kBlack}) {
        TIEBitmap b(5, 2, ie24RGB);
        b.FillAll(double(TRGB2TColor(c)));
        TGifSave save;
        save.params.BitsPerSample = 1;
        TGifLoad load;
        load.LoadBytes(save.Write(b));
        EXPECT_EQ(load.bitmap.GetPixelRGB(4, 1), c);
        EXPECT_EQ(load.bitmap.PixelFormat(), c == kWhite || c == kBlack ? ie1g : ie24RGB);
    }
}

TEST(Gif, OneBitImageWithAlphaIsWrittenWithTwoBitsAndKeepsItsTransparency) {
    TIEBitmap b(4, 1, ie1g);
    b.FillAll(0);
    b.SetPixel_ie1g(1, 0, true);
    b.SetPixel_ie1g(2, 0, true);
    TIEBitmap* a = b.AlphaBitmap();
    a->Pixels_ie8(2, 0) = 0;
    a->Pixels_ie8(3, 0) = 0;
    a->SetFull(false);
    TGifSave save;
    save.params.BitsPerSample = 1;
    // Two colours plus transparency need a third entry, so the table grows to 4 entries and index
    // 3 is the transparent one. Pixel 2 was white but is now transparent.
    const std::vector<uint8_t> f = save.Write(b);
    const TWritten w = ParseWritten(f);
    EXPECT_EQ(w.table.size(), 4u);
    EXPECT_EQ(w.transparentIndex, 3);
    TGifLoad load;
    load.LoadBytes(f);
    ASSERT_TRUE(load.bitmap.HasAlpha());
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), kBlack);
    EXPECT_EQ(load.bitmap.GetPixelRGB(1, 0), kWhite);
    TIEBitmap* la = load.bitmap.ExistingAlpha();
    EXPECT_EQ(la->Pixels_ie8(0, 0), 255);
    EXPECT_EQ(la->Pixels_ie8(1, 0), 255);
    EXPECT_EQ(la->Pixels_ie8(2, 0), 0);
    EXPECT_EQ(la->Pixels_ie8(3, 0), 0);
}

TEST(Gif, LongCommentLinesAreSplitIntoSubBlocksAndEmptyLinesLeftOut) {
    TIEBitmap b(2, 2, ie24RGB);
    b.FillAll(0);
    TGifSave save;
    // 300 characters is more than one 255-byte sub-block holds.
    const std::string line(300, 'x');
    save.params.GifComments = {line, "", "end"};
    const std::vector<uint8_t> f = save.Write(b);
    const std::vector<uint8_t> expectTail = {0x21, 0xFE, 255};
    auto it = std::search(f.begin(), f.end(), expectTail.begin(), expectTail.end());
    ASSERT_NE(it, f.end());
    // p is the first sub-block length, 255. The 45 bytes that remain follow at p+256. The next
    // sub-block holds "end" with length 3, with no terminator in between, and the extension's
    // terminator comes after it.
    const size_t p = size_t(it - f.begin()) + 2;
    EXPECT_EQ(f[p + 256], 45);
    EXPECT_EQ(f[p + 256 + 46], 3);
    EXPECT_EQ(f[p + 256 + 46 + 4], 0);
    EXPECT_EQ(f.back(), 0x3B);
    TGifLoad load;
    load.LoadBytes(f);
    ASSERT_EQ(load.params.GifComments.size(), 3u);
    // Each sub-block comes back as its own comment, so the long line loads as two parts (255 + 45)
    // followed by "end", and the empty line is gone.
    EXPECT_EQ(load.params.GifComments[0] + load.params.GifComments[1], line);
}

TEST(Gif, CommentExtensionIsWrittenEvenWithoutComments) {
    TIEBitmap b(1, 1, ie24RGB);
    TGifSave save;
    const std::vector<uint8_t> f = save.Write(b);
    const std::vector<uint8_t> tail = {0x21, 0xFE, 0x00, 0x3B};
    // With no comments the writer still puts an empty comment extension (0x21 0xFE 0x00) right
    // before the trailer, after the image.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), f.end() - 4));
}

TEST(Gif, TransparentColourTheImageLacksIsNotWrittenAsTransparent) {
    TIEBitmap b;
    FillColors(b, 16, 16, 256);
    TGifSave save;
    save.params.BitsPerSample = 8;
    save.params.GifTransparent = true;
    // Green 2 would need colour number 253, but a 16x16 fill reaches only 7 + 75 = 82, so this
    // colour is not in the image and no transparent index is written.
    save.params.GifTransparentColor = MakeRGB(1, 2, 3);
    const TWritten w = ParseWritten(save.Write(b));
    EXPECT_EQ(w.gcePacked & 1, 0);
}

TEST(Gif, MissingEncoderSetsTheAbortingFlag) {
    TIEBitmap b(2, 2, ie24RGB);
    b.FillAll(0);
    // The codec installs its coders on first use: let that happen before taking the encoder
    // away, so the test means the same alone as in a full run.
    TGifSave first;
    first.Write(b);
    ASSERT_FALSE(first.aborting);
    // The encoder is restored before the assertion, so a failure cannot leave later tests with no
    // encoder.
    const TGifLzwEncoder saved = IEDefaultGifLzwEncoder();
    TGifSave save; // installs the coders: take the encoder away after it
    IESetDefaultGifLzwEncoder(nullptr);
    save.Write(b);
    IESetDefaultGifLzwEncoder(saved);
    EXPECT_TRUE(save.aborting);
}

TEST(Gif, FileWriterReplacesTheTargetOnlyWhenTheWriteSucceeds) {
    TTempDir dir;
    const std::string file = dir.Path("out.gif");
    WriteFileBytes(file, {'o', 'l', 'd'});
    TIEBitmap b(3, 3, ie24RGB);
    b.FillAll(0);
    TGifSave failing;
    failing.aborting = false;
    // Turning aborting on once progress reaches 30 makes GifWriteFile fail partway through.
    TIEProgressEvent stop = [&](void*, int p) {
        if (p >= 30) failing.aborting = true;
    };
    failing.progress.OnProgressHandler = &stop;
    GifWriteFile(file, b, failing.params, failing.progress);
    EXPECT_TRUE(failing.aborting);
    // The aborted write leaves the old three bytes as they were.
    EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));

    TGifSave ok;
    GifWriteFile(file, b, ok.params, ok.progress);
    EXPECT_FALSE(ok.aborting);
    EXPECT_EQ(ReadFileBytes(file).size() > 20, true);
    // Exactly one entry in the directory: the successful write leaves no extra file beside the
    // target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")),
                            std::filesystem::directory_iterator{}),
              1);
}

// ---------------------------------------------------------------- against ImageMagick

class GifToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the whole fixture when the tool is missing. The fixed seed makes the plasma source
        // the same on each run.
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
        InstallGifLzwCoders();
        plasma_ = dir_.Path("plasma.png");
        ASSERT_TRUE(Convert("-seed 3 -size 40x30 plasma: " + plasma_));
    }
    TTempDir dir_;
    std::string plasma_;
};

TEST_F(GifToolFiles, ReadsStillInterlacedAndTransparentFilesLikeImageMagick) {
    const struct {
        const char* name;
        std::string args;
        bool interlaced, alpha;
    } cases[] = {
        {"199 colours", plasma_ + " -colors 199", false, false},
        {"interlaced", plasma_ + " -colors 60 -interlace GIF", true, false},
        {"16 colours 87a", plasma_ + " -colors 16", false, false},
        {"transparent", "-size 20x10 xc:none -fill blue -draw 'rectangle 2,2 12,7'", false, true},
        {"bilevel", plasma_ + " -monochrome", false, false},
    };
    // Each case writes x.gif again with convert and checks the interlace flag, the version string
    // (taken from the file's own first 6 bytes), the presence of alpha and the pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Path("x.gif");
        ASSERT_TRUE(Convert(c.args + " " + file));
        TGifLoad load;
        load.LoadFile(file);
        ASSERT_FALSE(load.aborting);
        EXPECT_EQ(load.params.GifInterlaced, c.interlaced);
        const std::vector<uint8_t> head = ReadFileBytes(file);
        EXPECT_EQ(load.params.GifVersion, std::string(head.begin(), head.begin() + 6));
        EXPECT_EQ(load.bitmap.HasAlpha(), c.alpha);
        // With alpha, the colour under fully transparent pixels is not compared.
        if (c.alpha) {
            const std::vector<uint8_t> tool = ToolPixels(file, true);
            const std::vector<uint8_t> ours = BitmapPixels(load.bitmap, true);
            ASSERT_EQ(ours.size(), tool.size());
            for (size_t i = 0; i < tool.size(); i += 4) {
                ASSERT_EQ(ours[i + 3], tool[i + 3]) << i;
                if (tool[i + 3] == 0) continue;
                for (size_t k = 0; k < 3; ++k) ASSERT_EQ(ours[i + k], tool[i + k]) << i;
            }
        } else {
            EXPECT_EQ(BitmapPixels(load.bitmap), ToolPixels(file));
        }
    }
}

// Compares alpha everywhere and colour where the tool's alpha is not 0.
void ExpectSameVisiblePixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& tool) {
    // Both vectors hold 4 bytes per pixel, with alpha at offset 3.
    ASSERT_EQ(ours.size(), tool.size());
    for (size_t i = 0; i < tool.size(); i += 4) {
        ASSERT_EQ(ours[i + 3], tool[i + 3]) << "pixel " << i / 4;
        // A pixel the tool shows as fully transparent has no visible colour, so only its alpha has
        // to match.
        if (tool[i + 3] == 0) continue;
        for (size_t k = 0; k < 3; ++k) ASSERT_EQ(ours[i + k], tool[i + k]) << "pixel " << i / 4;
    }
}

TEST_F(GifToolFiles, AnimatedFramesComposeLikeImageMagickCoalesce) {
    const std::string file = dir_.Path("anim.gif");
    // Five frames with a mix of disposals (none, background, none, previous), each placed with
    // -repage, so every frame is composed onto a different screen state.
    ASSERT_TRUE(Convert("-size 30x20 xc:yellow -dispose none -delay 10 "
                        "\\( -size 10x8 xc:red -repage +5+5 \\) -dispose background "
                        "\\( -size 6x6 xc:blue -repage +15+10 \\) -dispose none "
                        "\\( -size 4x4 xc:green -repage +1+1 \\) -dispose previous "
                        "\\( -size 3x3 xc:black -repage +20+2 \\) -loop 0 " +
                        file));
    const std::vector<uint8_t> all = ToolPixels(file, true, " -coalesce");
    // The coalesced output is 5 full 30x20 RGBA frames: 2400 bytes each, 12000 bytes in all.
    const size_t frameBytes = 30 * 20 * 4;
    ASSERT_EQ(all.size(), 5 * frameBytes);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        TGifLoad load;
        // Each frame loads in a new TGifLoad and must equal its 2400-byte slice of the coalesced
        // output.
        load.LoadFile(file, i);
        ASSERT_FALSE(load.aborting);
        EXPECT_EQ(load.frames, 5);
        ASSERT_EQ(load.bitmap.Width(), 30);
        ExpectSameVisiblePixels(BitmapPixels(load.bitmap, true),
                                std::vector<uint8_t>(all.begin() + long(i * frameBytes),
                                                     all.begin() + long((i + 1) * frameBytes)));
    }
}

TEST_F(GifToolFiles, WrittenFilesReadBackInImageMagickWithTheSamePixels) {
    const struct {
        const char* name;
        int bits, colors;
        bool interlaced, alpha;
    } cases[] = {
        {"8-bit 199 colours", 8, 199, false, false},
        {"8-bit 256 colours", 8, 256, false, false},
        {"8-bit interlaced", 8, 60, true, false},
        {"4-bit", 4, 16, false, false},
        {"2-bit", 2, 4, true, false},
        {"8-bit with alpha", 8, 120, false, true},
        {"1-bit with alpha", 1, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        FillColors(b, 33, 17, c.colors);
        // The 1-bit case replaces the colours with a black and white pattern, white unless (x+y)
        // is a multiple of 3.
        if (c.bits == 1) {
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 33; ++x) b.Pixels_ie24RGB(x, y) = (x + y) % 3 ? kWhite : kBlack;
        }
        if (c.alpha) {
            TIEBitmap* a = b.AlphaBitmap();
            // Alpha is 0 wherever x*y is a multiple of 5, so row 0 and column 0 are fully
            // transparent.
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 33; ++x) a->Pixels_ie8(x, y) = (x * y) % 5 ? 255 : 0;
            a->SetFull(false);
        }
        TGifSave save;
        save.params.BitsPerSample = c.bits;
        save.params.GifInterlaced = c.interlaced;
        save.params.GifComments = {"made by a test"};
        const std::vector<uint8_t> f = save.Write(b);
        ASSERT_FALSE(save.aborting);
        const std::string file = dir_.Path("w.gif");
        WriteFileBytes(file, f);
        // With alpha, only visible pixels are compared. Otherwise every RGB byte must match.
        if (c.alpha)
            ExpectSameVisiblePixels(BitmapPixels(b, true), ToolPixels(file, true));
        else
            EXPECT_EQ(BitmapPixels(b), ToolPixels(file));
        // The comment follows the image, where exiftool looks for it (ImageMagick does not).
        if (test::HaveExiftool()) {
            EXPECT_EQ(test::ExiftoolComment(file), "made by a test");
        }
    }
}

TEST_F(GifToolFiles, CommentsAndTransparencySurviveLoadAndSave) {
    const std::string src = dir_.Path("src.gif");
    ASSERT_TRUE(Convert("-comment 'hello world' -size 20x10 xc:none -fill red "
                        "-draw 'rectangle 2,2 12,7' " +
                        src));
    TGifLoad load;
    load.LoadFile(src);
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.params.GifComments, (std::vector<std::string>{"hello world"}));
    TGifSave save;
    // Copies every loaded parameter, comments and transparency included, into the save before
    // writing.
    save.params.Assign(load.params);
    const std::string out = dir_.Path("out.gif");
    WriteFileBytes(out, save.Write(load.bitmap));
    if (test::HaveExiftool()) {
        EXPECT_EQ(test::ExiftoolComment(out), "hello world");
    }
    // Checks the written file against the source as the tool reads both, not against this reader.
    ExpectSameVisiblePixels(ToolPixels(out, true), ToolPixels(src, true));
}

TEST(Gif, ComposingWorksOnTemporaryFileImagesToo) {
    const std::string path = std::string(VARDELO_TEST_DATA) + "/gif/anim_disposal.gif";
    TGifLoad heap;
    heap.LoadFile(path, 4);
    // Threshold 0 makes bitmaps live in temporary files, as the Location check below confirms. The
    // old value is restored before the assertions, so later tests keep their usual storage.
    const int64_t old = IEFileThresholdOverride();
    IESetFileThresholdOverride(0);
    TGifLoad file;
    file.LoadFile(path, 4);
    TGifSave save;
    const std::vector<uint8_t> written = save.Write(file.bitmap);
    IESetFileThresholdOverride(old);
    ASSERT_FALSE(file.aborting);
    EXPECT_EQ(file.bitmap.Location(), ieTempFile);
    // Composing frame 4 must give the same pixels whether the bitmap is in memory or in a
    // temporary file.
    EXPECT_EQ(BitmapPixels(file.bitmap, true), BitmapPixels(heap.bitmap, true));
    TGifLoad again;
    again.LoadBytes(written);
    ExpectSameVisiblePixels(BitmapPixels(again.bitmap, true), BitmapPixels(heap.bitmap, true));
}

TEST(Gif, CommittedToolFilesLoad) {
    struct {
        const char* file;
        int frames, index, width;
        bool interlaced;
    } files[] = {
        {"gif/anim_disposal.gif", 5, 3, 30, false},
        {"gif/interlaced_transparent.gif", 1, 0, 16, true},
    };
    // Each committed file must load the given frame with the expected frame count, width and
    // alpha. When convert exists, it must also match that frame of the coalesced output.
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string path = std::string(VARDELO_TEST_DATA) + "/" + f.file;
        TGifLoad load;
        load.LoadFile(path, f.index);
        ASSERT_FALSE(load.aborting);
        EXPECT_EQ(load.frames, f.frames);
        EXPECT_EQ(load.bitmap.Width(), f.width);
        EXPECT_TRUE(load.bitmap.HasAlpha());
        if (HaveConvert()) {
            const std::vector<uint8_t> all = ToolPixels(path, true, " -coalesce");
            // n is the byte size of one RGBA frame, and the check after it ensures the slice for
            // the requested index lies inside the tool's output.
            const size_t n = size_t(load.bitmap.Width()) * size_t(load.bitmap.Height()) * 4;
            ASSERT_GE(all.size(), n * size_t(f.index + 1));
            ExpectSameVisiblePixels(BitmapPixels(load.bitmap, true),
                                    std::vector<uint8_t>(all.begin() + long(n * f.index),
                                                         all.begin() + long(n * (f.index + 1))));
        }
    }
}

} // namespace
} // namespace vardelo
