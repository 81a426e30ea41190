/*
 * Tests WebP format detection on hand-built byte buffers, with a small builder for each format
 * that sets its fields through Put16 and Put32 in the chosen byte order. Each stream case checks
 * the detected format and that the stream position is left where detection began. Further tests
 * cover starting at a non-zero position, a registered content test, and file detection with and
 * without verification against the extension.
 */
#include "imaging/io/detect.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/stream.h"
#include "io_test_support.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters without the terminator and pads with zeros up to padTo; longer text is
// never cut, e.g. Text("JFIF", 13) gives 4 letters and 9 zeros.
Bytes Text(const char* s, size_t padTo = 0) {
    Bytes b(s, s + std::strlen(s));
    if (b.size() < padTo) b.resize(padTo, 0);
    return b;
}

// Takes the first buffer by value so the result can be built and returned from it.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// In little-endian order the low byte goes at `at` and the high byte after it; e.g. 42 becomes
// 0x2A, 0x00, and in big-endian order 0x00, 0x2A.
void Put16(Bytes& b, size_t at, uint16_t v, bool le) {
    b[at + (le ? 0 : 1)] = uint8_t(v);
    b[at + (le ? 1 : 0)] = uint8_t(v >> 8);
}
// Byte i of v goes to at + i in little-endian order or to at + 3 - i in big-endian order; e.g. 8
// little-endian becomes 08 00 00 00.
void Put32(Bytes& b, size_t at, uint32_t v, bool le) {
    for (int i = 0; i < 4; ++i) b[at + (le ? i : 3 - i)] = uint8_t(v >> (8 * i));
}

// One 12-byte directory entry: tag, type, count and the value field.
struct Tag {
    uint16_t tag, type;
    uint32_t count, value; // SHORT values go in the first two bytes of the field
};

// A TIFF header and one directory right after it.
Bytes Tiff(bool le, std::initializer_list<Tag> tags) {
    // The size is the 8-byte header, a 2-byte entry count, 12 bytes per entry, the 4-byte
    // next-directory offset (left zero) and 16 spare bytes; two tags give 54.
    Bytes b(8 + 2 + tags.size() * 12 + 4 + 16, 0);
    b[0] = b[1] = le ? 'I' : 'M';
    Put16(b, 2, 42, le);
    // The first directory offset is 8, so the directory starts right after the header.
    Put32(b, 4, 8, le);
    Put16(b, 8, uint16_t(tags.size()), le);
    size_t at = 10;
    for (const Tag& t : tags) {
        Put16(b, at, t.tag, le);
        Put16(b, at + 2, t.type, le);
        Put32(b, at + 4, t.count, le);
        // A single SHORT value is written as 16 bits at the start of the field, so in big-endian
        // order it does not land in the last two bytes as a 32-bit write would put it.
        if (t.type == 3 && t.count == 1)
            Put16(b, at + 8, uint16_t(t.value), le);
        else
            Put32(b, at + 8, t.value, le);
        at += 12;
    }
    return b;
}

// Two SHORT entries, 256 with 640 and 257 with 480, which the cases expect to detect as plain
// TIFF.
const std::initializer_list<Tag> kPlainImage = {{256, 3, 1, 640}, {257, 3, 1, 480}};

// A 40-byte buffer with one 16 x 16 entry: type at offset 2, count 1 at offset 4 and an 18-byte
// data size; a data offset of 21 falls inside the entry and is rejected.
Bytes Icon(uint16_t type, uint32_t dataOffset = 22, uint8_t reserved = 0) {
    Bytes b(40, 0);
    Put16(b, 2, type, true);
    Put16(b, 4, 1, true);
    b[6] = 16;
    b[7] = 16;
    b[9] = reserved;
    Put32(b, 14, 18, true);         // data size
    Put32(b, 18, dataOffset, true); // just after the entry: 6 + 16
    return b;
}

// An 18-byte header for a 2 x 2 image plus 12 bytes, which is exactly the pixel data at 24 bits (2
// * 2 * 3).
Bytes Tga(uint8_t imageType = 2, uint8_t depth = 24, uint8_t mapType = 0) {
    Bytes b(18 + 12, 0);
    b[1] = mapType;
    b[2] = imageType;
    Put16(b, 12, 2, true);
    Put16(b, 14, 2, true);
    b[16] = depth;
    return b;
}

// A 64-byte buffer holding a 32-bit key and one page offset; offset 40 is accepted, while 64 (the
// buffer's size) is rejected.
Bytes Dcx(uint32_t pageOffset) {
    Bytes b(64, 0);
    Put32(b, 0, 0x3ADE68B1, true);
    Put32(b, 4, pageOffset, true);
    return b;
}

