// The TIFF container on files built in the test: byte orders, tags, the directory chain and
// hostile input.
#include <gtest/gtest.h>

#include <zlib.h>

#include "imaging/formats/tiff/tiff.h"
#include "tests/imaging/formats/tiff/tiff_builder.h"
#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

// Sets the page to load before LoadTiff runs. The stream lives only for this call, so everything
// kept must end up in `l`.
TLoaded& LoadBytes(const std::vector<uint8_t>& bytes, TLoaded& l, int index = 0) {
    TMemoryStream s(bytes);
    l.params.SetImageIndex(index);
    LoadTiff(s, l);
    return l;
}

// A 3 x 2 image of 16-bit RGB with an inline SHORT tag set and a single strip (LONG count 1).
std::vector<uint8_t> Rgb16File(bool le) {
    // 18 samples make 3 x 2 pixels of 3 channels each. Sample i is i * 3000 + 7, so the values run
    // from 7 to 51007, written in the file's byte order.
    TTiffBuilder b(le);
    std::vector<uint8_t> px;
    for (int i = 0; i < 18; ++i) {
        const uint16_t v = uint16_t(i * 3000 + 7);
        if (le)
            px.push_back(uint8_t(v)), px.push_back(uint8_t(v >> 8));
        else
            px.push_back(uint8_t(v >> 8)), px.push_back(uint8_t(v));
    }
    b.Tag(256, 3, {3}).Tag(257, 3, {2}).Tag(258, 3, {16, 16, 16}).Tag(262, 3, {2});
    // Tag 274 is orientation 6 and tag 296 sets the resolution unit to inches. The X and Y
    // resolutions are the RATIONALs 150/1 and 75/1.
    b.Tag(277, 3, {3}).Tag(274, 3, {6}).Tag(296, 3, {2}).Tag(282, 5, {150, 1}).Tag(283, 5, {75, 1});
    b.Ascii(305, "maker").Strip(px);
    return b.Build();
}

TEST(TiffReader, BothByteOrdersLoadTheSameImage) {
    TLoaded a, b;
    LoadBytes(Rgb16File(true), a);
    LoadBytes(Rgb16File(false), b);
    ASSERT_FALSE(a.aborting);
    ASSERT_FALSE(b.aborting);
    EXPECT_TRUE(a.params.TiffLittleEndian);
    EXPECT_FALSE(b.params.TiffLittleEndian);
    for (TLoaded* l : {&a, &b}) {
        EXPECT_EQ(l->params.Orientation(), 6);
        EXPECT_EQ(l->params.DpiX(), 150);
        EXPECT_EQ(l->params.DpiY(), 75);
        EXPECT_EQ(l->params.ExifSoftware, "maker");
        EXPECT_EQ(l->params.BitsPerSample, 16);
    }
    ASSERT_EQ(a.bitmap.Width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(a.bitmap.GetPixelRGB(x, y), b.bitmap.GetPixelRGB(x, y));
            const int i = (y * 3 + x) * 3;
            // Converting to 8 bits keeps the high byte. For pixel (1, 0), i = 3, the red value is
            // 9007 = 0x232F, and the red byte is 0x23.
            EXPECT_EQ(a.bitmap.GetPixelRGB(x, y).r, ((i * 3000 + 7) >> 8) & 0xFF);
        }
    // Native: 16-bit samples kept.
    TLoaded n;
    n.params.NativePixelFormat = true;
    LoadBytes(Rgb16File(false), n);
    // NativePixelFormat keeps 48-bit RGB. Pixel (1, 0) holds samples 3 to 5 unchanged.
    ASSERT_EQ(n.bitmap.PixelFormat(), ieRGB48);
    uint16_t r, g, bl;
    n.bitmap.GetPixel48(1, 0, r, g, bl);
    EXPECT_EQ(r, 3 * 3000 + 7);
    EXPECT_EQ(bl, 5 * 3000 + 7);
}

