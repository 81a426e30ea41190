// Headers that claim far more than their data holds: every reader refuses them with a reason
// before allocating, so memory stays within a small ceiling whatever the claim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/file_format.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/pixel_format.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/peak_memory.h"
#include "tests/imaging/formats/png/png_test_util.h"
#include "tests/imaging/formats/tiff/tiff_builder.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TPeakMemory;

constexpr int64_t kCeiling = 24 << 20; // far above what a refusal needs, far below any claim

void Put16(Bytes& b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutBe16(Bytes& b, size_t at, unsigned v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// One 1x1 GIF frame: descriptor, minimum code size 2, the codes clear, 0, end (3 bits each).
void GifFrame(Bytes& b, unsigned w, unsigned h) {
    b.push_back(0x2C);
    Put16(b, 0), Put16(b, 0), Put16(b, w), Put16(b, h);
    b.insert(b.end(), {0x00, 0x02, 0x02, 0x44, 0x01, 0x00});
}

Bytes GifScreen(unsigned w, unsigned h) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, w), Put16(b, h);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    return b;
}

Bytes GifHugeFrame() {
    Bytes b = GifScreen(3, 2);
    GifFrame(b, 17232, 13144);
    b.push_back(0x3B);
    return b;
}

Bytes GifHugeScreen() {
    Bytes b = GifScreen(65535, 4000);
    GifFrame(b, 1, 1);
    GifFrame(b, 1, 1);
    b.push_back(0x3B);
    return b;
}

Bytes Bmp(int32_t w, int32_t h, unsigned bits, uint32_t compression, const Bytes& data) {
    Bytes b = {'B', 'M'};
    const uint32_t palette = bits <= 8 ? (4u << bits) : 0;
    Put32(b, uint32_t(14 + 40 + palette + data.size()));
    Put32(b, 0);
    Put32(b, 14 + 40 + palette);
    Put32(b, 40);
    Put32(b, uint32_t(w)), Put32(b, uint32_t(h));
    Put16(b, 1), Put16(b, bits);
    Put32(b, compression), Put32(b, uint32_t(data.size()));
    Put32(b, 2835), Put32(b, 2835), Put32(b, 0), Put32(b, 0);
    b.insert(b.end(), palette, 0x80);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes PngHuge() {
    return pngtest::MakePng(pngtest::Ihdr(16000, 16000, 8, 2, 0), Bytes(64, 0));
}

Bytes TiffHuge(uint32_t compression) {
    testing::TTiffBuilder t;
    t.Tag(256, 4, {16000}).Tag(257, 4, {16000}).Tag(258, 3, {8}).Tag(259, 3, {compression});
    t.Tag(262, 3, {1}).Tag(277, 3, {1}).Tag(278, 4, {16000}).Strip(Bytes(16, 0x80));
    return t.Build();
}

// An 8-bit run-length PCX claiming 16000 x 16000 pixels with a few runs and its palette.
Bytes PcxHuge() {
    Bytes b = {10, 5, 1, 8};
    Put16(b, 0), Put16(b, 0), Put16(b, 15999), Put16(b, 15999), Put16(b, 72), Put16(b, 72);
    b.resize(65, 0);
    b.push_back(1);
    Put16(b, 16000), Put16(b, 1);
    b.resize(128, 0);
    b.insert(b.end(), 64, 0xFF);
    b.push_back(12);
    b.insert(b.end(), 768, 0x40);
    return b;
}

// A small JPEG made by our own writer with its size field rewritten.
Bytes JpegClaiming(unsigned w, unsigned h, bool progressive) {
    TIEBitmap bitmap(16, 16, ie24RGB);
    bitmap.FillAll(0x336699);
    TImageIO io(&bitmap);
    io.Params().JpegProgressive = progressive;
    TMemoryStream out;
    io.SaveStreamAs(out, iffJPEG);
    Bytes b = out.Data();
    for (size_t i = 0; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
            PutBe16(b, i + 5, h);
            PutBe16(b, i + 7, w);
            break;
        }
    return b;
}

// A genuine file of `format` made by our own writers, cut to `keep` bytes.
Bytes Truncated(TIEFileFormat format, size_t keep) {
    TIEBitmap bitmap(300, 200, ie24RGB);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            reinterpret_cast<TRGB*>(bitmap.RowPointer(y))[x] =
                TRGB{uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y)};
    TImageIO io(&bitmap);
    TMemoryStream out;
    io.SaveStreamAs(out, format);
    Bytes b = out.Data();
    b.resize(std::min(b.size(), keep));
    return b;
}

