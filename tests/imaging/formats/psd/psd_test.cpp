/*
 * Checks the PSD reader and writer. TLoad and TSave wrap ReadPsd and WritePsd around an in-memory
 * stream and own the abort flag and reason that their progress record points at. MakePsd, Resource
 * and LayerSection build files byte by byte from TFile and TLayerDef descriptions, so odd, damaged
 * and hostile files can be made; Parse reads back the few fields the writing tests check.
 * ReadPsdFile and WritePsdFile are called directly where layer lists are wanted. The last group
 * compares against ImageMagick and exiftool and skips when they are not installed.
 */
#include "imaging/formats/psd/psd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/psd/psd_layout.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::Convert;
using test::HaveConvert;
using test::HaveExiftool;
using test::Identify;
using test::ReadFileBytes;
using test::ToolPixels;
using test::TTempDir;
using test::WriteFileBytes;

using TBytes = std::vector<uint8_t>;

// As in the PNM harness, the progress record points at these members, so results land here.
struct TLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TLoad() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    void Read(const TBytes& bytes, bool preview = false) {
        TMemoryStream s(bytes);
        ReadPsd(s, bitmap, params, progress, preview, nullptr);
    }
    // Reads one byte per pixel from the alpha bitmap, or reports 255 when there is none, so opaque
    // loads compare as fully opaque.
    uint8_t Alpha(int x, int y) {
        TIEBitmap* a = bitmap.ExistingAlpha();
        return a ? a->RowPointer(y)[x] : 255;
    }
};

struct TSave {
    TIOParamsVals params;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TSave() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    // Returns the whole stream; a refused bitmap gives an empty vector and sets the abort flag.
    TBytes Write(TIEBitmap& bitmap) {
        TMemoryStream s;
        WritePsd(s, bitmap, params, progress, nullptr);
        return s.Data();
    }
};

// ---------------------------------------------------------------- hand-made files

