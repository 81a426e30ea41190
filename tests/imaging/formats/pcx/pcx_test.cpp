/*
 * Tests the PCX reader and writer, the run-length line coder and the DCX page container. MakePcx
 * builds PCX files byte by byte from a TPcxHeader. TPcx reads and writes them, with its progress
 * record pointed at its own aborting flag and reason. The tests check pixels, header bytes and
 * abort reasons. The last group compares files to ImageMagick and netpbm readings and writings,
 * and is skipped when those tools are not installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_rle.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a 1x1, 8-bit, single-plane, run-length file with two bytes per line, so
// each test sets only what it checks. palette16 fills the header's 16-colour palette from entry 0;
// any entries not given stay zero.
struct TPcxHeader {
    int bits = 8, planes = 1, width = 1, height = 1, bytesPerLine = 2;
    int encoding = 1, version = 5, dpiX = 72, dpiY = 72, xmin = 0, ymin = 0;
    std::vector<TRGB> palette16;
};

// Little-endian; only the low 16 bits of v are stored, so a negative v keeps its two's-complement
// low word.
void Put16(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Writes the 128-byte header with marker 10 at byte 0, appends the data, then the tail, which can
// hold a trailing palette. The window's end is inclusive: width 2 at xmin 0 gives xmax 1.
Bytes MakePcx(const TPcxHeader& h, const Bytes& data, const Bytes& tail = {}) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = uint8_t(h.version);
    b[2] = uint8_t(h.encoding);
    b[3] = uint8_t(h.bits);
    Put16(b, 4, h.xmin);
    Put16(b, 6, h.ymin);
    Put16(b, 8, h.xmin + h.width - 1);
    Put16(b, 10, h.ymin + h.height - 1);
    Put16(b, 12, h.dpiX);
    Put16(b, 14, h.dpiY);
    for (size_t i = 0; i < h.palette16.size(); ++i) {
        b[16 + 3 * i] = h.palette16[i].r;
        b[17 + 3 * i] = h.palette16[i].g;
        b[18 + 3 * i] = h.palette16[i].b;
    }
    b[65] = uint8_t(h.planes);
    Put16(b, 66, h.bytesPerLine);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// Every Read and Write reports through progress into aborting and reason, which the constructor
// wires up before any call.
struct TPcx {
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TPcx() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    void Read(const Bytes& bytes, bool preview = false) {
        TMemoryStream s(bytes);
        PcxReader(s, bitmap, params, progress, preview, nullptr);
    }
    Bytes Write() {
        TMemoryStream s;
        WritePcx(s, bitmap, params, progress);
        return s.Data();
    }
    // Flattens the picture to r, g, b per pixel, rows from the top, so whole pictures compare as
    // one vector.
    std::vector<int> Pixels() {
        std::vector<int> v;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const TRGB c = bitmap.GetPixelRGB(x, y);
                v.insert(v.end(), {c.r, c.g, c.b});
            }
        return v;
    }
};

// ------------------------------------------------------------------------ run-length coding

TEST(PcxRle, EncodesRunsLoneHighBytesAndPadsOddLines) {
    // A byte of 0xC0 or more must be coded as a run of one (0xC1 0xC5). A run is at most 63, so 70
    // sevens become 0xFF 7 and 0xC7 7. An odd line gains a zero pad byte to reach even length.
    const struct {
        Bytes line, code;
    } cases[] = {
        {{0xC5}, {0xC1, 0xC5, 0x00}},
        {Bytes(70, 7), {0xFF, 7, 0xC7, 7}},
        {{1, 2, 2, 3}, {1, 0xC2, 2, 3}},
        {{0xC0, 0x3F}, {0xC1, 0xC0, 0x3F}},
    };
    for (const auto& c : cases) {
        Bytes out;
        EncodePcxLine(c.line.data(), c.line.size(), out);
        EXPECT_EQ(out, c.code);
    }
}

TEST(PcxRle, RunsCarryOnIntoTheNextLineAndMissingBytesAreZero) {
    const Bytes data{0xC3, 9, 4};
    TPcxLineDecoder d(data, true);
    uint8_t line[2];
    // 0xC3 9 yields three 9s. The run fills this line and carries into the first byte of the next
    // one, whose second byte is the literal 4.
    EXPECT_TRUE(d.Line(line, 2, 2));
    EXPECT_EQ(line[0], 9);
    EXPECT_TRUE(d.Line(line, 2, 2));
    EXPECT_EQ(line[0], 9);
    EXPECT_EQ(line[1], 4);
    // With the data used up, the one visible byte missing is zeroed and the call reports failure.
    EXPECT_FALSE(d.Line(line, 2, 1));
    EXPECT_EQ(line[0], 0);
    EXPECT_TRUE(d.Line(line, 2, 0)); // padding only: nothing visible is missing
}

// ------------------------------------------------------------------------------------ reader

TEST(PcxRead, TwentyFourBitRunsCrossThePlaneLines) {
    // With three planes, each row is an R, a G and a B line of two bytes. The three 16s fill R and
    // the first G byte, and the three 32s fill the second G byte and B, giving (16,16,32) and
    // (16,32,32).
    TPcxHeader h;
    h.planes = 3, h.width = 2, h.bytesPerLine = 2;
    TPcx p;
    p.Read(MakePcx(h, {0xC3, 0x10, 0xC3, 0x20}));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.Pixels(), (std::vector<int>{16, 16, 32, 16, 32, 32}));
    EXPECT_EQ(p.params.SamplesPerPixel, 3);
    // 72 comes from the header's default resolution.
    EXPECT_EQ(p.params.DpiX(), 72);
}

// dpiX 150 alone is not kept; a zero in either resolution puts 300 in both.
TEST(PcxRead, OneResolutionOfZeroGivesTheDefaultToBoth) {
    TPcxHeader h;
    h.bits = 1, h.dpiX = 150, h.dpiY = 0;
    TPcx p;
    p.Read(MakePcx(h, {0x80, 0}));
    EXPECT_EQ(p.params.DpiX(), 300);
    EXPECT_EQ(p.params.DpiY(), 300);
}

// Palette entry i is (i*16, i, 255-i), so each pixel's expected colour shows which index was read.
TEST(PcxRead, IndexedLayoutsUseTheHeaderPalette) {
    std::vector<TRGB> pal;
    for (int i = 0; i < 16; ++i)
        pal.push_back(MakeRGB(uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)));
    const struct {
        const char* name;
        int bits, planes;
        Bytes data;
        std::vector<int> indices; // of the 4 pixels
        int bitsPerSample;
    } cases[] = {
        // planes 0..3 give bits 0..3 of the index
        {"1 bit x 4 planes", 1, 4, {0x50, 0, 0x30, 0, 0xF0, 0, 0x80, 0}, {12, 5, 6, 7}, 4},
        {"4 bits", 4, 1, {0x1F, 0x3A}, {1, 15, 3, 10}, 4},
        {"2 bits", 2, 1, {0x1B, 0}, {0, 1, 2, 3}, 2},
        {"1 bit x 2 planes", 1, 2, {0xA0, 0, 0x60, 0}, {1, 2, 3, 0}, 2},
    };
    for (const auto& c : cases) {
        TPcxHeader h;
        // Encoding 0 stores lines raw, so each plane line is exactly bytesPerLine bytes of data.
        h.bits = c.bits, h.planes = c.planes, h.width = 4, h.encoding = 0;
        h.bytesPerLine = 2;
        h.palette16 = pal;
        TPcx p;
        p.Read(MakePcx(h, c.data));
        ASSERT_FALSE(p.aborting) << c.name << ": " << p.reason;
        std::vector<int> expected;
        for (int i : c.indices) expected.insert(expected.end(), {i * 16, i, 255 - i});
        EXPECT_EQ(p.Pixels(), expected) << c.name;
        EXPECT_EQ(p.params.BitsPerSample, c.bitsPerSample) << c.name;
        EXPECT_EQ(p.params.SamplesPerPixel, 1) << c.name;
        EXPECT_EQ(p.params.ColorMapCount, 1 << c.bitsPerSample) << c.name;
    }
}

// The trailing palette is marker byte 12 followed by 256 entries of (i, 255-i, 7).
TEST(PcxRead, EightBitsTakeThePaletteAtTheEnd) {
    TPcxHeader h;
    h.width = 3, h.bytesPerLine = 4, h.version = 3;
    Bytes tail{12};
    for (int i = 0; i < 256; ++i) tail.insert(tail.end(), {uint8_t(i), uint8_t(255 - i), 7});
    TPcx p;
    // The line bytes are 0, 200, 5 and a pad byte 0. 200 must be coded as 0xC1 200 because it is
    // at least 0xC0.
    p.Read(MakePcx(h, {0, 0xC1, 200, 5, 0}, tail));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.Pixels(), (std::vector<int>{0, 255, 7, 200, 55, 7, 5, 250, 7}));
    EXPECT_EQ(p.params.PcxVersion, 3);
    EXPECT_EQ(p.params.ColorMapCount, 256);
}

TEST(PcxRead, OneBitIsABilevelImage) {
    TPcxHeader h;
    h.bits = 1, h.width = 10, h.height = 2;
    TPcx p;
    // Width 10 needs two bytes per row. Row 0 is 0xA5 then 0xFF as a run of one; row 1 is a run of
    // two zeros.
    p.Read(MakePcx(h, {0xA5, 0xC1, 0xFF, 0xC2, 0x00}));
    ASSERT_FALSE(p.aborting) << p.reason;
    EXPECT_EQ(p.bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(p.bitmap.RowPointer(0)[0], 0xA5);
    EXPECT_EQ(p.bitmap.RowPointer(0)[1], 0xC0); // bits past the width are clear
    EXPECT_EQ(p.bitmap.RowPointer(1)[0], 0x00);
}

// Each case changes one field of a valid header through with, which copies ok and applies the
// lambda.
TEST(PcxRead, HostileHeadersAreRefusedWithAReason) {
    TPcxHeader ok;
    const auto with = [&](auto change) {
        TPcxHeader h = ok;
        change(h);
        return h;
    };
    const struct {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"Xmin > Xmax", MakePcx(with([](TPcxHeader& h) { h.xmin = 10, h.width = -3; }), Bytes(900)),
         "window is empty"},
        {"no layout", MakePcx(with([](TPcxHeader& h) { h.bits = 2, h.planes = 3; }), Bytes(10)),
         "unsupported PCX layout"},
        {"16 bits", MakePcx(with([](TPcxHeader& h) { h.bits = 16; }), Bytes(10)), "bits per pixel"},
        {"encoding 2", MakePcx(with([](TPcxHeader& h) { h.encoding = 2; }), Bytes(10)), "encoding"},
        {"short lines",
         MakePcx(with([](TPcxHeader& h) { h.width = 9, h.bytesPerLine = 4; }), Bytes(900)),
         "cannot hold"},
        {"no palette", MakePcx(ok, Bytes(100)), "256-colour palette"},
        {"huge window",
         MakePcx(
             with([](TPcxHeader& h) { h.width = 20000, h.height = 10000, h.bytesPerLine = 20000; }),
             Bytes(900, 0xFF)),
         "claims"},
        {"header only", Bytes{10, 5, 1}, "truncated PCX header"},
        {"not PCX", Bytes(200, 0), "not a PCX file"},
    };
    for (const auto& c : cases) {
        TPcx p;
        p.Read(c.file);
        EXPECT_TRUE(p.aborting) << c.name;
        EXPECT_NE(p.reason.find(c.reason), std::string::npos) << c.name << ": " << p.reason;
    }
}

// What a truncated file does not hold reads as zeros (palette entry 0, black in 24 bits), and
// the load says it is incomplete.
TEST(PcxRead, TruncatedDataLeavesZerosAndAReason) {
    // 0xC6 0x40 gives six 64s, filling row 0's three plane lines. 0xC1 then lacks its byte, so row
    // 1 stays zero.
    TPcxHeader h;
    h.planes = 3, h.width = 2, h.height = 2, h.bytesPerLine = 2;
    TPcx p;
    p.Read(MakePcx(h, {0xC6, 0x40, 0xC1}));
    EXPECT_TRUE(p.aborting);
    EXPECT_NE(p.reason.find("ends too soon"), std::string::npos) << p.reason;
    EXPECT_EQ(p.Pixels(), (std::vector<int>{64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0}));
}

// ------------------------------------------------------------------------------------ writer

// A picture of `colors` distinct colours.
void Fill(TIEBitmap& b, int w, int h, int colors) {
    // Index i is (x*7 + y*3) mod colors. For the counts used here, at most 16, the red value i*9
    // differs for each index, so every index gives its own colour.
    b.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (x * 7 + y * 3) % colors;
            b.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(i * 9), uint8_t(255 - i * 5), uint8_t(i * 31));
        }
}

// Each case maps the requested depth and compression to the expected header bits, planes, bytes
// per line and palette-info byte. Depth 2 rounds up to 4 bits. 16-bit colour is written as 8 bits
// in 3 planes, and 4 samples are also written as 3 planes. For width 7, bytes per line are 1 bit:
// 2, 4 bits: 4, and 8 bits: 8, each rounded up to even.
TEST(PcxWrite, LayoutsFollowTheDepthRoundedUp) {
    const struct {
        int bitsPerSample, samples, compression;
        int bits, planes, bytesPerLine, paletteInfo;
        bool trailingPalette;
    } cases[] = {
        {1, 1, 1, 1, 1, 2, 1, false},  {4, 1, 1, 4, 1, 4, 1, false}, {2, 1, 0, 4, 1, 4, 1, false},
        {8, 1, 1, 8, 1, 8, 1, true},   {8, 3, 1, 8, 3, 8, 0, false}, {8, 4, 1, 8, 3, 8, 0, false},
        {16, 3, 0, 8, 3, 8, 0, false},
    };
    for (const auto& c : cases) {
        TPcx p;
        Fill(p.bitmap, 7, 3, 12);
        if (c.bitsPerSample == 1) p.bitmap.ConvertTo(ie1g);
        p.params.BitsPerSample = c.bitsPerSample;
        p.params.SamplesPerPixel = c.samples;
        p.params.PcxCompression = c.compression;
        p.params.PcxVersion = 4;
        p.params.SetDpiX(96);
        p.params.SetDpiY(200);
        const Bytes file = p.Write();
        const std::string name = std::to_string(c.bitsPerSample) + "x" + std::to_string(c.samples);
        ASSERT_FALSE(p.aborting) << name << ": " << p.reason;
        ASSERT_GT(file.size(), 128u) << name;
        EXPECT_EQ(file[1], 4) << name;
        EXPECT_EQ(file[2], c.compression) << name;
        EXPECT_EQ(file[3], c.bits) << name;
        // A 7x3 picture gives the inclusive ends xmax 6 and ymax 2.
        EXPECT_EQ(file[8] | file[9] << 8, 6) << name;
        EXPECT_EQ(file[10] | file[11] << 8, 2) << name;
        EXPECT_EQ(file[12] | file[13] << 8, 96) << name;
        EXPECT_EQ(file[14] | file[15] << 8, 200) << name;
        EXPECT_EQ(file[65], c.planes) << name;
        EXPECT_EQ(file[66] | file[67] << 8, c.bytesPerLine) << name;
        EXPECT_EQ(file[68], c.paletteInfo) << name;
        if (c.trailingPalette) {
            // The marker byte sits 769 bytes before the end: one marker plus 768 palette bytes.
            EXPECT_EQ(file[file.size() - 769], 12) << name;
        }
        if (c.compression == 0) {
            // Uncompressed files are the header plus the lines: 2-bit gives 128 + 4*1*3 = 140
            // bytes, and 16-bit gives 128 + 8*3*3 = 200.
            EXPECT_EQ(file.size(), 128u + size_t(c.bytesPerLine * c.planes * 3)) << name;
        }

        // and our reader gives the picture back
        std::vector<int> before = p.Pixels();
        TPcx back;
        back.Read(file);
        ASSERT_FALSE(back.aborting) << name << ": " << back.reason;
        EXPECT_EQ(back.Pixels(), before) << name;
    }
}

// Pixels alternate navy (0,0,128) and orange. The two colours land in the first two header palette
// entries at bytes 16 to 21.
TEST(PcxWrite, OneBitKeepsItsTwoColoursInTheHeader) {
    TPcx p;
    p.bitmap.Reallocate(9, 2, ie24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            p.bitmap.Pixels_ie24RGB(x, y) = (x + y) % 2 ? MakeRGB(255, 165, 0) : MakeRGB(0, 0, 128);
    p.params.BitsPerSample = 1;
    const Bytes file = p.Write();
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), (Bytes{0, 0, 128, 255, 165, 0}));
    EXPECT_EQ(file[128], 0x55); // navy is bit 0, orange bit 1
    // The second byte holds pixel 8, which is navy, then padding, so all its bits are clear.
    EXPECT_EQ(file[129], 0x00);
}

// ---------------------------------------------------------------------------------------- DCX

TEST(Dcx, ANewFileHoldsOnePageAtOffsetTwelve) {
    // After the magic number, the page table has one entry, 12, and a zero entry that ends it. 12
    // is 4 magic bytes plus two 4-byte entries, and the page there begins with PCX marker 10.
    TPcx p;
    Fill(p.bitmap, 4, 4, 3);
    p.params.SetImageIndex(0);
    TMemoryStream s;
    WriteDcx(s, p.bitmap, p.params, p.progress);
    ASSERT_FALSE(p.aborting) << p.reason;
    const Bytes& f = s.Data();
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 13),
              (Bytes{0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0, 10}));
}

// The inserts build 10, then 10 30, then 10 20 30, then 0 10 20 30, so page p is grey p*10. Each
// insert returns the new page count.
TEST(Dcx, PagesAreInsertedWhereImageIndexSaysAndReadBack) {
    test::TTempDir dir;
    const std::string file = dir.Path("a.dcx");
    const struct {
        int index, colour;
    } inserts[] = {{0, 10}, {5, 30}, {1, 20}, {0, 0}}; // 5: past the end, goes last
    for (size_t i = 0; i < std::size(inserts); ++i) {
        TPcx p;
        p.bitmap.Reallocate(3, 2, ie24RGB);
        const auto v = uint8_t(inserts[i].colour);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) p.bitmap.Pixels_ie24RGB(x, y) = MakeRGB(v, v, v);
        p.params.SetImageIndex(inserts[i].index);
        EXPECT_EQ(InsertDcxPage(file, p.bitmap, p.params, p.progress), int(i) + 1);
        ASSERT_FALSE(p.aborting) << p.reason;
    }
    const Bytes bytes = test::ReadFileBytes(file);
    for (int page = 0; page < 5; ++page) {
        TPcx p;
        p.params.SetImageIndex(page);
        TMemoryStream s(bytes);
        DcxReader(s, p.bitmap, p.params, p.progress, false, nullptr);
        ASSERT_FALSE(p.aborting) << p.reason;
        EXPECT_EQ(p.params.ImageCount(), 4);
        // Page 4 does not exist, so the reader is expected to give the last page and report index
        // 3.
        EXPECT_EQ(p.params.ImageIndex(), std::min(page, 3)) << "clamped to the last page";
        EXPECT_EQ(p.bitmap.GetPixelRGB(0, 0).b, std::min(page, 3) * 10) << page;
    }
}

// The 8 bytes lack the DCX magic number. The insert returns 0, reports why, and the file's bytes
// must stay as they were.
TEST(Dcx, AFailedInsertionLeavesTheOldFileAlone) {
    test::TTempDir dir;
    const std::string file = dir.Path("a.dcx");
    const Bytes notDcx{1, 2, 3, 4, 5, 6, 7, 8};
    test::WriteFileBytes(file, notDcx);
    TPcx p;
    Fill(p.bitmap, 4, 4, 3);
    EXPECT_EQ(InsertDcxPage(file, p.bitmap, p.params, p.progress), 0);
    EXPECT_TRUE(p.aborting);
    EXPECT_NE(p.reason.find("not a DCX file"), std::string::npos) << p.reason;
    EXPECT_EQ(test::ReadFileBytes(file), notDcx);
}

TEST(Dcx, WritingOverALongerOldFileLeavesNoStaleBytes) {
    // An old file whose table is the full 1024 entries others write: the new one keeps its
    // pages behind that room, so it is never shorter.
    TPcx first;
    Fill(first.bitmap, 4, 4, 3);
    TMemoryStream one;
    WritePcx(one, first.bitmap, first.params, first.progress);
    // 4104 bytes: the magic number and 1025 entries. The first entry points just past them, and
    // the rest are zero, which ends the table.
    Bytes old(4 + 4 * 1025, 0);
    old[0] = 0xB1, old[1] = 0x68, old[2] = 0xDE, old[3] = 0x3A;
    Put16(old, 4, int(old.size()));
    old.insert(old.end(), one.Data().begin(), one.Data().end());
    TMemoryStream s(old);
    TPcx p;
    Fill(p.bitmap, 2, 2, 2);
    p.params.SetImageIndex(0);
    WriteDcx(s, p.bitmap, p.params, p.progress);
    ASSERT_FALSE(p.aborting) << p.reason;
    s.SetPosition(0);
    TPcx back;
    back.params.SetImageIndex(1);
    DcxReader(s, back.bitmap, back.params, back.progress, false, nullptr);
    ASSERT_FALSE(back.aborting) << back.reason;
    EXPECT_EQ(back.Pixels(), first.Pixels());
}

// The only entry, 200, lies beyond the 12-byte stream. The second file's table begins with its
// zero terminator, so it has no pages.
TEST(Dcx, PageTablesPointingPastTheEndAreRefused) {
    Bytes f{0xB1, 0x68, 0xDE, 0x3A, 200, 0, 0, 0, 0, 0, 0, 0};
    TPcx p;
    TMemoryStream s(f);
    DcxReader(s, p.bitmap, p.params, p.progress, false, nullptr);
    EXPECT_TRUE(p.aborting);
    EXPECT_NE(p.reason.find("past the end"), std::string::npos) << p.reason;
    Bytes empty{0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
    TPcx q;
    TMemoryStream e(empty);
    DcxReader(e, q.bitmap, q.params, q.progress, false, nullptr);
    EXPECT_NE(q.reason.find("no page"), std::string::npos) << q.reason;
}

// ------------------------------------------------------------------------- independent tools

bool Shell(const std::string& command) {
    // The output is discarded; the result is true only on exit status 0.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

TEST(PcxTools, FilesOfImageMagickAndNetpbmReadAsTheySeeThem) {
    // Both conversions need ImageMagick and netpbm; if either is missing, the test is skipped
    // rather than failed.
    if (!test::HaveConvert() || !Shell("command -v ppmtopcx")) GTEST_SKIP() << "tools missing";
    test::TTempDir dir;
    const std::string src = dir.Path("src.ppm");
    // A fixed seed makes plasma give the same 13x7 source on every run.
    ASSERT_TRUE(Shell("convert -seed 5 -size 13x7 plasma: -depth 8 '" + src + "'"));
    const std::string in = "'" + src + "' ";
    const struct {
        const char* name;
        std::string make;
    } cases[] = {
        {"magick 1 bit", "convert " + in + "-type bilevel {out}"},
        {"magick 16 colours", "convert " + in + "-colors 16 {out}"},
        {"magick 8 bit", "convert " + in + "-colors 200 -type palette {out}"},
        {"magick 24 bit", "convert " + in + "-type truecolor {out}"},
        {"netpbm 24 bit", "ppmtopcx -24bit " + in + "> {out}"},
        {"netpbm 8 bit", "pnmquant 100 " + in + "| ppmtopcx -8bit > {out}"},
        {"netpbm 4 planes", "pnmquant 16 " + in + "| ppmtopcx -planes 4 > {out}"},
        {"netpbm 2 bits", "pnmquant 4 " + in + "| ppmtopcx -packed > {out}"},
        {"netpbm 1 bit x 3", "pnmquant 8 " + in + "| ppmtopcx -planes 3 > {out}"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.Path("x.pcx");
        std::string make = c.make;
        // Swaps {out} for the quoted output path, so every case writes the same file in turn.
        make.replace(make.find("{out}"), 5, "'" + out + "'");
        ASSERT_TRUE(Shell(make)) << c.name;
        TPcx p;
        p.Read(test::ReadFileBytes(out));
        ASSERT_FALSE(p.aborting) << c.name << ": " << p.reason;
        // Our decoding must equal, byte for byte, the pixels test::ToolPixels gives for the same
        // file.
        EXPECT_EQ(test::BitmapPixels(p.bitmap), test::ToolPixels(out)) << c.name;
    }
}

TEST(PcxTools, WrittenFilesReadBackInImageMagickAndNetpbm) {
    if (!test::HaveConvert() || !Shell("command -v pcxtoppm")) GTEST_SKIP() << "tools missing";
    test::TTempDir dir;
    for (const int bits : {1, 4, 8, 24}) {
        for (const int compression : {0, 1}) {
            TPcx p;
            Fill(p.bitmap, 13, 5, 16);
            if (bits == 1) p.bitmap.ConvertTo(ie1g);
            // 24 bits is requested as 8 bits in each of 3 samples.
            p.params.BitsPerSample = bits == 24 ? 8 : bits;
            p.params.SamplesPerPixel = bits == 24 ? 3 : 1;
            p.params.PcxCompression = compression;
            const std::string out = dir.Path("out.pcx"), ppm = dir.Path("out.ppm");
            test::WriteFileBytes(out, p.Write());
            const std::string name =
                std::to_string(bits) + " bits, rle " + std::to_string(compression);
            ASSERT_FALSE(p.aborting) << name;
            const std::vector<uint8_t> ours = test::BitmapPixels(p.bitmap);
            // ImageMagick reads every 1-bit PCX with bit 1 black, whatever the header palette
            // says (it writes them so too); netpbm follows the palette, as we do.
            if (bits != 1) EXPECT_EQ(test::ToolPixels(out), ours) << name;
            if (compression == 0) continue; // pcxtoppm reads run-length files only
            ASSERT_TRUE(Shell("pcxtoppm '" + out + "' > '" + ppm + "'")) << name;
            EXPECT_EQ(test::ToolPixels(ppm), ours) << name;
        }
    }
}

// ImageMagick writes three pages of different sizes and kinds: a solid colour, a plasma and an
// 8-colour gradient.
TEST(PcxTools, ImageMagickDcxPagesReadByIndex) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    test::TTempDir dir;
    const std::string file = dir.Path("a.dcx");
    ASSERT_TRUE(Shell("convert -size 5x3 xc:red \\( -seed 2 -size 6x4 plasma: \\) "
                      "\\( -size 7x9 gradient:black-white -colors 8 \\) '" +
                      file + "'"));
    const Bytes bytes = test::ReadFileBytes(file);
    for (int page = 0; page < 3; ++page) {
        TPcx p;
        p.params.SetImageIndex(page);
        TMemoryStream s(bytes);
        DcxReader(s, p.bitmap, p.params, p.progress, false, nullptr);
        ASSERT_FALSE(p.aborting) << page << ": " << p.reason;
        EXPECT_EQ(p.params.ImageCount(), 3);
        // The "[page]" suffix selects the same page for the comparison pixels.
        EXPECT_EQ(test::BitmapPixels(p.bitmap),
                  test::ToolPixels(file, false, "[" + std::to_string(page) + "]"))
            << page;
    }
}

} // namespace
} // namespace vardelo
