/*
 * Tests the TGA reader and writer. Hand-made files from MakeTga go through ReadTga by way of
 * TLoad, and bitmaps go through WriteTga by way of TSave. Results are checked field by field,
 * pixel by pixel, or by reading a written file back with our own reader. The run-length row
 * encoder is checked on the packet headers it emits. The tool tests compare the RGBA that
 * ImageMagick and FFmpeg decode with what OurPixels finds, in both directions, and they skip when
 * neither tool is found.
 */
#include "imaging/formats/tga/tga.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/tga/tga_layout.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::Convert;
using test::HaveConvert;
using test::ToolPixels;
using test::TTempDir;
using test::WriteFileBytes;

using TBytes = std::vector<uint8_t>;

// Holds everything one ReadTga call needs. The progress record points at this object's own
// aborting and reason fields, so a copy of a TLoad would still report into the original's fields.
struct TLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIEMask mask;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TLoad() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    // Wraps the bytes in a memory stream and reads them. Passing the mask lets the reader hand
    // back an alpha channel, which stays empty when every stored alpha is zero. A failure shows
    // only in aborting and reason, so callers check those.
    void Read(const TBytes& bytes, bool paramsOnly = false) {
        TMemoryStream s(bytes);
        ReadTga(s, bitmap, params, progress, paramsOnly, &mask);
    }
    TRGB At(int x, int y) { return bitmap.GetPixelRGB(x, y); }
};

// The writing counterpart of TLoad, with the same self-pointing progress record, so it must not be
// copied either.
struct TSave {
    TIOParamsVals params;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TSave() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    // Writes into a growing memory stream and returns its bytes. A null mask writes no alpha; a
    // mask makes the writer pick 32 bits and clear TgaCompressed in params, as the alpha test
    // shows.
    TBytes Write(TIEBitmap& bitmap, const TIEMask* mask = nullptr) {
        TMemoryStream s;
        WriteTga(s, bitmap, params, progress, mask);
        return s.Data();
    }
};

// Header fields of a hand-made file.
struct THead {
    // The defaults give an uncompressed 24-bit true-colour 2 x 2 image. Descriptor 0x20 stores the
    // first row at the top, the opposite of descriptor 0 in the row-order test.
    int imageType = 2, depth = 24, width = 2, height = 2, descriptor = 0x20;
    int colorMapType = 0, firstIndex = 0, mapLength = 0, mapBits = 0;
    std::string id;
};