void Put16(TBytes& v, int x) {
    // Big-endian, like every integer in the file: 1047 (0x0417) becomes 0x04 0x17.
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
// Negative values keep their two's-complement low 32 bits, which the hostile layer edges of
// -2000000000 need.
void Put32(TBytes& v, int64_t x) {
    Put16(v, int((x >> 16) & 0xFFFF));
    Put16(v, int(x & 0xFFFF));
}
void Append(TBytes& v, const TBytes& more) {
    v.insert(v.end(), more.begin(), more.end());
}
// A 4-byte length, then the body; the colour data, resources and layer section each take this
// shape.
void Section(TBytes& v, const TBytes& body) {
    Put32(v, int64_t(body.size()));
    Append(v, body);
}

// The defaults describe an 8-bit, three-channel 2x2 image in mode 3, which reads as RGB, with
// empty sections and raw data. image is planar: every row of channel 0, then every row of channel
// 1, and so on.
struct TFile {
    int version = 1, channels = 3, width = 2, height = 2, depth = 8, mode = 3;
    TBytes colorData{}, resources{}, layers{};
    int compression = 0;
    TBytes image{}; // after the compression word
};

// The header is 26 bytes and stores height before width, so the colour-data length starts at
// offset 26, which Parse and the hostile-file test rely on.
TBytes MakePsd(const TFile& f) {
    TBytes v = {'8', 'B', 'P', 'S'};
    Put16(v, f.version);
    v.insert(v.end(), 6, 0);
    Put16(v, f.channels);
    Put32(v, f.height);
    Put32(v, f.width);
    Put16(v, f.depth);
    Put16(v, f.mode);
    Section(v, f.colorData);
    Section(v, f.resources);
    Section(v, f.layers);
    Put16(v, f.compression);
    Append(v, f.image);
    return v;
}

// The two zero bytes are an empty name padded to even length; the length field keeps the unpadded
// size, and odd data gets one pad byte after it.
TBytes Resource(int id, const TBytes& data) {
    TBytes v = {'8', 'B', 'I', 'M'};
    Put16(v, id);
    Put16(v, 0);
    Put32(v, int64_t(data.size()));
    Append(v, data);
    if (data.size() & 1) v.push_back(0);
    return v;
}

// id -1 is the transparency channel; compression 0 is raw, 1 PackBits and 2 deflate.
struct TChannel {
    int id = 0, compression = 0;
    TBytes data; // after the compression word
};
struct TLayerDef {
    // bottom and right are exclusive: 0,0,2,2 is a 2x2 layer.
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<TChannel> channels{};
    std::string name = "L";
};

// The whole layer and mask section's body.
TBytes LayerSection(const std::vector<TLayerDef>& layers) {
    // All layer records come first, then every channel's data in the same order; the info block
    // gets its own length and a zero global-mask length follows it.
    TBytes info;
    Put16(info, int(layers.size()));
    for (const TLayerDef& l : layers) {
        Put32(info, l.top);
        Put32(info, l.left);
        Put32(info, l.bottom);
        Put32(info, l.right);
        Put16(info, int(l.channels.size()));
        for (const TChannel& c : l.channels) {
            Put16(info, c.id & 0xFFFF);
            // The +2 counts the compression word written before each channel's data.
            Put32(info, int64_t(c.data.size()) + 2);
        }
        // Blend signature and mode key, opacity 255, then clipping, flags and filler, all zero.
        Append(info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
        TBytes extra;
        Put32(extra, 0);
        Put32(extra, 0);
        extra.push_back(uint8_t(l.name.size()));
        extra.insert(extra.end(), l.name.begin(), l.name.end());
        while (extra.size() % 4) extra.push_back(0);
        Section(info, extra);
    }
    for (const TLayerDef& l : layers)
        for (const TChannel& c : l.channels) {
            Put16(info, c.compression);
            Append(info, c.data);
        }
    TBytes body;
    Section(body, info);
    Put32(body, 0);
    return body;
}

// ---------------------------------------------------------------- reading

TEST(PsdRead, RgbWithFourChannelsGivesAlpha) {
    TFile f{.channels = 4, .width = 2, .height = 1};
    // With planar rows 10 20, 30 40, 50 60 and 0 255, pixel 0 is (10,30,50) with alpha 0.
    f.image = {10, 20, 30, 40, 50, 60, 0, 255}; // red, green, blue, alpha rows
    TLoad l;
    l.Read(MakePsd(f));
    ASSERT_FALSE(l.aborting) << l.reason;
    ASSERT_EQ(l.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(l.bitmap.GetPixelRGB(0, 0), MakeRGB(10, 30, 50));
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0), MakeRGB(20, 40, 60));
    EXPECT_EQ(l.Alpha(0, 0), 0);
    EXPECT_EQ(l.Alpha(1, 0), 255);
    EXPECT_EQ(l.params.SamplesPerPixel, 4);
    EXPECT_EQ(l.params.BitsPerSample, 8);
}

TEST(PsdRead, EveryModeAndDepthInItsNativeFormat) {
    struct TCase {
        int mode, depth, channels, width;
        TBytes image;
        TIEPixelFormat format;
        TBytes firstRow; // the bitmap's first row bytes
    };
    // Worked numbers: bilevel bits come out inverted (0x80 as 0x7F); 16-bit gray 0x1234 is held as
    // the bytes 0x34 0x12; 16-bit CMYK keeps only each high byte; Lab stores a and b less 128, so
    // 120 becomes -8, and in 16 bits the high bytes 130 and 127 give 2 and -1. Mode 8 loads as
    // gray.
    const TCase cases[] = {
        {0, 1, 1, 10, {0x80, 0x40}, ie1g, {0x7F, 0xBF}},
        {1, 8, 1, 2, {7, 200}, ie8g, {7, 200}},
        {1, 16, 1, 1, {0x12, 0x34}, ie16gray, {0x34, 0x12}},
        {8, 8, 1, 1, {99}, ie8g, {99}},
        {3, 16, 3, 1, {0, 1, 0, 2, 0, 3}, ieRGB48, {1, 0, 2, 0, 3, 0}},
        {4, 8, 4, 1, {1, 2, 3, 4}, ieCMYK, {1, 2, 3, 4}},
        {4, 16, 4, 1, {1, 9, 2, 9, 3, 9, 4, 9}, ieCMYK, {1, 2, 3, 4}},
        {9, 8, 3, 1, {100, 128, 120}, ieCIELab, {100, 0, uint8_t(-8)}},
        {9, 16, 3, 1, {100, 0, 130, 0, 127, 0}, ieCIELab, {100, 2, 0xFF}},
    };
    for (const TCase& c : cases) {
        TLoad l;
        l.params.NativePixelFormat = true;
        l.Read(MakePsd({.channels = c.channels,
                        .width = c.width,
                        .height = 1,
                        .depth = c.depth,
                        .mode = c.mode,
                        .image = c.image}));
        ASSERT_FALSE(l.aborting) << c.mode << "/" << c.depth << ": " << l.reason;
        ASSERT_EQ(l.bitmap.PixelFormat(), c.format) << c.mode;
        const uint8_t* row = l.bitmap.RowPointer(0);
        EXPECT_EQ(TBytes(row, row + c.firstRow.size()), c.firstRow) << c.mode << "/" << c.depth;
        // Without NativePixelFormat all but bilevel images become ie24RGB.
        TLoad rgb;
        rgb.Read(MakePsd({.channels = c.channels,
                          .width = c.width,
                          .height = 1,
                          .depth = c.depth,
                          .mode = c.mode,
                          .image = c.image}));
        EXPECT_EQ(rgb.bitmap.PixelFormat(), c.mode == 0 ? ie1g : ie24RGB);
    }
}

TEST(PsdRead, PlatformBitmapsGetAFormatTheyHold) {
    // The view's bitmap keeps its pixels in a platform bitmap of 1, 8 or 24 bits.
    struct TCase {
        int mode, depth, channels;
        TBytes image;
        TIEPixelFormat format;
    };
    // The first three become ie24RGB even with NativePixelFormat; 16-bit gray becomes ie8g with it
    // and ie24RGB without.
    const TCase cases[] = {
        {4, 8, 5, {255, 255, 255, 0, 7}, ie24RGB},
        {3, 16, 3, {0xFF, 0, 0x80, 0, 0, 0}, ie24RGB},
        {9, 8, 3, {255, 128, 128}, ie24RGB},
        {1, 16, 1, {0x12, 0x34}, ie8g},
    };
    for (const bool native : {false, true}) {
        for (const TCase& c : cases) {
            TLoad l;
            l.bitmap.SetLocation(ieTBitmap);
            l.params.NativePixelFormat = native;
            l.Read(MakePsd({.channels = c.channels,
                            .width = 1,
                            .height = 1,
                            .depth = c.depth,
                            .mode = c.mode,
                            .image = c.image}));
            ASSERT_FALSE(l.aborting) << c.mode << ": " << l.reason;
            EXPECT_EQ(l.bitmap.Location(), ieTBitmap);
            EXPECT_EQ(l.bitmap.PixelFormat(), native ? c.format : ie24RGB) << c.mode;
        }
    }
    // The fifth CMYK channel becomes the alpha, here 7.
    TLoad cmyk;
    cmyk.bitmap.SetLocation(ieTBitmap);
    cmyk.Read(MakePsd(
        {.channels = 5, .width = 1, .height = 1, .mode = 4, .image = {255, 255, 255, 0, 7}}));
    EXPECT_EQ(cmyk.Alpha(0, 0), 7);
    TLoad gray;
    gray.bitmap.SetLocation(ieTBitmap);
    gray.params.NativePixelFormat = true;
    gray.Read(MakePsd(
        {.channels = 1, .width = 1, .height = 1, .depth = 16, .mode = 1, .image = {0x12, 0x34}}));
    // Dropping to 8 bits keeps the high byte of 0x1234.
    EXPECT_EQ(gray.bitmap.RowPointer(0)[0], 0x12);
}

TEST(PsdRead, PackBitsRowsAndTheirTable) {
    // Grey 4x2, PackBits: row 0 a run of four 9s, row 1 the literal 1 2 3 4.
    TFile f{.channels = 1, .width = 4, .height = 2, .mode = 1, .compression = 1};
    // A PackBits image starts with 16-bit byte counts, one per row of each channel: 2 and 5 here.
    // Row 0's -3 repeats the next byte 1-(-3) = 4 times; row 1's 3 starts a literal of 3+1 = 4
    // bytes.
    f.image = {0, 2, 0, 5, uint8_t(-3), 9, 3, 1, 2, 3, 4};
    TLoad l;
    l.params.NativePixelFormat = true;
    l.Read(MakePsd(f));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(TBytes(l.bitmap.RowPointer(0), l.bitmap.RowPointer(0) + 4), (TBytes{9, 9, 9, 9}));
    EXPECT_EQ(TBytes(l.bitmap.RowPointer(1), l.bitmap.RowPointer(1) + 4), (TBytes{1, 2, 3, 4}));
}

TEST(PsdRead, IndexedPaletteAndTransparentIndex) {
    TFile f{.channels = 1, .width = 3, .height = 1, .mode = 2};
    // Three planes of 256 entries: red i, green 255-i, blue 7, so index 6 is (6,249,7) and index
    // 200 is (200,55,7).
    f.colorData.assign(768, 0);
    for (int i = 0; i < 256; ++i) {
        f.colorData[size_t(i)] = uint8_t(i);
        f.colorData[size_t(256 + i)] = uint8_t(255 - i);
        f.colorData[size_t(512 + i)] = 7;
    }
    // Resource 1047 names index 5 transparent, so pixel 0, of index 5, gets alpha 0.
    f.resources = Resource(1047, {0, 5});
    f.image = {5, 6, 200};
    TLoad l;
    l.Read(MakePsd(f));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0), MakeRGB(6, 249, 7));
    EXPECT_EQ(l.bitmap.GetPixelRGB(2, 0), MakeRGB(200, 55, 7));
    EXPECT_EQ(l.Alpha(0, 0), 0);
    EXPECT_EQ(l.Alpha(1, 0), 255);
    EXPECT_EQ(l.params.ColorMapCount, 256);
}

