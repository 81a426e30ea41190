/*
 * Checks the format registry against the kBuiltIns table and against what loads and saves actually
 * do. The first test walks FormatEntries in step with kBuiltIns, and the second turns each missing
 * read or write ability into a real TImageIO load or save that must abort with "not supported".
 * Later tests cover extension lookup, reading extension lists by index, registering and
 * unregistering an external entry through TScopedFormat, and lookups on other threads while
 * entries come and go. Each registration is removed before its test ends, so the entry count goes
 * back to the built-in size for the tests that follow.
 */
#include "imaging/core/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "imaging/core/bitmap.h"
#include "imaging/core/file_name.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/io/io_test_support.h"

namespace vardelo {
namespace {

using testing::ExternalEntry;
using testing::TScopedFormat;

// One expected registry entry. Its reads and writes flags must also agree with IEHasFileLoader and
// IEHasSaver for the same format.
struct BuiltInCase {
    TIEFileFormat format;
    const char* description;
    const char* extensions;
    bool reads, writes;
};

// In registry order; reads and writes: what this build can do.
const BuiltInCase kBuiltIns[] = {
    {iffTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true},
    {iffGIF, "CompuServe Bitmap", "GIF", true, true},
    {iffJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true},
    {iffPCX, "PaintBrush", "PCX", true, true},
    {iffBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true},
    {iffICO, "Windows Icon", "ICO", true, true},
    {iffCUR, "Windows Cursor", "CUR", true, false},
    {iffPNG, "Portable Network Graphics", "PNG", true, true},
    {iffWMF, "Windows Metafile", "WMF", true, false},
    {iffEMF, "Enhanced Windows Metafile", "EMF", true, false},
    {iffTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true},
    {iffPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true},
    {iffWBMP, "Wireless Bitmap", "WBMP", false, false},
    {iffJP2, "JPEG2000", "JP2", true, true},
    {iffJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
    {iffPS, "PostScript Level 2", "PS;EPS", false, false},
    {iffPDF, "Adobe PDF", "PDF", false, false},
    {iffDCX, "Multipage PCX", "DCX", true, true},
    {iffRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", false, false},
    {iffPSD, "Photoshop PSD", "PSD", true, true},
    {iffIEV, "Vectorial objects", "IEV", false, false},
    {iffLYR, "Layers", "LYR", false, false},
    {iffALL, "Layers and objects", "ALL", false, false},
    {iffWEBP, "WebP", "WEBP", true, true},
    {iffJXL, "JPEG XL", "JXL", true, true},
    {iffHEIF, "HEIF (HEIC)", "HEIC;HEIF;HIF", true, true},
    {iffAVIF, "AVIF", "AVIF", true, true},
};

// Entry i of FormatEntries is compared with row i of kBuiltIns, so a new built-in format needs a
// row at the same position in the table.
TEST(Registry, BuiltInEntriesInOrderWithTheirTextsAndSlots) {
    const auto entries = FormatEntries();
    // ASSERT rather than EXPECT, so the indexed loop below never reads past the end of kBuiltIns.
    ASSERT_EQ(entries.size(), std::size(kBuiltIns));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const auto& c = kBuiltIns[i];
        SCOPED_TRACE(c.description);
        EXPECT_EQ(e.FileType, c.format);
        EXPECT_EQ(e.Description, c.description);
        EXPECT_EQ(e.Extensions, c.extensions);
        EXPECT_TRUE(e.BuiltIn);
        EXPECT_EQ(e.CanRead(), c.reads);
        EXPECT_EQ(e.CanWrite(), c.writes);
        // The registry's flags and the codec queries must agree, so an entry cannot claim a loader
        // or saver that is absent.
        EXPECT_EQ(IEHasFileLoader(c.format), c.reads);
        EXPECT_EQ(IEHasSaver(c.format), c.writes);
    }
    // These format values have no registry entry, so the lookup gives nothing.
    EXPECT_FALSE(FindFormatByType(iffAVI));
    EXPECT_FALSE(FindFormatByType(iffRawPixels));
}

// What the registry says is what a load or save does: a format it cannot read or write fails
// with "not supported", and nothing is written.
TEST(Registry, FormatsWithoutACodecSayNotSupported) {
    // Each path uses the format's first extension, lowercased, for example "x.tif" for TIFF.
    testing::TTempDir dir;
    for (const auto& c : kBuiltIns) {
        const std::string ext = IELowerCase(FormatExtension(c.format, 0));
        SCOPED_TRACE(ext);
        const std::string path = dir / ("x." + ext);
        if (!c.reads) {
            // Three arbitrary bytes are enough, because the expected reason is "not supported" and
            // not a decoding error.
            testing::WriteBytes(path, {1, 2, 3});
            TImageIO io;
            io.LoadFile(path);
            EXPECT_TRUE(io.Aborting());
            EXPECT_NE(io.AbortReason().find("not supported"), std::string::npos)
                << io.AbortReason();
            // Removed so that the save branch can check that nothing is written at the same path.
            std::remove(path.c_str());
        }
        if (!c.writes) {
            TIEBitmap bitmap(2, 2, ie24RGB);
            TImageIO io(&bitmap);
            io.SaveFile(path);
            EXPECT_TRUE(io.Aborting());
            EXPECT_NE(io.AbortReason().find("not supported"), std::string::npos)
                << io.AbortReason();
            // A refused save must not leave even an empty file behind.
            EXPECT_FALSE(testing::Exists(path));
        }
    }
}

// One leading dot is stripped and case is ignored, so ".Tiff" and "xif" both find TIFF. "..jpg"
// keeps a dot and matches nothing, and "" and "." find nothing either.
TEST(Registry, ExtensionLookupIgnoresCaseAndOneLeadingDot) {
    const struct {
        const char* extension;
        TIEFileFormat expected;
    } cases[] = {
        {".jpg", iffJPEG}, {"JPG", iffJPEG},  {".Tiff", iffTIFF},    {"xif", iffTIFF},
        {".pix", iffTGA},  {".EPS", iffPS},   {".nef", iffRAW},      {".bak", iffUnknown},
        {"", iffUnknown},  {".", iffUnknown}, {"..jpg", iffUnknown}, {".avi", iffUnknown},
    };
    for (const auto& c : cases) {
        const auto e = FindFormatByExtension(c.extension);
        // No entry counts as iffUnknown, so a single expectation covers both hits and misses.
        EXPECT_EQ(e ? e->FileType : iffUnknown, c.expected) << c.extension;
    }
}

// TIFF's list "TIF;TIFF;FAX;G3N;G3F;XIF" splits on ';' into 6 names, so index 5 is "XIF". Index 6
// or -1 is out of range and gives "", and a format with no entry has a count of 0.
TEST(Registry, ExtensionListIsReadByIndex) {
    EXPECT_EQ(FormatExtensionCount(iffTIFF), 6);
    EXPECT_EQ(FormatExtension(iffTIFF, 0), "TIF");
    EXPECT_EQ(FormatExtension(iffTIFF, 5), "XIF");
    EXPECT_EQ(FormatExtension(iffTIFF, 6), "");
    EXPECT_EQ(FormatExtension(iffTIFF, -1), "");
    EXPECT_EQ(FormatExtensionCount(iffAVI), 0);
    EXPECT_EQ(FormatExtension(iffAVI, 0), "");
}

TEST(Registry, RegisterAppendsACutCopyAndUnregisterRemovesTheFirst) {
    // The entry's "JPG" overlaps a built-in extension, and the 100-character description is longer
    // than the registry keeps.
    TFormatEntry e = ExternalEntry("XYZ;JPG");
    e.Description = std::string(100, 'd');
    {
        // TScopedFormat registers the entry here and unregisters it when this block ends, as the
        // checks after the block show.
        TScopedFormat scoped(e);
        const auto entries = FormatEntries();
        ASSERT_EQ(entries.size(), std::size(kBuiltIns) + 1);
        EXPECT_EQ(entries.back().FileType, testing::kExternalFormat);
        EXPECT_FALSE(entries.back().BuiltIn);
        // The registry stores a copy cut to kFormatTextLimit characters.
        EXPECT_EQ(entries.back().Description.size(), kFormatTextLimit);
        EXPECT_EQ(FindFormatByExtension("xyz")->FileType, testing::kExternalFormat);
        // The earlier entry keeps an extension both list.
        EXPECT_EQ(FindFormatByExtension("jpg")->FileType, iffJPEG);
    }
    // Once the scope ends, the external type is gone and only the built-ins remain.
    EXPECT_FALSE(FindFormatByType(testing::kExternalFormat));
    EXPECT_EQ(FormatEntries().size(), std::size(kBuiltIns));
    UnregisterFormat(testing::kExternalFormat); // nothing left: no effect
    EXPECT_EQ(FormatEntries().size(), std::size(kBuiltIns));
}

// Three threads look up ".png" in a loop while this thread registers and unregisters 200 times.
// Any missing or wrong result counts in wrong, which must stay 0.
TEST(Registry, LookupsStaySafeWhileFormatsAreRegistered) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const auto e = FindFormatByExtension(".png");
                if (!e || e->FileType != iffPNG) ++wrong;
                // The result is discarded; the call exercises copying the entry list while it
                // changes.
                FormatEntries();
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        RegisterFormat(ExternalEntry("Q1"));
        UnregisterFormat(testing::kExternalFormat);
    }
    // stop is atomic, so each reader sees it, leaves its loop, and can be joined.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace vardelo