// Directory entry `tag` rewritten to claim `count` values far beyond the file.
Bytes TiffClaimingCount(uint16_t tag, uint32_t count) {
    testing::TTiffBuilder t;
    t.Tag(256, 3, {8}).Tag(257, 3, {8}).Tag(258, 3, {8}).Tag(262, 3, {1});
    t.Tag(273, 4, {8, 9}).Tag(279, 4, {1, 1});
    Bytes f = t.Build();
    for (size_t i = 10; i + 12 <= f.size(); i += 12)
        if (f[i] == (tag & 0xFF) && f[i + 1] == (tag >> 8)) {
            f[i + 4] = uint8_t(count), f[i + 5] = uint8_t(count >> 8);
            f[i + 6] = uint8_t(count >> 16), f[i + 7] = uint8_t(count >> 24);
        }
    return f;
}

// A directory whose next-directory link points at itself, asked for a page far down the chain.
Bytes TiffLoop() {
    testing::TTiffBuilder t;
    t.Tag(256, 3, {1}).Tag(257, 3, {1}).Tag(258, 3, {8}).Tag(262, 3, {1}).Strip({7});
    Bytes f = t.Build();
    const uint32_t ifd = f[4] | (f[5] << 8) | (f[6] << 16) | uint32_t(f[7]) << 24;
    const size_t next = ifd + 2 + 12 * size_t(f[ifd] | (f[ifd + 1] << 8));
    for (int i = 0; i < 4; ++i) f[next + size_t(i)] = f[4 + size_t(i)];
    return f;
}