TEST(PsdRead, ResolutionAndOtherResources) {
    TBytes res = Resource(1000, {1, 2, 3}); // unknown, odd size: padded
    // The resolution is 16.16 fixed point: 0,72,0,0 is 72, and 0,72,0x80,0 is 72.5, which still
    // reads as 72 dpi.
    Append(res, Resource(1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0x80, 0, 0, 1, 0, 1}));
    // The trailing zero is not kept in the packet.
    Append(res, Resource(1060, {'<', 'x', '/', '>', 0}));
    TIEIPTCInfoList iptc;
    iptc.AddStringInfo(2, 120, "a caption");
    Append(res, Resource(1028, BuildIptcBlock(iptc, false)));
    // The length field at bytes 0-3 holds 140, the buffer's size, and 'acsp' sits at offset 36.
    TBytes icc(140, 0);
    icc[3] = 140;
    icc[36] = 'a', icc[37] = 'c', icc[38] = 's', icc[39] = 'p';
    Append(res, Resource(1039, icc));
    TLoad l;
    l.Read(MakePsd({.width = 1, .height = 1, .resources = res, .image = {1, 2, 3}}));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.params.DpiX(), 72);
    EXPECT_EQ(l.params.DpiY(), 72);
    EXPECT_EQ(l.params.XmpPacket, "<x/>");
    const int caption = l.params.IptcInfo.IndexOf(2, 120);
    ASSERT_GE(caption, 0);
    EXPECT_EQ(l.params.IptcInfo.StringOf(caption), "a caption");
    ASSERT_TRUE(l.params.InputICC);
    EXPECT_EQ(l.params.InputICC->Raw, icc);

    TLoad none;
    none.Read(MakePsd({.width = 1, .height = 1, .image = {1, 2, 3}}));
    // Without a resolution resource the DPI is 96.
    EXPECT_EQ(none.params.DpiX(), 96);
    EXPECT_EQ(none.params.DpiY(), 96);
}

TEST(PsdRead, EmptyOrForeignResourceBlocks) {
    // An empty block does not hide the ones after it; a foreign signature ends the list.
    TBytes res = Resource(1000, {});
    Append(res, Resource(1060, {'a'}));
    TBytes foreign = Resource(1005, TBytes(16, 1));
    // Changing the first signature byte makes this block foreign, so the resolution inside it is
    // never read and DPI stays 96.
    foreign[0] = 'X';
    Append(res, foreign);
    TLoad l;
    l.Read(MakePsd({.width = 1, .height = 1, .resources = res, .image = {1, 2, 3}}));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.params.XmpPacket, "a");
    EXPECT_EQ(l.params.DpiX(), 96);
}

TEST(PsdRead, OneLayerLendsItsTransparency) {
    // A 4x2 canvas whose one layer covers the left half, with alpha 128.
    TLayerDef layer{.top = 0, .left = 0, .bottom = 2, .right = 2};
    layer.channels = {{-1, 0, {128, 128, 128, 128}},
                      {0, 0, {1, 1, 1, 1}},
                      {1, 0, {2, 2, 2, 2}},
                      {2, 0, {3, 3, 3, 3}}};
    TFile f{.width = 4, .height = 2, .layers = LayerSection({layer})};
    // The merged image: 3 channels x 4 x 2 bytes, all 50.
    f.image.assign(24, 50);
    TLoad l;
    l.Read(MakePsd(f));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.bitmap.GetPixelRGB(3, 1), MakeRGB(50, 50, 50)); // the merged image
    for (int y = 0; y < 2; ++y) {
        // Inside the layer the alpha is the layer's 128; outside it the canvas is transparent.
        EXPECT_EQ(l.Alpha(0, y), 128);
        EXPECT_EQ(l.Alpha(1, y), 128);
        EXPECT_EQ(l.Alpha(2, y), 0);
        EXPECT_EQ(l.Alpha(3, y), 0);
    }
}

TEST(PsdRead, SeveralLayersLeaveTheMergedImageAlone) {
    TLayerDef a{.top = 0, .left = 0, .bottom = 1, .right = 1};
    a.channels = {{-1, 0, {0}}, {0, 0, {1}}, {1, 0, {1}}, {2, 0, {1}}};
    TLayerDef b = a;
    TFile f{.width = 2, .height = 1, .layers = LayerSection({a, b})};
    f.image = {9, 9, 8, 8, 7, 7};
    // With two layers no alpha is lent, whether or not PsdLoadLayers is set.
    for (const bool loadLayers : {false, true}) {
        TLoad l;
        l.params.PsdLoadLayers = loadLayers;
        l.Read(MakePsd(f));
        ASSERT_FALSE(l.aborting) << l.reason;
        EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0), MakeRGB(9, 8, 7));
        EXPECT_FALSE(l.bitmap.HasAlpha());
    }
    // The layers themselves, when asked for.
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIELayerList layers;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream s(MakePsd(f));
    ReadPsdFile(s, &bitmap, params, &layers, true, false, progress);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(layers.size(), 2u);
    // The name "L" is TLayerDef's default, and alpha 0 comes from the {0} transparency channel.
    EXPECT_EQ(layers[1].Name, "L");
    EXPECT_EQ(layers[1].Bitmap->ExistingAlpha()->RowPointer(0)[0], 0);
}