// Begins with "8BPS" padded to 40 bytes, with big-endian fields at offsets 4, 12, 22 and 24; the
// depth at 22 is the parameter, and 17 is rejected.
Bytes Psd(uint16_t depth = 8) {
    Bytes b = Text("8BPS", 40);
    Put16(b, 4, 1, false);
    Put16(b, 12, 3, false);
    Put16(b, 22, depth, false);
    Put16(b, 24, 3, false);
    return b;
}

// The placeable form prepends 22 bytes starting with a 32-bit key, and the 18-byte header follows
// at offset 22.
Bytes Wmf(bool placeable) {
    Bytes b(placeable ? 22 + 18 : 18, 0);
    const size_t at = placeable ? 22 : 0;
    if (placeable) Put32(b, 0, 0x9AC6CDD7, true);
    Put16(b, at, 1, true);
    Put16(b, at + 2, 9, true);
    Put16(b, at + 16, 0, true);
    return b;
}

Bytes Emf() {
    Bytes b(108, 0);
    Put32(b, 0, 1, true);
    Put32(b, 40, 0x464D4520, true);
    return b;
}

// Zero bytes come before the JPEG start bytes; the cases accept 50 and 99 leading bytes but reject
// 100.
Bytes JpegAfter(size_t junk) {
    return Cat(Bytes(junk, 0), Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
}

struct DetectCase {
    const char* name;
    Bytes bytes;
    TIEFileFormat expected;
};

TEST(Detect, StreamContentTestsInTheirOrder) {
    // Many cases come in pairs at a size limit, e.g. JFIF needs 13 bytes, GIF 14, BM 15, the PCX
    // image 129 and the PNG signature 9.
    const DetectCase cases[] = {
        {"JFIF header, 13 bytes", Text("JFIF", 13), iffJPEG},
        {"JFIF header, 12 bytes", Text("JFIF", 12), iffUnknown},
        {"JFIF without its zero", Text("JFIFX", 13), iffUnknown},
        {"GIF, 14 bytes", Text("GIF89a", 14), iffGIF},
        {"GIF, 12 bytes", Text("GIF89a", 12), iffUnknown},
        {"PCX2 header", Text("PCX2", 13), iffPCX},
        {"PCX tag, 5 bytes", Text("PCX", 5), iffPCX},
        {"BM, 15 bytes", Text("BM", 15), iffBMP},
        {"BM, 14 bytes", Text("BM", 14), iffUnknown},
        {"PCX image, 129 bytes", Cat(Bytes{0x0A, 5}, Bytes(127, 0)), iffPCX},
        {"PCX image, 128 bytes", Cat(Bytes{0x0A, 5}, Bytes(126, 0)), iffUnknown},
        {"PCX version 6", Cat(Bytes{0x0A, 6}, Bytes(127, 0)), iffUnknown},
        {"TIFF header", Text("TIFF", 13), iffTIFF},
        {"TIFF little-endian", Tiff(true, kPlainImage), iffTIFF},
        {"TIFF big-endian", Tiff(false, kPlainImage), iffTIFF},
        {"TIFF without ImageLength", Tiff(true, {{256, 3, 1, 640}}), iffUnknown},
        {"DNG", Tiff(true, {{256, 3, 1, 640}, {257, 3, 1, 480}, {50706, 1, 4, 0x01010000}}),
         iffRAW},
        {"raw photometric", Tiff(false, {{256, 3, 1, 64}, {257, 3, 1, 48}, {262, 3, 1, 32803}}),
         iffRAW},
        {"tiny image with sub-directories",
         Tiff(true, {{256, 3, 1, 160}, {257, 3, 1, 120}, {330, 4, 1, 8}, {37398, 1, 4, 0}}),
         iffRAW},
        {"large image with sub-directories",
         Tiff(true, {{256, 3, 1, 4000}, {257, 3, 1, 3000}, {330, 4, 1, 8}, {37398, 1, 4, 0}}),
         iffTIFF},
        {"PNG signature", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, iffPNG},
        {"PNG signature, 8 bytes", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, iffUnknown},
        {"icon", Icon(1), iffICO},
        {"cursor", Icon(2), iffCUR},
        {"icon data inside its entry", Icon(1, 21), iffUnknown},
        {"TGA", Tga(), iffTGA},
        {"TGA run-length, 4 bits", Tga(10, 4), iffTGA},
        {"TGA depth 2", Tga(2, 2), iffUnknown},
        {"PPM with a comment", Text("P3\n# made by hand\n2 2\n255\n0 0 0"), iffPXM},
        {"PBM", Text("P4 8 1\n\xff"), iffPXM},
        {"P7", Text("P7\nWIDTH 2\n"), iffUnknown},
        {"PGM of width 0", Text("P5 0 2 255\n"), iffUnknown},
        {"JPEG after 50 bytes", JpegAfter(50), iffJPEG},
        {"JPEG after 99 bytes", JpegAfter(99), iffJPEG},
        {"JPEG after 100 bytes", JpegAfter(100), iffUnknown},
        {"JP2", Cat(Bytes{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, Bytes(8, 0)),
         iffJP2},
        {"J2K", Bytes{0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0}, iffJ2K},
        {"AVI", Cat(Cat(Text("RIFF"), Bytes{0x10, 0, 0, 0}), Text("AVI LIST", 20)), iffAVI},
        {"WebP", Cat(Cat(Text("RIFF"), Bytes{0x10, 0, 0, 0}), Text("WEBPVP8L", 20)), iffWEBP},
        {"HEIC",
         Cat(Cat(Bytes{0, 0, 0, 24}, Text("ftypheic")), Cat(Bytes{0, 0, 0, 0}, Text("mif1heic"))),
         iffHEIF},
        {"AVIF",
         Cat(Cat(Bytes{0, 0, 0, 24}, Text("ftypavif")), Cat(Bytes{0, 0, 0, 0}, Text("mif1miaf"))),
         iffAVIF},
        {"MP4 video",
         Cat(Cat(Bytes{0, 0, 0, 24}, Text("ftypisom")), Cat(Bytes{0, 0, 0, 0}, Text("isomiso2"))),
         iffUnknown},
        {"RIFF of another kind", Cat(Cat(Text("RIFF"), Bytes{0x10, 0, 0, 0}), Text("WAVEfmt ", 20)),
         iffUnknown},
        {"DCX", Dcx(40), iffDCX},
        {"DCX page outside", Dcx(64), iffUnknown},
        {"placeable WMF", Wmf(true), iffWMF},
        {"WMF", Wmf(false), iffWMF},
        {"EMF", Emf(), iffEMF},
        {"PSD", Psd(), iffPSD},
        {"PSD of depth 17", Psd(17), iffUnknown},
        {"empty", Bytes{}, iffUnknown},
        {"text", Text("Hello, world"), iffUnknown},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.bytes);
        EXPECT_EQ(DetectStreamFormat(s), c.expected) << c.name;
        // Detection must leave the stream where it found it, so a reader can start from there.
        EXPECT_EQ(s.Position(), 0) << c.name;
    }
}

TEST(Detect, StartsAtTheCurrentPositionAndReturnsThere) {
    TMemoryStream s(Cat(Text("junk!"), Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}));
    // Five junk bytes are skipped by position, and the position must be 5 again afterwards.
    s.SetPosition(5);
    EXPECT_EQ(DetectStreamFormat(s), iffPNG);
    EXPECT_EQ(s.Position(), 5);
}