TEST(TiffReader, BilevelWithoutPhotometricIsWhiteIsZero) {
    TTiffBuilder b;
    // An 8 x 1 image with no bits-per-sample or photometric tag, so the reader uses its defaults.
    b.Tag(256, 3, {8}).Tag(257, 3, {1}).Strip({0x0F});
    TLoaded l;
    LoadBytes(b.Build(), l);
    ASSERT_EQ(l.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(l.params.TiffPhotometric, tpWhiteIsZero);
    EXPECT_EQ(l.bitmap.RowPointer(0)[0], 0xF0); // 0 = white in the file, 1 = white in ie1g
}

TEST(TiffReader, SixteenBitGrayIsShiftedByFourForLookAtMolli) {
    // Only the first character of the software string decides the expected value below.
    for (const char* software : {"Look@Molli v1.1 x", "other"}) {
        TTiffBuilder b;
        b.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {16}).Tag(262, 3, {1});
        // The two bytes are read as 0x0A00. For other software the high byte is 0x0A. For
        // Look@Molli the value is shifted left by 4 to 0xA000, which gives 0xA0.
        b.Ascii(305, software).Strip({0x00, 0x0A}); // 0x0A00
        TLoaded l;
        LoadBytes(b.Build(), l);
        EXPECT_EQ(l.bitmap.GetPixelRGB(0, 0).g, software[0] == 'L' ? 0xA0 : 0x0A) << software;
    }
}

TEST(TiffReader, SevenBitGrayIsDoubledAcrossTheRow) {
    // 3 pixels of 7 bits: 127, 1, 64 -> 1111111 0000001 1000000 (+3 pad bits)
    TTiffBuilder b;
    b.Tag(256, 3, {3}).Tag(257, 3, {1}).Tag(258, 3, {7}).Tag(262, 3, {1});
    b.Strip({0b11111110, 0b00000110, 0b00000000});
    TLoaded l;
    LoadBytes(b.Build(), l);
    // 7-bit values are scaled to 8 bits by doubling: 127 becomes 254, 1 becomes 2 and 64 becomes
    // 128.
    EXPECT_EQ(l.bitmap.GetPixelRGB(0, 0).g, 254);
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0).g, 2);
    EXPECT_EQ(l.bitmap.GetPixelRGB(2, 0).g, 128);
}

TEST(TiffReader, MissingRowsPerStripAndByteCountsReadOneStripToTheEnd) {
    TTiffBuilder b;
    b.Tag(256, 3, {2}).Tag(257, 3, {2}).Tag(258, 3, {8}).Tag(262, 3, {1});
    b.Strip({10, 20, 30, 40}).NoByteCounts();
    TLoaded l;
    LoadBytes(b.Build(), l);
    ASSERT_FALSE(l.aborting);
    // Pixel (1, 1) is the fourth byte, so the single strip covered both rows.
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 1).g, 40);
}

TEST(TiffReader, DeflateCodesMapToTheirOwnCompressionValues) {
    // Compression 8 and 32946 both carry zlib streams, but each is reported as its own compression
    // value.
    for (uint32_t code : {8u, 32946u}) {
        std::vector<uint8_t> raw = {1, 2, 3, 4}, z(64);
        uLongf len = z.size();
        // compress writes a complete zlib stream, and 64 bytes is more than it needs for 4 input
        // bytes.
        compress(z.data(), &len, raw.data(), raw.size());
        z.resize(len);
        TTiffBuilder b;
        b.Tag(256, 3, {2}).Tag(257, 3, {2}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(259, 3, {code});
        b.Strip(z);
        TLoaded l;
        LoadBytes(b.Build(), l);
        EXPECT_EQ(l.params.TiffCompression, code == 8 ? tcDeflate : tcZip);
        EXPECT_EQ(l.bitmap.GetPixelRGB(0, 1).g, 3);
    }
}

TEST(TiffReader, StripEndingEarlyLeavesDefinedRows) {
    TTiffBuilder b;
    // A 2 x 3 gray image whose byte count claims 6 bytes, while only 2 data bytes are present.
    b.Tag(256, 3, {2}).Tag(257, 3, {3}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(279, 4, {6});
    b.Strip({9, 9}).NoByteCounts();
    std::vector<uint8_t> f = b.Build();
    TLoaded l;
    LoadBytes(f, l);
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0).g, 9);
    // Row 2 has no data in the file, so it must read as 0.
    EXPECT_EQ(l.bitmap.GetPixelRGB(0, 2), (TRGB{0, 0, 0}));
}