TEST(PsdRead, DeflateLayerChannelIsPassedOverByItsLength) {
    // Channel 0 claims deflate: its bytes are skipped, channels 1 and 2 still land right.
    TLayerDef layer{.top = 0, .left = 0, .bottom = 1, .right = 2};
    // Channel 0's byte count lets the reader step over its bytes, so channels 1 and 2 start where
    // they should; the skipped red channel reads 0.
    layer.channels = {{0, 2, {0x78, 0x9C, 1, 2, 3}}, {1, 0, {40, 41}}, {2, 0, {50, 51}}};
    TFile f{.width = 2, .height = 1, .layers = LayerSection({layer})};
    f.image = {1, 2, 3, 4, 5, 6};
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIELayerList layers;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream s(MakePsd(f));
    ReadPsdFile(s, &bitmap, params, &layers, false, false, progress);
    ASSERT_FALSE(aborting);
    // The merged image's planar rows 1 2, 3 4 and 5 6 make pixel 1 (2,4,6).
    EXPECT_EQ(bitmap.GetPixelRGB(1, 0), MakeRGB(2, 4, 6));
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].Bitmap->GetPixelRGB(1, 0), MakeRGB(0, 41, 51));
}

TEST(PsdRead, RefusalsSayWhy) {
    struct TCase {
        TFile file;
        std::string reason;
    };
    // The causes in turn: version 2, a 10-byte colour table, mode 7, composite compression 2, RGB
    // with two channels, and 4-bit gray.
    TFile psb{.version = 2, .width = 1, .height = 1, .image = {1, 2, 3}};
    TFile indexed{.channels = 1, .width = 1, .height = 1, .mode = 2, .image = {1}};
    indexed.colorData.assign(10, 0);
    TFile multi{.channels = 2, .width = 1, .height = 1, .mode = 7, .image = {1, 2}};
    TFile zip{.width = 1, .height = 1, .compression = 2, .image = {1, 2, 3}};
    TFile twoChannels{.channels = 2, .width = 1, .height = 1, .image = {1, 2}};
    TFile gray4{.channels = 1, .width = 1, .height = 1, .depth = 4, .mode = 1, .image = {1}};
    const TCase cases[] = {
        {psb, "PSB"},         {indexed, "colour table"},   {multi, "multichannel"},
        {zip, "compression"}, {twoChannels, "2 channels"}, {gray4, "4 bits"},
    };
    for (const TCase& c : cases) {
        TLoad l;
        l.Read(MakePsd(c.file));
        EXPECT_TRUE(l.aborting) << c.reason;
        EXPECT_NE(l.reason.find(c.reason), std::string::npos) << l.reason;
    }
}

TEST(PsdRead, HostileFilesFailWithAReason) {
    auto bigLayer = [](int64_t top, int64_t left, int64_t bottom, int64_t right) {
        TLayerDef l{.top = top, .left = left, .bottom = bottom, .right = right};
        // The channel's table claims one row of 2 bytes, and -127 repeats the next byte 128 times,
        // so the data holds a single row of 128 pixels.
        l.channels = {{0, 1, {0, 2, uint8_t(-127), 1}}};
        return LayerSection({l});
    };
    std::vector<TBytes> files;
    // Sizes far beyond the data, raw and PackBits.
    files.push_back(MakePsd({.width = 30000, .height = 30000, .image = {1, 2, 3}}));
    files.push_back(
        MakePsd({.width = 30000, .height = 30000, .compression = 1, .image = TBytes(64, 0)}));
    // Row counts that overrun the data.
    files.push_back(MakePsd({.width = 2,
                             .height = 1,
                             .compression = 1,
                             .image = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1}}));
    // A row table longer than the file.
    files.push_back(MakePsd({.channels = 24, .width = 2, .height = 1000, .compression = 1}));
    // Section lengths that point past the end.
    for (int section = 0; section < 3; ++section) {
        TBytes v = MakePsd({.width = 1, .height = 1, .image = {1, 2, 3}});
        // With every section empty, their lengths sit at 26, 30 and 34; 0x7F in the high byte
        // claims about 2e9 bytes.
        const size_t at = 26 + size_t(section) * 4;
        v[at] = 0x7F;
        files.push_back(v);
    }
    // Layer rectangles: huge, and the layer's channel cannot hold it.
    files.push_back(MakePsd({.width = 1,
                             .height = 1,
                             .layers = bigLayer(-2000000000, -2000000000, 2000000000, 2000000000),
                             .image = {1, 2, 3}}));
    files.push_back(MakePsd(
        {.width = 1, .height = 1, .layers = bigLayer(0, 0, 20000, 20000), .image = {1, 2, 3}}));
    for (size_t i = 0; i < files.size(); ++i) {
        TLoad l;
        l.Read(files[i]);
        EXPECT_TRUE(l.aborting) << "file " << i;
        EXPECT_FALSE(l.reason.empty()) << "file " << i;
    }
    // A negative rectangle is an empty layer: dropped, the merged image loads.
    TLoad l;
    // bottom and right lie above top and left.
    l.Read(MakePsd({.width = 1, .height = 1, .layers = bigLayer(5, 5, 0, 0), .image = {1, 2, 3}}));
    EXPECT_FALSE(l.aborting) << l.reason;
    EXPECT_FALSE(l.bitmap.HasAlpha());
}