// LZW codes far beyond the table right after the clear code.
Bytes GifBadCodes() {
    Bytes b = GifScreen(4000, 4000);
    b.push_back(0x2C);
    Put16(b, 0), Put16(b, 0), Put16(b, 4000), Put16(b, 4000);
    b.insert(b.end(), {0x00, 0x08, 0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    b.insert(b.end(), 8000, 0xFF);
    b.push_back(0x3B);
    return b;
}

// A TGA header of the given image type and size, then `data`.
Bytes Tga(int imageType, unsigned w, unsigned h, const Bytes& data) {
    Bytes b = {0, 0, uint8_t(imageType), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, w), Put16(b, h);
    b.insert(b.end(), {24, 0x20});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An icon of one 256-pixel entry whose bitmap header claims w x h at 32 bits, then `data`.
Bytes Icon(unsigned w, unsigned h, const Bytes& data) {
    Bytes b;
    Put16(b, 0), Put16(b, 1), Put16(b, 1);
    b.insert(b.end(), {0, 0, 0, 0});
    Put16(b, 1), Put16(b, 32), Put32(b, uint32_t(40 + data.size())), Put32(b, 22);
    Put32(b, 40), Put32(b, w), Put32(b, 2 * h), Put16(b, 1), Put16(b, 32);
    b.insert(b.end(), 24, 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A lossy WebP key frame claiming the largest sides WebP allows, with `data` as its partitions.
Bytes WebpLossyHuge(const Bytes& data) {
    const uint32_t payload = uint32_t(10 + data.size());
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, 4 + 8 + payload);
    b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    Put32(b, payload);
    // Key frame, version 0, shown, first partition of data.size() / 2 bytes.
    const uint32_t tag = (1u << 4) | (uint32_t(data.size() / 2) << 5);
    b.insert(b.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), 0x9D, 0x01, 0x2A});
    Put16(b, 16383), Put16(b, 16383);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A lossless WebP image of the largest sides, its bitstream cut after `data`.
Bytes WebpLosslessHuge(const Bytes& data) {
    const uint32_t payload = uint32_t(5 + data.size());
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, 4 + 8 + payload + (payload & 1));
    b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    Put32(b, payload);
    // Signature, then width - 1 and height - 1 in 14 bits each, no alpha, version 0.
    const uint32_t sides = 16382u | (16382u << 14);
    b.push_back(0x2F);
    Put32(b, sides);
    b.insert(b.end(), data.begin(), data.end());
    if (payload & 1) b.push_back(0);
    return b;
}

struct THostileCase {
    const char* name;
    TIEFileFormat format;
    std::function<Bytes()> make;
    const char* reason; // a part of the reason the user sees; null: refusing is not required
};

const THostileCase kCases[] = {
    {"GifFrameOfTwoBytes", iffGIF, GifHugeFrame,
     "GIF claims 17232x13144 pixels but holds 2 bytes of image data"},
    {"GifScreenOfTinyFrames", iffGIF, GifHugeScreen, "GIF claims 65535x4000 pixels"},
    {"BmpRowsBeyondData", iffBMP, [] { return Bmp(16000, 16000, 24, 0, Bytes(100, 1)); },
     "BMP claims 16000x16000 pixels but holds 100 of the"},
    {"BmpRunsEndAtOnce", iffBMP,
     [] {
         return Bmp(16000, 16000, 8, 1, {0, 1});
     },
     "BMP claims 16000x16000 pixels but holds 2 bytes"},
    {"PngRowsBeyondData", iffPNG, PngHuge, "PNG claims 16000x16000 pixels"},
    {"TiffRawStrip", iffTIFF, [] { return TiffHuge(1); }, "TIFF claims 16000x16000 pixels"},
    {"TiffLzwStrip", iffTIFF, [] { return TiffHuge(5); }, "TIFF claims 16000x16000 pixels"},
    {"TiffDeflateStrip", iffTIFF, [] { return TiffHuge(8); }, "TIFF claims 16000x16000 pixels"},
    {"TiffPackBitsStrip", iffTIFF, [] { return TiffHuge(32773); },
     "TIFF claims 16000x16000 pixels"},
    {"TgaRowsBeyondData", iffTGA, [] { return Tga(2, 16000, 16000, Bytes(100, 1)); },
     "TGA claims 16000x16000 pixels"},
    {"TgaRunsEndAtOnce", iffTGA,
     [] {
         return Tga(10, 16000, 16000, {0xFF, 1, 2, 3});
     },
     "TGA claims 16000x16000 pixels"},
    {"IconHeaderBeyondData", iffICO, [] { return Icon(2000, 2000, Bytes(100, 1)); },
     "icon claims 2000x2000 pixels"},
    {"JpegBaselineBlocks", iffJPEG, [] { return JpegClaiming(16000, 16000, false); },
     "JPEG claims 16000x16000 pixels"},
    {"PcxRunsBeyondData", iffPCX, PcxHuge, "PCX claims 16000x16000 pixels"},
    {"PxmRowsBeyondData", iffPXM,
     [] {
         const std::string s = "P6 16000 16000 255\n" + std::string(64, 'x');
         return Bytes(s.begin(), s.end());
     },
     "PPM claims 16000x16000 pixels"},
    {"PxmPlainSamplesBeyondData", iffPXM,
     [] {
         const std::string s = "P2 16000 16000 255\n" + std::string(64, '7');
         return Bytes(s.begin(), s.end());
     },
     "PGM claims 16000x16000 pixels"},
    {"WebpLossyFrameOf64Bytes", iffWEBP, [] { return WebpLossyHuge(Bytes(64, 0)); },
     "WebP claims 16383x16383 pixels but holds"},
    {"WebpLosslessOf64Bytes", iffWEBP, [] { return WebpLosslessHuge(Bytes(64, 0)); },
     "WebP claims 16383x16383 pixels but holds"},
    // Data that ends early, counts beyond the file, loops and bad codes: whatever the reader
    // makes of them, memory stays within the ceiling.
    {"GifTruncated", iffGIF, [] { return Truncated(iffGIF, 400); }, nullptr},
    {"GifBadCodes", iffGIF, GifBadCodes, nullptr},
    {"BmpTruncated", iffBMP, [] { return Truncated(iffBMP, 5000); }, nullptr},
    {"PngTruncated", iffPNG, [] { return Truncated(iffPNG, 300); }, nullptr},
    {"JpegTruncated", iffJPEG, [] { return Truncated(iffJPEG, 700); }, nullptr},
    {"PcxTruncated", iffPCX, [] { return Truncated(iffPCX, 3000); }, nullptr},
    {"DcxTruncated", iffDCX, [] { return Truncated(iffDCX, 3000); }, nullptr},
    {"PxmTruncated", iffPXM, [] { return Truncated(iffPXM, 3000); }, nullptr},
    {"TiffTruncated", iffTIFF, [] { return Truncated(iffTIFF, 3000); }, nullptr},
    {"TgaTruncated", iffTGA, [] { return Truncated(iffTGA, 5000); }, nullptr},
    {"IconTruncated", iffICO, [] { return Truncated(iffICO, 3000); }, nullptr},
    {"WebpTruncated", iffWEBP, [] { return Truncated(iffWEBP, 3000); }, nullptr},
    {"TiffHugeStripCount", iffTIFF, [] { return TiffClaimingCount(273, 0x3FFFFFFF); }, nullptr},
    {"TiffHugeColorMap", iffTIFF, [] { return TiffClaimingCount(320, 0xFFFFFFF0); }, nullptr},
    {"TiffDirectoryLoop", iffTIFF, TiffLoop, nullptr},
};

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileInput, StaysWithinTheMemoryCeiling) {
    const THostileCase& c = GetParam();
    const Bytes file = c.make();
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    int64_t peak = 0;
    {
        TPeakMemory memory;
        TMemoryStream stream(file.data(), file.size());
        io.LoadStreamAs(stream, c.format);
        peak = memory.PeakBytes();
    }
    if (c.reason) {
        EXPECT_TRUE(io.Aborting());
        EXPECT_NE(io.AbortReason().find(c.reason), std::string::npos) << io.AbortReason();
    }
    if (!TPeakMemory::Available()) GTEST_SKIP() << "no allocator hooks in this build";
    EXPECT_LT(peak, kCeiling) << file.size() << "-byte file";
}

INSTANTIATE_TEST_SUITE_P(Readers, HostileInput, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The meter itself: a genuine image's load shows at least its pixels.
TEST(HostileInputMeter, SeesTheBitmapOfAGenuineLoad) {
    if (!TPeakMemory::Available()) GTEST_SKIP() << "no allocator hooks in this build";
    const Bytes file =
        pngtest::MakePng(pngtest::Ihdr(512, 512, 8, 2, 0), Bytes(size_t(512 * 3 + 1) * 512, 0));
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    TPeakMemory memory;
    TMemoryStream stream(file.data(), file.size());
    io.LoadStreamAs(stream, iffPNG);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_GE(memory.PeakBytes(), 512 * 512 * 3);
}

// A limit the user lowers refuses what the engine's own limit lets through, naming the size;
// progressive JPEG has no data ceiling, so this is what bounds it.
TEST(PixelLimit, LoweredLimitRefusesLargerImagesNamingTheirSize) {
    const Bytes file = JpegClaiming(4000, 3000, true);
    struct TRestore {
        ~TRestore() { IESetMaxImagePixels(0); }
    } restore;
    IESetMaxImagePixels(1000000);
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    TMemoryStream stream(file.data(), file.size());
    io.LoadStreamAs(stream, iffJPEG);
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(io.AbortReason().find("4000x3000 pixels is above the limit of 1000000 pixels"),
              std::string::npos)
        << io.AbortReason();

    IESetMaxImagePixels(0);
    EXPECT_EQ(IEMaxImagePixels(), kMaxImagePixels);
    const Bytes small = JpegClaiming(16, 16, true);
    TMemoryStream again(small.data(), small.size());
    io.LoadStreamAs(again, iffJPEG);
    EXPECT_FALSE(io.Aborting()) << io.AbortReason();
}

} // namespace
} // namespace vardelo