// Three one-pixel directories in a chain whose last next pointer is `lastNext`.
std::vector<uint8_t> Chain(bool le, uint32_t lastNext) {
    TTiffBuilder b(le);
    // The file is written by hand: the byte-order mark, 42, and the first directory at offset 8.
    std::vector<uint8_t> f;
    b.Put16(f, le ? 0x4949 : 0x4D4D);
    b.Put16(f, 42);
    b.Put32(f, 8);
    for (int i = 0; i < 3; ++i) {
        const uint32_t here = uint32_t(f.size());
        // Each directory takes 2 bytes of count, 5 entries of 12 bytes, a 4-byte next pointer and
        // 2 pixel bytes, 68 bytes in all. The directories therefore start at 8, 76 and 144.
        b.Put16(f, 5);
        auto entry = [&](uint16_t tag, uint32_t value) {
            b.Put16(f, tag), b.Put16(f, 4), b.Put32(f, 1), b.Put32(f, value);
        };
        // Every entry is a LONG with count 1 and its value inline. The strip offset here + 66
        // points at the directory's own pixel byte.
        entry(256, 1), entry(257, 1), entry(258, 8), entry(262, 1), entry(273, here + 2 + 60 + 4);
        // The first two directories point at the directory right after them. Only the third takes
        // lastNext.
        b.Put32(f, i < 2 ? here + 2 + 60 + 4 + 2 : lastNext);
        f.push_back(uint8_t(100 + i)), f.push_back(0);
    }
    return f;
}

TEST(TiffReader, DirectoryChainProtections) {
    // The last next pointer goes to the third directory itself (144), back to the first, into the
    // header, past the end of the file, or 0 for the normal end.
    struct Case {
        const char* name;
        uint32_t lastNext;
    } cases[] = {{"self", 8 + 2 * 68},
                 {"backwards_to_first", 8},
                 {"before_header", 4},
                 {"past_end", 100000},
                 {"end", 0}};
    for (bool le : {true, false})
        for (const Case& c : cases) {
            TLoaded l;
            // Loading page 2 walks the whole chain. Every one of these pointers must end the chain
            // after three pages without an abort, and page 2's pixel is 102.
            LoadBytes(Chain(le, c.lastNext), l, 2);
            EXPECT_FALSE(l.aborting) << c.name;
            EXPECT_EQ(l.pages, 3) << c.name;
            EXPECT_EQ(l.params.ImageCount(), 3) << c.name;
            EXPECT_EQ(l.bitmap.GetPixelRGB(0, 0).g, 102) << c.name;
        }
}

TEST(TiffReader, ImageIndexBeyondTheLastPageLoadsNothingAndFails) {
    TLoaded l;
    // A width set before loading must survive the failed load unchanged.
    l.params.Width = 77;
    LoadBytes(Chain(true, 0), l, 3);
    EXPECT_TRUE(l.aborting);
    EXPECT_EQ(l.pages, 3);
    EXPECT_EQ(l.params.Width, 77);
    EXPECT_TRUE(l.bitmap.IsEmpty());
}