TEST(PsdRead, TruncatedDataKeepsTheRowsDecoded) {
    // A raw gray 2x4 image missing its last byte: rows 0 to 2 are complete.
    TBytes v = MakePsd(
        {.channels = 1, .width = 2, .height = 4, .mode = 1, .image = {1, 1, 2, 2, 3, 3, 4, 4}});
    v.resize(v.size() - 1);
    TLoad l;
    l.params.NativePixelFormat = true;
    l.Read(v);
    EXPECT_TRUE(l.aborting);
    ASSERT_EQ(l.bitmap.Height(), 4);
    EXPECT_EQ(l.bitmap.RowPointer(2)[1], 3);
    EXPECT_NE(l.reason.find("ends too soon"), std::string::npos) << l.reason;
}

TEST(PsdRead, PreviewFillsTheRecordOnly) {
    TLoad l;
    // No image bytes at all; a preview needs only the header.
    l.Read(MakePsd({.channels = 4, .width = 3, .height = 2, .depth = 16, .image = {}}), true);
    EXPECT_FALSE(l.aborting) << l.reason;
    EXPECT_TRUE(l.bitmap.IsEmpty());
    EXPECT_EQ(l.params.Width, 3);
    EXPECT_EQ(l.params.Height, 2);
    EXPECT_EQ(l.params.BitsPerSample, 16);
    EXPECT_EQ(l.params.SamplesPerPixel, 4);
}

// ---------------------------------------------------------------- writing

// The file's sections, as far as these tests look into them.
struct TParsed {
    // Header fields, plus the layer count and the first layer's channel count.
    int channels = 0, mode = 0, depth = 0;
    int layerCount = 0, layerChannels = 0;
    int compression = -1;
    size_t imageAt = 0; // the composite's compression word
};

// Channels sit at 12, depth at 22 and mode at 24; the colour data and resources are skipped by
// their lengths. Inside the layer section the layer count is at +8, read signed, and the first
// record's channel count follows its 16-byte rectangle at +26; the composite's compression word
// comes right after the section.
TParsed Parse(const TBytes& v) {
    TParsed p;
    p.channels = GetU16BE(&v[12]);
    p.depth = GetU16BE(&v[22]);
    p.mode = GetU16BE(&v[24]);
    size_t at = 26;
    for (int s = 0; s < 2; ++s) at += 4 + GetU32BE(&v[at]);
    const size_t layerEnd = at + 4 + GetU32BE(&v[at]);
    p.layerCount = int16_t(GetU16BE(&v[at + 8]));
    p.layerChannels = GetU16BE(&v[at + 10 + 16]);
    p.imageAt = layerEnd;
    p.compression = GetU16BE(&v[layerEnd]);
    return p;
}

TEST(PsdWrite, PackBitsRowsAsThePackerCodesThem) {
    // 300 equal bytes: runs of 128, 128, 44 (six bytes); 200 distinct: literals of 128 and 72.
    struct TCase {
        int width;
        bool equal;
        int coded;
    };
    // coded is the first row's count in the row table, two bytes after the compression word. Each
    // run costs a count and a value, two bytes, and each literal a count plus its bytes: 3*2 = 6,
    // and 129+73 = 202.
    for (const TCase c : {TCase{300, true, 6}, TCase{200, false, 202}}) {
        TIEBitmap b(c.width, 1, ie8g);
        for (int x = 0; x < c.width; ++x) b.RowPointer(0)[x] = c.equal ? 7 : uint8_t(x);
        TSave s;
        const TBytes v = s.Write(b);
        ASSERT_FALSE(s.aborting) << s.reason;
        const TParsed p = Parse(v);
        EXPECT_EQ(p.compression, 1);
        EXPECT_EQ(GetU16BE(&v[p.imageAt + 2]), c.coded);
    }
}

TEST(PsdWrite, EveryPixelFormatReadsBack) {
    const TIEPixelFormat formats[] = {ie1g,    ie8g,    ie16gray, ie8p,
                                      ie24RGB, ieRGB48, ieCMYK,   ieCIELab};
    for (const TIEPixelFormat f : formats) {
        const int w = 10, h = 3;
        TIEBitmap b(w, h, f);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = b.RowPointer(y);
            const int bytes = int(IERowLength(w, IEBitsPerPixel(f), 8));
            // Fills every byte of the row, padding included, with a pattern that differs per row.
            for (int i = 0; i < bytes; ++i) row[i] = uint8_t(i * 37 + y * 11);
        }
        // Gives the indexed bitmap a colour table to write; entry 200 is (200,55,100).
        if (f == ie8p)
            for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, MakeRGB(i, 255 - i, i / 2));
        TSave s;
        const TBytes v = s.Write(b);
        ASSERT_FALSE(s.aborting) << s.reason;
        TLoad l;
        l.params.NativePixelFormat = true;
        l.Read(v);
        ASSERT_FALSE(l.aborting) << int(f) << ": " << l.reason;
        ASSERT_EQ(l.bitmap.PixelFormat(), f);
        for (int y = 0; y < h; ++y) {
            const int bytes = int(IERowLength(w, IEBitsPerPixel(f), 8));
            if (f == ie1g) { // the bits past the tenth column are no pixels
                l.bitmap.RowPointer(y)[1] &= 0xC0;
                b.RowPointer(y)[1] &= 0xC0;
            }
            EXPECT_EQ(TBytes(l.bitmap.RowPointer(y), l.bitmap.RowPointer(y) + bytes),
                      TBytes(b.RowPointer(y), b.RowPointer(y) + bytes))
                << int(f) << " row " << y;
        }
        if (f == ie8p) {
            EXPECT_EQ(l.bitmap.GetPaletteColor(200), MakeRGB(200, 55, 100));
        }
    }
}

TEST(PsdWrite, OneLayerAndThreeMergedChannels) {
    TIEBitmap b(5, 4, ie24RGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) b.Pixels_ie24RGB(x, y) = MakeRGB(x * 40, y * 60, 9);
    TSave s;
    // Without alpha the file has three merged channels and one layer of three.
    TParsed p = Parse(s.Write(b));
    EXPECT_EQ(p.channels, 3);
    EXPECT_EQ(p.layerCount, 1);
    EXPECT_EQ(p.layerChannels, 3);

    // After one alpha byte changes and SetFull(false) is called, the layer gains a transparency
    // channel while the merged image keeps three; the alpha returns on reading through the single
    // layer, as in OneLayerLendsItsTransparency.
    b.AlphaBitmap()->RowPointer(1)[2] = 10;
    b.AlphaBitmap()->SetFull(false);
    const TBytes v = s.Write(b);
    p = Parse(v);
    EXPECT_EQ(p.channels, 3);
    EXPECT_EQ(p.layerChannels, 4);

    TLoad l;
    l.Read(v);
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(BitmapPixels(l.bitmap, true), BitmapPixels(b, true));
}