// Lays out the fixed header, then the id text, the colour map and the pixels, with no footer. Byte
// offsets are: 0 id length, 1 map type, 2 image type, 3 first index, 5 map length, 7 entry bits,
// 12 width, 14 height, 16 depth and 17 descriptor. 16-bit fields go low byte first, bytes 8 to 11
// stay zero, and the casts cut each value to its field width.
TBytes MakeTga(const THead& h, const TBytes& colorMap, const TBytes& pixels) {
    TBytes v(kTgaHeaderSize, 0);
    v[0] = uint8_t(h.id.size());
    v[1] = uint8_t(h.colorMapType);
    v[2] = uint8_t(h.imageType);
    auto put16 = [&](size_t at, int x) {
        v[at] = uint8_t(x);
        v[at + 1] = uint8_t(x >> 8);
    };
    put16(3, h.firstIndex);
    put16(5, h.mapLength);
    v[7] = uint8_t(h.mapBits);
    put16(12, h.width);
    put16(14, h.height);
    v[16] = uint8_t(h.depth);
    v[17] = uint8_t(h.descriptor);
    v.insert(v.end(), h.id.begin(), h.id.end());
    v.insert(v.end(), colorMap.begin(), colorMap.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

TEST(TgaRle, PacketLengthsFollowTheRow) {
    struct TCase {
        TBytes row;
        std::vector<int> headers;
    };
    // The distinct row counts 0, 1, 2 ..., so no two neighbours match and only raw packets can
    // come out. The row of 300 equal bytes needs three runs because one packet holds at most 128
    // pixels.
    TBytes distinct(130), equal(300, 7), mixed = {1, 2, 3, 3, 3, 4};
    for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = uint8_t(i);
    const TCase cases[] = {
        {distinct, {126, 2}},             // raw 127, raw 3
        {equal, {0xFF, 0xFF, 0x80 | 43}}, // runs of 128, 128 and 44
        {mixed, {1, 0x80 | 2, 0}},        // raw 2, run 3, raw 1
        {TBytes(128, 0), {0xFF}},
    };
    for (const TCase& c : cases) {
        TBytes out;
        // Each row here is one byte per pixel, handed to the encoder with 1 as its third argument,
        // and the walk below steps one byte per pixel to match.
        EncodeTgaRleRow(c.row.data(), int(c.row.size()), 1, out);
        std::vector<int> headers;
        for (size_t at = 0; at < out.size();) {
            headers.push_back(out[at]);
            // Skips the header, then one pixel for a run (high bit set) or low seven bits + 1
            // pixels for a raw packet. For example, header 126 moves on 1 + 127 = 128 bytes.
            at += 1 + ((out[at] & 0x80) ? 1 : size_t(out[at] & 0x7F) + 1);
        }
        EXPECT_EQ(headers, c.headers);
    }
    // 128 distinct pixels that end the row make one raw packet of 128.
    TBytes out;
    // Takes only the first 128 bytes. With nothing after them the encoder closes one raw packet of
    // 128 (header 127, 1 + 128 = 129 bytes). The 130-byte row above instead started with a packet
    // of 127.
    EncodeTgaRleRow(distinct.data(), 128, 1, out);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out.size(), 129u);
}

TEST(TgaRead, PixelDepthsAndRowOrder) {
    // 16 bits: 0x7FFF is white at 248; descriptor 0 puts the first stored row at the bottom.
    TLoad a;
    // The pixels are 0x7FFF and 0x001F, stored low byte first. Every 5-bit field of value 31 reads
    // as 31 << 3 = 248. 0x001F sets only the low field, blue in TGA's 16-bit layout. With height 2
    // and descriptor 0, the first stored pixel, the white one, ends up on row 1.
    a.Read(MakeTga({.depth = 16, .width = 1, .descriptor = 0}, {}, {0xFF, 0x7F, 0x1F, 0x00}));
    ASSERT_FALSE(a.aborting) << a.reason;
    EXPECT_EQ(a.At(0, 1), MakeRGB(248, 248, 248));
    EXPECT_EQ(a.At(0, 0), MakeRGB(0, 0, 248));
    // The reader reports the file's stored layout of 5 bits by 3 samples, not the 8-bit values it
    // decodes into.
    EXPECT_EQ(a.params.BitsPerSample, 5);
    EXPECT_EQ(a.params.SamplesPerPixel, 3);

    // Descriptor 0x30: top-down rows that run right to left.
    TLoad b;
    // Descriptor 0x30 adds the right-to-left bit to the top-down 0x20. The first stored triple
    // lands at x = 1 and the second at x = 0, each with its bytes in stored order.
    b.Read(MakeTga({.depth = 24, .width = 2, .height = 1, .descriptor = 0x30}, {},
                   {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.At(0, 0), (TRGB{4, 5, 6}));
    EXPECT_EQ(b.At(1, 0), (TRGB{1, 2, 3}));

    // 1 bit: bytes as they stand, 1 = white.
    TLoad c;
    // Gray type 3 at depth 1 and width 9. 0xA0 = 1010 0000 sets pixels 0 and 2, and the top bit of
    // 0x80 is pixel 8. The other seven bits of that byte lie past the row.
    c.Read(MakeTga({.imageType = 3, .depth = 1, .width = 9, .height = 1}, {}, {0xA0, 0x80}));
    ASSERT_EQ(c.bitmap.PixelFormat(), ie1g);
    EXPECT_TRUE(c.bitmap.Pixels_ie1g(0, 0));
    EXPECT_FALSE(c.bitmap.Pixels_ie1g(1, 0));
    EXPECT_TRUE(c.bitmap.Pixels_ie1g(2, 0));
    EXPECT_TRUE(c.bitmap.Pixels_ie1g(8, 0));

    // 4 bits: two pixels a byte, high nibble first, through the colour map.
    TLoad d;
    d.Read(MakeTga({.imageType = 1,
                    .depth = 4,
                    .width = 3,
                    .height = 1,
                    .colorMapType = 1,
                    .mapLength = 3,
                    .mapBits = 24},
                   {0, 0, 255, 0, 255, 0, 255, 0, 0}, {0x21, 0x00}));
    ASSERT_FALSE(d.aborting) << d.reason;
    // Bytes 0x21, 0x00 give indices 2, 1 and 0 (the last nibble is unused), so the three pixels
    // show map entries 2, 1 and 0 in turn.
    EXPECT_EQ(d.At(0, 0), (TRGB{255, 0, 0}));
    EXPECT_EQ(d.At(1, 0), (TRGB{0, 255, 0}));
    EXPECT_EQ(d.At(2, 0), (TRGB{0, 0, 255}));
}

TEST(TgaRead, ColourMapsFromTheirFirstIndex) {
    // 16-bit entries stored from index 2; 32-bit entries bring their alpha along.
    TLoad a;
    // A single 16-bit entry at first index 2 fills only slot 2. Pixel index 2 gets 0x7FFF, which
    // is 248 grey. Index 0 has no entry and keeps the default palette.
    a.Read(MakeTga({.imageType = 1,
                    .depth = 8,
                    .width = 2,
                    .height = 1,
                    .colorMapType = 1,
                    .firstIndex = 2,
                    .mapLength = 1,
                    .mapBits = 16},
                   {0xFF, 0x7F}, {2, 0}));
    EXPECT_EQ(a.At(0, 0), MakeRGB(248, 248, 248));
    EXPECT_EQ(a.At(1, 0), MakeRGB(28, 28, 60)); // the colour cube where the map gives nothing
    // A colour-mapped file reads as not gray. ColorMapCount is the number of stored entries, not
    // first index + count.
    EXPECT_FALSE(a.params.TgaGrayLevel);
    EXPECT_EQ(a.params.ColorMapCount, 1);

    TLoad b;
    // Type 9 is run-length colour-mapped. Header 0x01 is a raw packet of 2 pixels with indices 0
    // and 1. Entry 1 carries alpha 128. Entry 0's alpha 0 stays 0 in the mask because another
    // alpha is non-zero; compare the all-zero case in the next test.
    b.Read(MakeTga({.imageType = 9,
                    .depth = 8,
                    .width = 2,
                    .height = 1,
                    .colorMapType = 1,
                    .mapLength = 2,
                    .mapBits = 32},
                   {10, 20, 30, 0, 40, 50, 60, 128}, {0x01, 0, 1}));
    ASSERT_FALSE(b.aborting) << b.reason;
    EXPECT_EQ(b.At(1, 0), (TRGB{40, 50, 60}));
    ASSERT_FALSE(b.mask.bits.empty());
    EXPECT_EQ(b.mask.ScanLine(0)[0], 0);
    EXPECT_EQ(b.mask.ScanLine(0)[1], 128);

    // A map longer than 256 entries from its first index: the surplus is read past, so the
    // pixels are found where they start.
    TBytes map;
    // 20 grey entries valued 0 to 19, placed from index 250, cover 250 to 269. Only 250 to 255 fit
    // a byte-indexed palette, so pixel 255 is entry 5 and reads as 5, 5, 5. Had the 14 extra
    // entries not been read past, the pixel byte would have come from map data.
    for (int i = 0; i < 20; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    TLoad c;
    c.Read(MakeTga({.imageType = 1,
                    .depth = 8,
                    .width = 1,
                    .height = 1,
                    .colorMapType = 1,
                    .firstIndex = 250,
                    .mapLength = 20,
                    .mapBits = 24},
                   map, {255}));
    ASSERT_FALSE(c.aborting) << c.reason;
    EXPECT_EQ(c.At(0, 0), (TRGB{5, 5, 5}));
    EXPECT_EQ(c.params.ColorMapCount, 20);

    // Entries of a size no decoder knows are passed over whole.
    TLoad d;
    // With 8-bit entries, the two map bytes are skipped whole and the pixel byte after them is
    // index 0. Having no usable entry, index 0 shows the same default colour as in the first case.
    d.Read(MakeTga({.imageType = 1,
                    .depth = 8,
                    .width = 1,
                    .height = 1,
                    .colorMapType = 1,
                    .mapLength = 2,
                    .mapBits = 8},
                   {9, 9}, {0}));
    ASSERT_FALSE(d.aborting) << d.reason;
    EXPECT_EQ(d.At(0, 0), MakeRGB(28, 28, 60));
}

TEST(TgaRead, AlphaOfZeroMeansOpaque) {
    // When every alpha is 0 the file is taken to have no alpha, so no mask is made. A single pixel
    // with alpha 1 is enough to keep every alpha as stored, including the 0.
    TLoad a;
    a.Read(MakeTga({.depth = 32, .width = 2, .height = 1}, {}, {1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_TRUE(a.mask.bits.empty());
    TLoad b;
    b.Read(MakeTga({.depth = 32, .width = 2, .height = 1}, {}, {1, 2, 3, 0, 4, 5, 6, 1}));
    ASSERT_FALSE(b.mask.bits.empty());
    EXPECT_EQ(b.mask.ScanLine(0)[0], 0);
    EXPECT_EQ(b.mask.ScanLine(0)[1], 1);
}

TEST(TgaRead, RunLengthPacketsRunOnIntoTheNextRow) {
    // 3 x 2: a raw packet of 4 pixels crosses the first row's end, then a run of 2.
    const TBytes plain = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5};
    // Header 3 means a raw packet of 3 + 1 = 4 pixels: three fill row 0 and one starts row 1. Then
    // 0x81 means a run of 0x01 + 1 = 2 copies of 5, 5, 5.
    const TBytes packed = {3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0x81, 5, 5, 5};
    TLoad a, b;
    a.Read(MakeTga({.depth = 24, .width = 3, .height = 2}, {}, plain));
    b.Read(MakeTga({.imageType = 10, .depth = 24, .width = 3, .height = 2}, {}, packed));
    ASSERT_FALSE(b.aborting) << b.reason;
    EXPECT_EQ(BitmapPixels(a.bitmap), BitmapPixels(b.bitmap));
    EXPECT_TRUE(b.params.TgaCompressed);
}

TEST(TgaRead, DamagedFilesSetTheAbortingFlag) {
    struct TCase {
        const char* name;
        TBytes bytes;
        bool keepsRows; // the rows before the damage are in the bitmap
    };
    // Each case must end with the flag and a non-empty reason. The huge cases claim 65535 x 65535
    // pixels but supply 64 zero bytes or a few 0xFF run headers. The colour map case needs 256 x 3
    // = 768 map bytes but has 30.
    const TCase cases[] = {
        {"unknown type", MakeTga({.imageType = 4}, {}, TBytes(12, 0)), false},
        {"unknown depth", MakeTga({.depth = 12}, {}, TBytes(12, 0)), false},
        {"huge size, little data", MakeTga({.width = 65535, .height = 65535}, {}, TBytes(64, 0)),
         false},
        {"huge run-length claim",
         MakeTga({.imageType = 10, .width = 65535, .height = 65535}, {}, TBytes(8, 0xFF)), false},
        {"truncated colour map",
         MakeTga({.imageType = 1, .depth = 8, .colorMapType = 1, .mapLength = 256, .mapBits = 24},
                 TBytes(30, 0), {}),
         false},
        {"run-length data ends early",
         MakeTga({.imageType = 10, .depth = 24, .width = 200, .height = 2}, {},
                 {0xFF, 9, 9, 9, 0xC7, 9, 9, 9, 0x85}),
         true},
    };
    for (const TCase& c : cases) {
        TLoad load;
        load.Read(c.bytes);
        EXPECT_TRUE(load.aborting) << c.name;
        EXPECT_FALSE(load.reason.empty()) << c.name;
        // Only the last case keeps rows. 0xFF is a run of 128 and 0xC7 is a run of 0x47 + 1 = 72,
        // which together fill exactly the 200 pixels of row 0. The final 0x85 starts a run of 6
        // with no pixel after it, so the damage falls in row 1 and x = 199 on row 0 still holds
        // the run value.
        if (c.keepsRows) {
            ASSERT_FALSE(load.bitmap.IsEmpty()) << c.name;
            EXPECT_EQ(load.At(199, 0), (TRGB{9, 9, 9})) << c.name;
        }
    }
}

TEST(TgaWrite, DefaultsGiveRunLengthTrueColourWithFooter) {
    TIEBitmap image(3, 2, ie24RGB);
    image.FillAll(0);
    TSave save; // 8 bits x 3 samples, TgaCompressed true
    const TBytes file = save.Write(image);
    ASSERT_FALSE(save.aborting) << save.reason;
    // The defaults write type 10 (run-length true colour), depth 24 and descriptor 0x20, and
    // append an extension area and a footer that ends in the 18-byte signature.
    EXPECT_EQ(file[2], 10);
    EXPECT_EQ(file[16], 24);
    EXPECT_EQ(file[17], 0x20);
    ASSERT_GT(file.size(), size_t(kTgaFooterSize + kTgaExtensionSize));
    EXPECT_EQ(std::memcmp(file.data() + file.size() - 18, "TRUEVISION-XFILE.\0", 18), 0);
    // The footer's extension offset starts 26 bytes from the end; its low two bytes, low first,
    // are enough for a file this small. The offset must point right in front of the footer, past
    // an extension area of kTgaExtensionSize whose first 16-bit field holds 495.
    const size_t extAt = file[file.size() - 26] | file[file.size() - 25] << 8;
    EXPECT_EQ(extAt, file.size() - kTgaFooterSize - kTgaExtensionSize);
    EXPECT_EQ(file[extAt], 495 & 0xFF);
    EXPECT_EQ(file[extAt + 1], 495 >> 8);
}

TEST(TgaWrite, TextsAndValuesComeBack) {
    TIEBitmap image(2, 2, ie24RGB);
    image.FillAll(0);
    TSave save;
    save.params.TgaAuthor = "Ada";
    save.params.TgaImageName = "Job";
    save.params.TgaDescriptor = "hello";
    save.params.TgaBackground = MakeRGB(10, 20, 30);
    save.params.TgaDate = TIEDateTime{2024, 2, 29, 13, 14, 15};
    save.params.TgaAspectRatio = 1.5;
    save.params.TgaGamma = 10.0; // too large for four decimals in 16 bits
    save.params.TgaXPos = 7;
    TLoad load;
    load.Read(save.Write(image));
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.params.TgaAuthor, "Ada");
    EXPECT_EQ(load.params.TgaImageName, "Job");
    // The descriptor text comes back with one trailing '\0', so the id field holds the text plus a
    // terminator byte.
    EXPECT_EQ(load.params.TgaDescriptor, std::string("hello") + '\0');
    EXPECT_EQ(load.params.TgaBackground, MakeRGB(10, 20, 30));
    EXPECT_EQ(load.params.TgaDate, (TIEDateTime{2024, 2, 29, 13, 14, 15}));
    EXPECT_DOUBLE_EQ(load.params.TgaAspectRatio, 1.5);
    // Gamma 10.0 at four decimals would be 100000, which is over 65535, yet the value still comes
    // back exact.
    EXPECT_DOUBLE_EQ(load.params.TgaGamma, 10.0);
    EXPECT_EQ(load.params.TgaXPos, 7);

    // Texts longer than their fields are cut to what the fields hold.
    save.params.TgaAuthor = std::string(60, 'a');
    save.params.TgaDescriptor = std::string(300, 'd');
    save.params.TgaDate = TIEDateTime{2023, 2, 30, 0, 0, 0}; // no such day: the reader ignores it
    TLoad cut;
    cut.Read(save.Write(image));
    ASSERT_FALSE(cut.aborting) << cut.reason;
    EXPECT_EQ(cut.params.TgaAuthor, std::string(kTgaMaxNameText, 'a'));
    EXPECT_EQ(cut.params.TgaDescriptor, std::string(kTgaMaxIdText, 'd') + '\0');
    EXPECT_EQ(cut.params.TgaDate, IECurrentDate());
}

// A 2-colour ... 16-colour image with alpha written at every depth and read back by our reader.
TEST(TgaWrite, EveryDepthReadsBack) {
    TIEBitmap image(5, 3, ie24RGB);
    // Pixels where x + y is odd are (200, 40, 40) and the rest are black, so (1, 0) is light and
    // (0, 0) is dark in every case below.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.Pixels_ie24RGB(x, y) = (x + y) % 2 ? MakeRGB(200, 40, 40) : MakeRGB(0, 0, 0);
    struct TCase {
        int bits, samples;
        bool gray, compressed;
        int type, depth;
    };
    // 1- and 4-bit output stays type 3 or 1 even when compression is asked for. 8-bit indexed
    // gives type 1 or 9, 8-bit gray gives 3 or 11, and 8 x 3 gives 2 or 10. Only types 1 and 9 set
    // the colour map byte at offset 1.
    const TCase cases[] = {
        {1, 1, false, true, 3, 1},   {4, 1, false, true, 1, 4},   {8, 1, false, false, 1, 8},
        {8, 1, false, true, 9, 8},   {8, 1, true, true, 11, 8},   {8, 1, true, false, 3, 8},
        {8, 3, false, false, 2, 24}, {8, 3, false, true, 10, 24},
    };
    for (const TCase& c : cases) {
        TSave save;
        save.params.BitsPerSample = c.bits;
        save.params.SamplesPerPixel = c.samples;
        save.params.TgaGrayLevel = c.gray;
        save.params.TgaCompressed = c.compressed;
        const TBytes file = save.Write(image);
        ASSERT_FALSE(save.aborting) << save.reason;
        EXPECT_EQ(file[2], c.type) << c.bits << " " << c.type;
        EXPECT_EQ(file[16], c.depth) << c.bits << " " << c.type;
        EXPECT_EQ(file[1], c.type == 1 || c.type == 9 ? 1 : 0);
        TLoad load;
        load.Read(file);
        ASSERT_FALSE(load.aborting) << load.reason;
        // At depth 1 the light pixel becomes white. The gray sum works out to 4200 + 2840 + 320 =
        // 7360, and 7360 / 100 truncates to 73.
        const TRGB light = c.depth == 1 ? MakeRGB(255, 255, 255)
                           : c.gray     ? MakeRGB(73, 73, 73) // (200*21 + 40*71 + 40*8) div 100
                                        : MakeRGB(200, 40, 40);
        EXPECT_EQ(load.At(1, 0), light) << c.type << "/" << c.depth;
        EXPECT_EQ(load.At(0, 0), MakeRGB(0, 0, 0)) << c.type << "/" << c.depth;
    }
}

TEST(TgaWrite, AlphaGivesThirtyTwoBits) {
    TIEBitmap image(2, 1, ie24RGB);
    image.FillAll(0);
    TIEMask mask;
    mask.Allocate(2, 1, 8);
    mask.ScanLine(0)[0] = 255;
    mask.ScanLine(0)[1] = 100;
    TSave save;
    const TBytes file = save.Write(image, &mask);
    // An 8-bit mask makes the writer store 32 bits with descriptor 0x28: the top-down 0x20 plus 8
    // in the low four alpha-bit count. It also clears TgaCompressed in params, so this file is
    // written uncompressed.
    EXPECT_EQ(file[16], 32);
    EXPECT_EQ(file[17], 0x28);
    EXPECT_FALSE(save.params.TgaCompressed);
    TLoad load;
    load.Read(file);
    ASSERT_FALSE(load.mask.bits.empty());
    EXPECT_EQ(load.mask.ScanLine(0)[1], 100);
}

bool Shell(const std::string& command) {
    // Runs the command in a subshell and discards all its output. It returns true only for exit
    // status 0, so a missing program counts as failure.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// FFmpeg's decode as 8-bit red, green, blue, alpha; empty when it fails.
TBytes FfmpegPixels(const std::string& file) {
    const std::string raw = file + ".rgba";
    // -y lets a later call overwrite the .rgba file beside the input. A failed decode returns an
    // empty vector, which differs from any real pixel list.
    if (!Shell("ffmpeg -v error -y -i '" + file + "' -f rawvideo -pix_fmt rgba '" + raw + "'"))
        return {};
    return test::ReadFileBytes(raw);
}

// The pixels our reader finds in `file`, as red, green, blue, alpha.
TBytes OurPixels(const std::string& file) {
    TLoad load;
    load.Read(test::ReadFileBytes(file));
    // A failed read is reported but still returns whatever was decoded. A separate mask is folded
    // into the bitmap's alpha first, so the RGBA list carries the file's alpha.
    EXPECT_FALSE(load.aborting) << file << ": " << load.reason;
    if (!load.mask.bits.empty()) MaskToAlpha(*load.bitmap.AlphaBitmap(), &load.mask);
    return BitmapPixels(load.bitmap, true);
}

// A 7 x 5 image of three colours with a transparent corner and a half-transparent pixel.
void MakeSample(TIEBitmap& image) {
    image.Reallocate(7, 5, ie24RGB);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.Pixels_ie24RGB(x, y) = (x * y) % 3 == 0   ? MakeRGB(0, 0, 0)
                                         : (x + y) % 2 == 0 ? MakeRGB(250, 250, 250)
                                                            : MakeRGB(30, 140, 90);
    TIEBitmap* alpha = image.AlphaBitmap();
    alpha->Pixels_ie8(0, 0) = 0;
    alpha->Pixels_ie8(1, 0) = 128;
    alpha->SetFull(false);
}

struct TOutputCase {
    const char* name;
    int bits, samples;
    bool gray, compressed, alpha;
};
// There are seven outputs, none at 1 or 4 bits. Only Rgba32 keeps the sample's alpha; the others
// drop it before writing.
const TOutputCase kOutputs[] = {
    {"Palette8", 8, 1, false, false, false}, {"Palette8Rle", 8, 1, false, true, false},
    {"Gray8", 8, 1, true, false, false},     {"Gray8Rle", 8, 1, true, true, false},
    {"Rgb24", 8, 3, false, false, false},    {"Rgb24Rle", 8, 3, false, true, false},
    {"Rgba32", 8, 3, false, false, true},
};

// ImageMagick and FFmpeg read what the writer makes to the pixels our reader finds. Neither
// decodes 1- or 4-bit TGA files; those are checked against our reader above.
TEST(TgaTools, ToolsReadOurFiles) {
    // Each tool that is present is checked on its own, so one missing tool only narrows the test.
    const bool im = HaveConvert(), ff = Shell("command -v ffmpeg");
    if (!im && !ff) GTEST_SKIP() << "neither ImageMagick nor FFmpeg is installed";
    TTempDir dir;
    for (const TOutputCase& c : kOutputs) {
        TIEBitmap image;
        MakeSample(image);
        if (!c.alpha) image.DropAlpha();
        TSave save;
        save.params.BitsPerSample = c.bits;
        save.params.SamplesPerPixel = c.samples;
        save.params.TgaGrayLevel = c.gray;
        save.params.TgaCompressed = c.compressed;
        const std::string file = dir.Path(std::string(c.name) + ".tga");
        WriteFileBytes(file, save.Write(image));
        // Our pixels are read once per file and serve as the reference for both tools.
        const TBytes ours = OurPixels(file);
        if (im) EXPECT_EQ(ToolPixels(file, true), ours) << c.name << " (ImageMagick)";
        if (ff) EXPECT_EQ(FfmpegPixels(file), ours) << c.name << " (FFmpeg)";
    }
}

// Files ImageMagick and FFmpeg make, of every type and both origins, read to the pixels the
// tool itself decodes.
TEST(TgaTools, ToolFilesReadAsTheToolDecodesThem) {
    const bool im = HaveConvert(), ff = Shell("command -v ffmpeg");
    if (!im) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    const std::string src = dir.Path("src.png");
    // A fixed seed makes the plasma the same on every run. At 150 pixels wide, each run-length row
    // needs at least two packets of at most 128. The command paints a red band, then builds an
    // alpha channel with a gray50 10 x 10 corner, which gives half-transparent pixels.
    ASSERT_TRUE(Shell("convert -seed 5 -size 150x6 plasma: -fill red -draw 'rectangle 0,0 140,2' "
                      "\\( +clone -alpha extract -fill gray50 -draw 'rectangle 0,0 9,9' \\) "
                      "-alpha off -compose copy_opacity -composite '" +
                      src + "'"));
    struct TMake {
        const char* name;
        const char* command; // {in} the source, {out} the TGA file
        bool ffmpeg;
        bool alpha;
    };
    const TMake makes[] = {
        {"ImRgb", "convert {in} -alpha off -compress none {out}", false, false},
        {"ImRgbRle", "convert {in} -alpha off -compress RLE {out}", false, false},
        {"ImRgba", "convert {in} -compress none {out}", false, true},
        {"ImRgbaRle", "convert {in} -compress RLE {out}", false, true},
        {"ImGray", "convert {in} -alpha off -type grayscale {out}", false, false},
        {"ImGrayRle", "convert {in} -alpha off -type grayscale -compress RLE {out}", false, false},
        {"ImPalette", "convert {in} -alpha off -colors 60 -type palette {out}", false, false},
        {"ImPaletteRle", "convert {in} -alpha off -colors 60 -type palette -compress RLE {out}",
         false, false},
        {"ImTopDown", "convert {in} -alpha off -orient TopLeft {out}", false, false},
        {"FfRgb", "ffmpeg -v error -i {in} -pix_fmt bgr24 -rle 0 {out}", true, false},
        {"FfRgbRle", "ffmpeg -v error -i {in} -pix_fmt bgr24 {out}", true, false},
        {"FfRgba", "ffmpeg -v error -i {in} -pix_fmt bgra -rle 0 {out}", true, true},
        {"FfRgbaRle", "ffmpeg -v error -i {in} -pix_fmt bgra {out}", true, true},
        {"Ff555", "ffmpeg -v error -i {in} -pix_fmt rgb555le -rle 0 {out}", true, false},
        {"Ff555Rle", "ffmpeg -v error -i {in} -pix_fmt rgb555le {out}", true, false},
        {"FfGrayRle", "ffmpeg -v error -i {in} -pix_fmt gray {out}", true, false},
        {"FfPal8Rle", "ffmpeg -v error -i {in} -pix_fmt pal8 {out}", true, false},
    };
    for (const TMake& m : makes) {
        // FFmpeg cases are passed over when FFmpeg is missing; the skip above already ensures
        // ImageMagick is there.
        if (m.ffmpeg && !ff) continue;
        const std::string out = dir.Path(std::string(m.name) + ".tga");
        std::string command = m.command;
        // Each template holds {in} and {out} once, and the paths go in inside single quotes.
        command.replace(command.find("{in}"), 4, "'" + src + "'");
        command.replace(command.find("{out}"), 5, "'" + out + "'");
        ASSERT_TRUE(Shell(command)) << m.name;
        // ImageMagick keeps the row order of its files as an orientation tag instead of
        // applying it; -auto-orient applies it.
        TBytes judge = m.ffmpeg ? FfmpegPixels(out) : ToolPixels(out, true, " -auto-orient");
        TBytes ours = OurPixels(out);
        // For files without alpha, whatever alpha each side reports is set to 255, so only the
        // colour bytes are compared.
        if (!m.alpha)
            for (size_t i = 3; i < judge.size() && i < ours.size(); i += 4)
                judge[i] = ours[i] = 255;
        // Five-bit samples read as their value shifted left by three, low bits zero, where
        // FFmpeg repeats the high bits.
        if (std::string(m.name).find("555") != std::string::npos)
            for (size_t i = 0; i < judge.size(); ++i)
                if (i % 4 != 3) judge[i] &= 0xF8;
        // For example, a full 5-bit sample of 31 reads as 248 in ours and 255 from FFmpeg, and 255
        // & 0xF8 = 248.
        EXPECT_EQ(judge, ours) << m.name;
    }
}

} // namespace
} // namespace vardelo