TEST(TiffReader, HostileFilesAbortOrLoadNothingWithoutCrashing) {
    // A 4 x 4 image of 8-bit gray with no strip, used as the base for several cases.
    auto base = [] {
        TTiffBuilder b;
        b.Tag(256, 3, {4}).Tag(257, 3, {4}).Tag(258, 3, {8}).Tag(262, 3, {1});
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool aborts;
    };
    std::vector<Case> cases;
    cases.push_back({"bad_byte_order", {'X', 'X', 42, 0, 8, 0, 0, 0}, true});
    cases.push_back({"huge_size",
                     [] {
                         TTiffBuilder b;
                         // Width and height are both 0x7FFFFFFF.
                         b.Tag(256, 4, {0x7FFFFFFF}).Tag(257, 4, {0x7FFFFFFF}).Strip({1});
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"strip_offset_past_end",
                     [&] {
                         auto b = base();
                         b.Tag(273, 4, {0xFFFFFF00}).Tag(279, 4, {0xFFFFFFFF});
                         return b.Build();
                     }(),
                     true}); // no strip within reach: no image
    cases.push_back({"strip_count_past_end",
                     [&] {
                         auto b = base();
                         // Three strips, the first claiming a byte count of 2^30. This case is
                         // expected to load, not abort.
                         b.Tag(273, 4, {8, 9, 10}).Tag(279, 4, {0x40000000, 1, 1});
                         return b.Build();
                     }(),
                     false});
    cases.push_back({"array_count_overflows",
                     [&] {
                         auto b = base();
                         // Tag 273 is built with a count of 2. The loop below walks 12-byte
                         // entries from byte 10, which is the first entry of a directory at offset
                         // 8. It finds the tag by its little-endian bytes 0x11 0x01 and rewrites
                         // the count bytes to 0x40000001, so count * 4 is 0x100000004, which wraps
                         // to 4.
                         auto f = b.Tag(273, 4, {8, 9}).Build();
                         // Claim 0x40000001 offsets: count * 4 wraps in 32 bits.
                         for (size_t i = 10; i + 12 <= f.size(); i += 12)
                             if (f[i] == 0x11 && f[i + 1] == 0x01) f[i + 4] = 1, f[i + 7] = 0x40;
                         return f;
                     }(),
                     true}); // no strip within reach: no image
    cases.push_back({"absurd_tiles",
                     [&] {
                         auto b = base();
                         // Tile width and tile length are both 2^30.
                         b.Tag(322, 4, {0x40000000}).Tag(323, 4, {0x40000000}).Tag(324, 4, {8});
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"tiles_far_larger_than_the_image",
                     [&] {
                         auto b = base();
                         // 65536 x 16 tiles for a 4 x 4 image.
                         b.Tag(322, 4, {1 << 16}).Tag(323, 4, {16}).Tag(324, 4, {8});
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"deflate_claiming_a_huge_image",
                     [] {
                         TTiffBuilder b;
                         // 4096 x 4096 gray with deflate, but the strip is only 4 bytes long.
                         b.Tag(256, 4, {1 << 12}).Tag(257, 4, {1 << 12}).Tag(258, 3, {8});
                         b.Tag(262, 3, {1}).Tag(259, 3, {8}).Strip({0x78, 0x9C, 0x03, 0x00});
                         return b.Build();
                     }(),
                     true}); // more pixels than deflate could code in the file
    cases.push_back({"unequal_bits",
                     [] {
                         TTiffBuilder b;
                         // The three samples have 8, 16 and 8 bits.
                         b.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8, 16, 8});
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"damaged_lzw",
                     [&] {
                         auto b = base();
                         // Right after a Clear only codes below 256 are defined, so 300 cannot be
                         // decoded.
                         b.Tag(259, 3, {5}).Strip({0x80, 0x4B, 0x00, 0x00}); // Clear, then 300
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"fax_with_4_bit_palette_samples",
                     [] {
                         TTiffBuilder b;
                         // Compression 4 (CCITT Group 4) with 4-bit samples and photometric 3
                         // (palette), although CCITT coding is defined for 1-bit images.
                         b.Tag(256, 3, {64}).Tag(257, 3, {4}).Tag(258, 3, {4}).Tag(259, 3, {4});
                         b.Tag(262, 3, {3}).Strip(std::vector<uint8_t>(8, 0));
                         return b.Build();
                     }(),
                     true});
    cases.push_back({"truncated_directory",
                     [&] {
                         auto f = base().Strip({1, 2}).Build();
                         f.resize(f.size() - 30);
                         return f;
                     }(),
                     true}); // no strip within reach: no image
    for (const Case& c : cases) {
        TLoaded l;
        LoadBytes(c.bytes, l);
        // Only whether each load aborts is checked, and no case may crash.
        EXPECT_EQ(l.aborting, c.aborts) << c.name;
    }
}

TEST(TiffDetect, IsTiffNeedsWidthAndHeightAndRestoresThePosition) {
    TMemoryStream good(Rgb16File(false));
    EXPECT_TRUE(IsTiff(good));
    // Detection must leave the stream where it started.
    EXPECT_EQ(good.Position(), 0);
    TTiffBuilder b;
    b.Tag(256, 3, {1});
    TMemoryStream noHeight(b.Build());
    EXPECT_FALSE(IsTiff(noHeight));
    TMemoryStream text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r'});
    EXPECT_FALSE(IsTiff(text));
}

TEST(TiffDetect, CameraRawByDngVersion) {
    TTiffBuilder b;
    b.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(50706, 1, {1, 4, 0, 0});
    TMemoryStream dng(b.Build());
    EXPECT_TRUE(IsCameraRawTiff(dng));
    TMemoryStream plain(Rgb16File(true));
    EXPECT_FALSE(IsCameraRawTiff(plain));
}

TEST(TiffReader, ExifAndGpsTagsWrittenByExiftool) {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    const std::string f = dir + "e.tif";
    ASSERT_TRUE(RunTool("convert -size 8x8 xc:red -compress lzw '" + f + "'"));
    ASSERT_TRUE(RunTool("exiftool -overwrite_original -Make=Acme -Model=Cam1 -ExposureTime=0.004 "
                        "-FNumber=2.8 -ISO=200 -FocalLength=35 -DateTimeOriginal='2020:01:02 "
                        "03:04:05' -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 "
                        "-GPSLongitudeRef=E -GPSDestLatitudeRef=S -GPSDestLongitudeRef=W "
                        "-GPSAltitude=120 -GPSAltitudeRef=0 '" +
                        f + "'"));
    TLoaded l;
    LoadTiffFile(f, l);
    ASSERT_FALSE(l.aborting);
    EXPECT_TRUE(l.params.ExifPresent);
    EXPECT_EQ(l.params.ExifMake, "Acme");
    EXPECT_EQ(l.params.ExifModel, "Cam1");
    EXPECT_DOUBLE_EQ(l.params.ExifExposureTime, 0.004);
    EXPECT_DOUBLE_EQ(l.params.ExifFNumber, 2.8);
    EXPECT_EQ(l.params.ExifISOSpeedRatings[0], 200);
    EXPECT_DOUBLE_EQ(l.params.ExifFocalLength, 35);
    EXPECT_EQ(l.params.ExifDateTimeOriginal, "2020:01:02 03:04:05");
    EXPECT_EQ(l.params.ExifGPSLatitudeRef, "N");
    // 48.5 degrees is stored as 48 degrees and 30 minutes, and 2.25 gives 15 minutes.
    EXPECT_DOUBLE_EQ(l.params.ExifGPSLatitude[0], 48);
    EXPECT_DOUBLE_EQ(l.params.ExifGPSLatitude[1], 30);
    EXPECT_EQ(l.params.ExifGPSLongitudeRef, "E");
    EXPECT_DOUBLE_EQ(l.params.ExifGPSLongitude[1], 15);
    EXPECT_EQ(l.params.ExifGPSDestLatitudeRef, "S");
    EXPECT_EQ(l.params.ExifGPSDestLongitudeRef, "W");
    EXPECT_DOUBLE_EQ(l.params.ExifGPSAltitude, 120);
    // The altitude reference is kept as the string "0", not as a number.
    EXPECT_EQ(l.params.ExifGPSAltitudeRef, "0");
    EXPECT_EQ(l.bitmap.GetPixelRGB(3, 3), MakeRGB(255, 0, 0));
}

TEST(TiffReader, PagesOfAMultiPageFile) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = ScratchDir();
    const std::string f = dir + "m.tif";
    // Three pages: red and lime at 5 x 4, then blue at 3 x 2. Each page is loaded in a separate
    // pass.
    ASSERT_TRUE(RunTool("convert -size 5x4 xc:red xc:lime -size 3x2 xc:blue '" + f + "'"));
    const TRGB want[] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255)};
    for (int page = 0; page < 3; ++page) {
        TLoaded l;
        l.params.SetImageIndex(page);
        LoadTiffFile(f, l);
        EXPECT_EQ(l.pages, 3);
        EXPECT_EQ(l.bitmap.GetPixelRGB(0, 0), want[page]) << page;
    }
}

} // namespace
} // namespace vardelo::testing