TEST(PsdWrite, ResourcesComeBack) {
    TSave s;
    s.params.SetDpiX(150);
    s.params.SetDpiY(75);
    s.params.IptcInfo.AddStringInfo(2, 120, "caption");
    s.params.XmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    s.params.GetInputICC().Raw.assign(140, 3);
    s.params.ExifThumbnail = std::make_unique<TIEBitmap>(8, 6, ie24RGB);
    s.params.ExifThumbnail->FillAll(0x336699);
    TIEBitmap b(3, 3, ie24RGB);
    const TBytes v = s.Write(b);
    ASSERT_FALSE(s.aborting) << s.reason;
    TLoad l;
    l.Read(v);
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.params.DpiX(), 150);
    EXPECT_EQ(l.params.DpiY(), 75);
    const int caption = l.params.IptcInfo.IndexOf(2, 120);
    ASSERT_GE(caption, 0);
    EXPECT_EQ(l.params.IptcInfo.StringOf(caption), "caption");
    EXPECT_EQ(l.params.XmpPacket, s.params.XmpPacket);
    ASSERT_TRUE(l.params.InputICC);
    EXPECT_EQ(l.params.InputICC->Raw, TBytes(140, 3));
    ASSERT_TRUE(l.params.ExifThumbnail);
    EXPECT_EQ(l.params.ExifThumbnail->Width(), 8);
    EXPECT_EQ(l.params.ExifThumbnail->Height(), 6);

    // ReadThumbnail: the thumbnail is the image.
    TLoad t;
    t.params.SetReadThumbnail(true);
    t.Read(v);
    ASSERT_FALSE(t.aborting) << t.reason;
    EXPECT_EQ(t.bitmap.Width(), 8);
}

// The thumbnail resource's sizes are 32-bit fields: they are reckoned in 64 bits, and a
// thumbnail whose sizes do not fit them gets no resource rather than wrapped ones.
TEST(PsdWrite, ThumbnailHeaderSizesFitTheirFieldsOrThereIsNoHeader) {
    // Row bytes are width*3 rounded up to 4, and the total is row bytes*height: 8x6 gives 24 and
    // 144; 178956971*3 = 536870913 rounds to 536870916; 65535x21845 totals 4294901760, but one
    // more row passes 4294967295; 1431655765*3 is 4294967295 and rounds up past it.
    const struct {
        int64_t width, height;
        uint64_t jpeg;
        bool fits;
        uint32_t rowBytes, total;
    } cases[] = {
        {8, 6, 100, true, 24, 144},
        {178956971, 1, 0, true, 536870916, 536870916}, // width x 24 passes 32 bits
        {65535, 21845, 7, true, 196608, 4294901760u},
        {65535, 21846, 7, false, 0, 0},         // the total passes 32 bits
        {1431655765, 1, 0, false, 0, 0},        // the row bytes pass 32 bits
        {8, 6, uint64_t(1) << 32, false, 0, 0}, // the JPEG passes 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto header = PsdThumbnailHeader(c.width, c.height, c.jpeg);
        ASSERT_EQ(header.has_value(), c.fits);
        if (!header) continue;
        ASSERT_EQ(header->size(), size_t(kPsdThumbnailHeaderSize));
        const uint8_t* d = header->data();
        // Width, height, row bytes, total and JPEG size follow one another at offsets 4 to 20.
        EXPECT_EQ(GetU32BE(d + 4), uint32_t(c.width));
        EXPECT_EQ(GetU32BE(d + 8), uint32_t(c.height));
        EXPECT_EQ(GetU32BE(d + 12), c.rowBytes);
        EXPECT_EQ(GetU32BE(d + 16), c.total);
        EXPECT_EQ(GetU32BE(d + 20), uint32_t(c.jpeg));
    }
}

TEST(PsdWrite, IndexTwoHundredFiftyFiveIsTransparentOnlyWhenNoPixelUsesIt) {
    for (const uint8_t last : {uint8_t(254), uint8_t(255)}) {
        TIEBitmap b(2, 1, ie8p);
        b.RowPointer(0)[0] = 1;
        b.RowPointer(0)[1] = last;
        b.SetPaletteColor(255, MakeRGB(9, 8, 7));
        TSave s;
        const TBytes v = s.Write(b);
        TLoad l;
        l.Read(v);
        ASSERT_FALSE(l.aborting) << l.reason;
        // A pixel of index 255 keeps its colour and stays opaque.
        EXPECT_EQ(l.Alpha(1, 0), 255);
        // Looks for a resource header of id 1047; the -1 drops the literal's terminating zero.
        const bool marked = std::search(v.begin(), v.end(), std::begin("8BIM\x04\x17"),
                                        std::end("8BIM\x04\x17") - 1) != v.end();
        EXPECT_EQ(marked, last == 254);
        if (last == 255) {
            EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0), MakeRGB(9, 8, 7));
        }
    }
}