// Reading four bytes moves the stream, yet the test expects position 0 afterwards, so detection
// must restore the position after registered tests too.
bool ExternalTest(TStream& s, TIEFileFormat format) {
    uint8_t head[4];
    return format == testing::kExternalFormat && s.Read(head, 4) == 4 &&
           std::memcmp(head, "XTST", 4) == 0;
}

TEST(Detect, RegisteredContentTestsComeAfterTheBuiltInOnes) {
    TFormatEntry e = testing::ExternalEntry("XTS");
    e.ContentTest = &ExternalTest;
    testing::TScopedFormat scoped(e);
    TMemoryStream mine(Text("XTST and more"));
    EXPECT_EQ(DetectStreamFormat(mine), testing::kExternalFormat);
    EXPECT_EQ(mine.Position(), 0);
    TMemoryStream gif(Text("GIF89a", 20));
    EXPECT_EQ(DetectStreamFormat(gif), iffGIF);
}

// Unverified, the content wins over the extension (png.jpg gives PNG, tiff.nef gives RAW);
// verified, a mismatch gives unknown, and the .cur extension picks CUR where the content alone
// gives ICO.
TEST(Detect, FileDetectionWeighsTheExtension) {
    testing::TTempDir dir;
    const Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    const Bytes tiff = Tiff(true, kPlainImage);
    testing::WriteBytes(dir / "png.jpg", png);
    testing::WriteBytes(dir / "png.png", png);
    testing::WriteBytes(dir / "png.zzz", png);
    testing::WriteBytes(dir / "icon.cur", Icon(1));
    testing::WriteBytes(dir / "tiff.nef", tiff);
    testing::WriteBytes(dir / "png.xts", png);
    testing::TScopedFormat scoped(testing::ExternalEntry("XTS"));
    const struct {
        const char* name;
        bool verify;
        TIEFileFormat expected;
    } cases[] = {
        {"png.jpg", false, iffPNG},
        {"png.jpg", true, iffUnknown},
        {"png.png", true, iffPNG},
        {"png.zzz", false, iffPNG},
        {"png.zzz", true, iffUnknown},
        {"icon.cur", true, iffCUR},
        {"icon.cur", false, iffICO},
        {"tiff.nef", false, iffRAW},
        {"png.xts", true, testing::kExternalFormat},
        {"missing.png", true, iffUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFileFormat(dir / c.name, c.verify), c.expected)
            << c.name << (c.verify ? " verified" : "");
}

} // namespace
} // namespace vardelo