namespace vardelo::testing {
namespace {

TEST(TiffReader, YCbCrWithHorizontalSubsamplingGivesTwoPixelsPerGroup) {
    TTiffBuilder b;
    b.Tag(256, 3, {2}).Tag(257, 3, {1}).Tag(258, 3, {8, 8, 8}).Tag(277, 3, {3});
    // A 2 x 1 YCbCr image with subsampling 2 x 1: two luma samples, then one Cb and one Cr shared
    // by the pair.
    b.Tag(262, 3, {6}).Tag(530, 3, {2, 1}).Strip({50, 200, 128, 128});
    TLoaded l;
    LoadBytes(b.Build(), l);
    ASSERT_FALSE(l.aborting);
    // Cb = Cr = 128 adds no colour, so each pixel is the gray of its own Y: 50, then 200.
    EXPECT_NEAR(l.bitmap.GetPixelRGB(0, 0).g, 50, 1);
    EXPECT_NEAR(l.bitmap.GetPixelRGB(1, 0).r, 200, 1);
}

TEST(TiffReader, XpStringsAndResolutionInCentimetres) {
    TTiffBuilder b;
    b.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(296, 3, {3});
    // X is 118/1 and Y is 59/2 per centimetre. XPTitle is given as BYTEs holding UTF-16LE "Hi"
    // followed by a 16-bit terminator.
    b.Tag(282, 5, {118, 1}).Tag(283, 5, {59, 2}).Raw(40091, 1, {'H', 0, 'i', 0, 0, 0});
    b.Strip({0});
    TLoaded l;
    LoadBytes(b.Build(), l);
    EXPECT_EQ(l.params.ExifXPTitle, u"Hi");
    EXPECT_EQ(l.params.DpiX(), 300); // 118 * 2.54 = 299.72
    EXPECT_EQ(l.params.DpiY(), 75);  // 29.5 * 2.54 = 74.93
    // ExifXResolution keeps the unrounded value per inch, while DpiX is rounded.
    EXPECT_DOUBLE_EQ(l.params.ExifXResolution, 118 * 2.54);
}

} // namespace
} // namespace vardelo::testing

namespace vardelo::testing {
namespace {

TEST(TiffReader, AdjustOrientationTurnsTheImageUpright) {
    for (bool adjust : {false, true}) {
        TLoaded l;
        l.params.TiffAdjustOrientation = adjust;
        // Orientation 6 is a quarter turn, so with adjustment on, the 3 x 2 image becomes 2 x 3.
        LoadBytes(Rgb16File(true), l); // 3 x 2, orientation 6
        EXPECT_EQ(l.bitmap.Width(), adjust ? 2 : 3);
        EXPECT_EQ(l.bitmap.Height(), adjust ? 3 : 2);
    }
}

} // namespace
} // namespace vardelo::testing