TEST(PsdWrite, LayersWithMasksNamesAndVisibilityComeBack) {
    TIELayerList layers(3);
    layers[0].Bitmap->Reallocate(4, 3, ie24RGB);
    layers[0].Bitmap->FillAll(0x0000FF);
    layers[0].Name = "base";
    layers[1].Bitmap->Reallocate(2, 2, ie8g); // converted to the merged image's format
    layers[1].Bitmap->FillAll(200);
    layers[1].PosX = 1;
    layers[1].PosY = 1;
    layers[1].Opacity = 128;
    layers[1].Visible = false;
    layers[1].Name = "top layer";
    layers[2].IsMask = true;
    layers[2].Bitmap->Reallocate(3, 1, ie8g);
    layers[2].Bitmap->FillAll(77);
    layers[2].PosX = 0;
    layers[2].PosY = 2;
    TIEBitmap merged(4, 3, ie24RGB);
    merged.FillAll(0x00FF00);
    TSave s;
    TMemoryStream out;
    WritePsdFile(out, s.params, s.progress, layers, &merged);
    ASSERT_FALSE(s.aborting) << s.reason;

    TIOParamsVals params;
    TIEBitmap bitmap;
    TIELayerList back;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    // Rewinds the same stream, whose position the write left at its end.
    out.SetPosition(0);
    ReadPsdFile(out, &bitmap, params, &back, true, false, progress);
    ASSERT_FALSE(aborting);
    EXPECT_EQ(bitmap.GetPixelRGB(3, 2), MakeRGB(0, 255, 0));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].Name, "base");
    EXPECT_EQ(back[0].Bitmap->GetPixelRGB(0, 0), MakeRGB(255, 0, 0));
    EXPECT_EQ(back[1].Name, "top layer");
    EXPECT_EQ(back[1].PosX, 1);
    EXPECT_EQ(back[1].Opacity, 128);
    EXPECT_FALSE(back[1].Visible);
    EXPECT_EQ(back[1].Bitmap->GetPixelRGB(1, 1), MakeRGB(200, 200, 200));
    EXPECT_TRUE(back[2].IsMask);
    EXPECT_EQ(back[2].PosY, 2);
    EXPECT_EQ(back[2].Bitmap->Width(), 3);
    EXPECT_EQ(back[2].Bitmap->RowPointer(0)[2], 77);

    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    WriteFileBytes(dir.Path("layers.psd"), out.Data());
    // %n prints the image count once per image, so "3 3 3 " means the tool sees three images.
    EXPECT_EQ(Identify("%n ", dir.Path("layers.psd")), "3 3 3 ");
}

TEST(PsdWrite, RefusesFormatsItCannotHold) {
    // A 32-bit float bitmap and an empty one are both refused: no bytes, and the abort flag set.
    TIEBitmap f(2, 2, ie32f), none;
    TSave s;
    EXPECT_TRUE(s.Write(f).empty());
    EXPECT_TRUE(s.aborting);
    TSave n;
    EXPECT_TRUE(n.Write(none).empty());
    EXPECT_TRUE(n.aborting);
}

TEST(PsdConvert, LoadThenSaveKeepsPixelsAlphaAndMetadata) {
    // What a conversion run does: load through the dispatcher, save under the same extension.
    TBytes res = Resource(1005, {0, 200, 0, 0, 0, 1, 0, 1, 0, 200, 0, 0, 0, 1, 0, 1});
    TIEIPTCInfoList iptc;
    iptc.AddStringInfo(2, 5, "title");
    Append(res, Resource(1028, BuildIptcBlock(iptc, false)));
    Append(res, Resource(1060, {'<', 'x', '/', '>', 0}));
    TBytes icc(140, 0);
    icc[3] = 140;
    Append(res, Resource(1039, icc));
    TFile f{.channels = 4, .width = 2, .height = 1, .resources = res};
    f.image = {10, 20, 30, 40, 50, 60, 0, 255};
    TTempDir dir;
    WriteFileBytes(dir.Path("in.psd"), MakePsd(f));
    TImageIO io;
    io.LoadFile(dir.Path("in.psd"));
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    io.SaveFile(dir.Path("out.psd"));
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();

    TLoad l;
    l.Read(ReadFileBytes(dir.Path("out.psd")));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(l.bitmap.GetPixelRGB(1, 0), MakeRGB(20, 40, 60));
    // The fourth channel's transparency survives a save under the same extension.
    EXPECT_EQ(l.Alpha(0, 0), 0);
    EXPECT_EQ(l.Alpha(1, 0), 255);
    EXPECT_EQ(l.params.DpiX(), 200);
    EXPECT_GE(l.params.IptcInfo.IndexOf(2, 5), 0);
    EXPECT_EQ(l.params.XmpPacket, "<x/>");
    ASSERT_TRUE(l.params.InputICC);
    EXPECT_EQ(l.params.InputICC->Raw, icc);
}

// ---------------------------------------------------------------- independent tools

int MaxDiff(const TBytes& a, const TBytes& b) {
    // 256 exceeds any byte difference, so a size mismatch fails every tolerance.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    // The bytes are promoted to int before subtracting, so the difference cannot wrap.
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::string Capture(const std::string& command) {
    // pclose as the deleter closes the pipe on every return; a failed popen yields an empty
    // string. Only standard output is read.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

TEST(PsdTools, ToolFilesReadAsTheToolDecodesThem) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    const std::string src = dir.Path("src.png");
    ASSERT_TRUE(Convert("-size 13x7 gradient:red-blue \\( -size 13x7 gradient:black-white "
                        "-rotate 90 -resize 13x7! \\) -compose multiply -composite '" +
                        src + "'"));
    struct TCase {
        const char* name;
        const char* options;
        int tolerance; // CMYK goes through two different colour conversions
        bool viaPng;   // the tool cannot read its own file back: judge by its PNG of the same
        // The tool un-mattes a merged image with alpha that it never matted: judge by its layer.
        bool byLayer = false;
    };
    const TCase cases[] = {
        {"rgb8_rle.psd", "-depth 8 -compress RLE", 0, false},
        {"rgb8_raw.psd", "-depth 8 -compress None", 0, false},
        {"rgb16_rle.psd", "-depth 16 -compress RLE", 1, false},
        {"gray8_rle.psd", "-colorspace Gray -depth 8", 0, false},
        {"gray16_raw.psd", "-colorspace Gray -depth 16 -compress None", 1, false},
        {"cmyk8_rle.psd", "-colorspace CMYK -depth 8", 3, false},
        {"cmyk16_raw.psd", "-colorspace CMYK -depth 16 -compress None", 3, false},
        {"indexed.psd", "-depth 8 -colors 12 -type Palette", 1, true},
        {"rgba8.psd", "-depth 8 -alpha set -channel A -evaluate set 50% +channel", 0, false, true},
    };
    for (const TCase& c : cases) {
        const std::string file = dir.Path(c.name);
        ASSERT_TRUE(Convert("'" + src + "' " + c.options + " '" + file + "'")) << c.name;
        TBytes want;
        if (c.viaPng) {
            const std::string png = dir.Path("same.png");
            ASSERT_TRUE(Convert("'" + src + "' " + c.options + " '" + png + "'"));
            want = ToolPixels(png);
        } else {
            // Index [0] is the merged image and [1] the first layer.
            want = ToolPixels(file, c.byLayer, c.byLayer ? "[1]" : "[0]");
        }
        TLoad l;
        l.Read(ReadFileBytes(file));
        ASSERT_FALSE(l.aborting) << c.name << ": " << l.reason;
        EXPECT_LE(MaxDiff(BitmapPixels(l.bitmap, c.byLayer), want), c.tolerance) << c.name;
    }
}

TEST(PsdTools, LayeredToolFileGivesItsMergedImage) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    // The first image is the merged one; two smaller layers sit elsewhere with other colours.
    const std::string file = dir.Path("layers.psd");
    ASSERT_TRUE(Convert("-size 12x8 xc:'#204080' \\( -size 5x4 xc:'#ff0000' -repage +1+1 \\) "
                        "\\( -size 6x3 xc:'#00ff00' -repage +4+5 \\) -depth 8 '" +
                        file + "'"));
    TLoad l;
    l.Read(ReadFileBytes(file));
    ASSERT_FALSE(l.aborting) << l.reason;
    EXPECT_EQ(BitmapPixels(l.bitmap), ToolPixels(file, false, "[0]"));
    EXPECT_EQ(l.bitmap.GetPixelRGB(2, 2), MakeRGB(0x20, 0x40, 0x80));
    EXPECT_FALSE(l.bitmap.HasAlpha());

    TIOParamsVals params;
    TIEBitmap bitmap;
    TIELayerList layers;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream s(ReadFileBytes(file));
    ReadPsdFile(s, &bitmap, params, &layers, true, false, progress);
    ASSERT_FALSE(aborting);
    ASSERT_EQ(layers.size(), 2u);
    // The second layer was placed with -repage +4+5.
    EXPECT_EQ(layers[1].PosX, 4);
    EXPECT_EQ(layers[1].PosY, 5);
    EXPECT_EQ(layers[1].Bitmap->GetPixelRGB(0, 0), MakeRGB(0, 255, 0));
}

TEST(PsdTools, ToolsReadOurFiles) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    TTempDir dir;
    struct TCase {
        TIEPixelFormat format;
        bool alpha;
    };
    for (const TCase c : {TCase{ie24RGB, false}, TCase{ie24RGB, true}, TCase{ie8g, false},
                          TCase{ieRGB48, false}, TCase{ie1g, false}}) {
        TIEBitmap b(9, 5, c.format);
        for (int y = 0; y < 5; ++y) {
            uint8_t* row = b.RowPointer(y);
            for (int i = 0; i < int(IERowLength(9, IEBitsPerPixel(c.format), 8)); ++i)
                row[i] = uint8_t(i * 53 + y * 29);
        }
        if (c.alpha) {
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x) b.AlphaBitmap()->RowPointer(y)[x] = x < 4 ? 255 : 0;
            b.AlphaBitmap()->SetFull(false);
        }
        TSave s;
        const std::string file = dir.Path("ours.psd");
        WriteFileBytes(file, s.Write(b));
        ASSERT_FALSE(s.aborting) << s.reason;
        EXPECT_EQ(Identify("%n ", file), "2 2 ") << int(c.format); // merged image and one layer
        // The merged image carries no alpha: the tool's first image is the colours alone.
        const int tolerance = c.format == ieRGB48 ? 1 : 0; // 16 to 8 bits: rounding
        EXPECT_LE(MaxDiff(ToolPixels(file, false, "[0]"), BitmapPixels(b)), tolerance)
            << int(c.format);
        if (c.alpha) {
            // The transparency goes into the layer, so it is compared against the tool's second
            // image.
            EXPECT_EQ(ToolPixels(file, true, "[1]"), BitmapPixels(b, true));
        }
    }
}

TEST(PsdTools, ExiftoolFindsOurResources) {
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir dir;
    TSave s;
    s.params.SetDpiX(150);
    s.params.SetDpiY(150);
    s.params.IptcInfo.AddStringInfo(2, 120, "a caption");
    s.params.XmpPacket = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                         "xmlns:x='adobe:ns:meta/'><rdf:RDF "
                         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                         "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/"
                         "vnd.adobe.photoshop</dc:format></rdf:Description></rdf:RDF></"
                         "x:xmpmeta><?xpacket end='w'?>";
    // A profile header and one text tag: enough for exiftool to read the header.
    const std::string text("text\0\0\0\0vardelo", 16);
    TBytes icc(128, 0);
    // A 128-byte header, a 4-byte tag count, one 12-byte tag entry and 16 bytes of text make the
    // 160 stored at byte 3. The text is 16 bytes because the count takes in the zero after
    // "vardelo".
    icc[3] = uint8_t(128 + 4 + 12 + text.size());
    icc[8] = 2;
    icc[9] = 0x10;
    // Class, colour space, connection space and profile signature; 'mntr' is what exiftool reports
    // as a Display Device Profile.
    for (const auto& [at, tag] : {std::pair{12, "mntr"}, {16, "RGB "}, {20, "XYZ "}, {36, "acsp"}})
        for (int i = 0; i < 4; ++i) icc[size_t(at + i)] = uint8_t(tag[i]);
    Put32(icc, 1);
    Append(icc, {'c', 'p', 'r', 't'});
    // The tag's data starts at 144 = 128 + 4 + 12, right after the tag table.
    Put32(icc, 144);
    Put32(icc, int64_t(text.size()));
    icc.insert(icc.end(), text.begin(), text.end());
    s.params.GetInputICC().Raw = icc;
    TIEBitmap b(4, 4, ie24RGB);
    const std::string file = dir.Path("meta.psd");
    WriteFileBytes(file, s.Write(b));
    // 2>&1 folds exiftool's error output into out, so a failure message shows it.
    const std::string out =
        Capture("exiftool -s -s -XResolution -YResolution -IPTC:Caption-Abstract "
                "-XMP-dc:Format -ICC_Profile:ProfileClass '" +
                file + "' 2>&1");
    EXPECT_NE(out.find("XResolution: 150"), std::string::npos) << out;
    EXPECT_NE(out.find("YResolution: 150"), std::string::npos) << out;
    EXPECT_NE(out.find("Caption-Abstract: a caption"), std::string::npos) << out;
    EXPECT_NE(out.find("Format: image/vnd.adobe.photoshop"), std::string::npos) << out;
    EXPECT_NE(out.find("ProfileClass: Display Device Profile"), std::string::npos) << out;
}

} // namespace
} // namespace vardelo
