/*
 * Tests that check TIEBitmap: row length and alignment, zeroed new stores, and where pixels live
 * (heap, temporary file or platform bitmap), including moves between these. They also cover row
 * access modes and pinning for file stores, pixel decoding and fills per format, alpha and mask
 * transfer, rectangle copies, canvas resizing and import from a platform bitmap.
 * ScopedFileThreshold forces the file store, and FillPattern with SamePixels gives contents that
 * can be compared across stores.
 */
#include "imaging/core/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/errors.h"

namespace vardelo {
namespace {

// Forces the temporary-file store for anything larger than `bytes` while in scope.
struct ScopedFileThreshold {
    // Saves the current override and installs `bytes`, and the destructor puts the old value back.
    // A test that returns early from a failed assertion therefore cannot leave a low threshold in
    // place for later tests.
    explicit ScopedFileThreshold(int64_t bytes) : old(IEFileThresholdOverride()) {
        IESetFileThresholdOverride(bytes);
    }
    ~ScopedFileThreshold() { IESetFileThresholdOverride(old); }
    int64_t old;
};

// Each byte, padding included, gets y*31 + i*7 modulo 256, so rows and columns differ. The flush
// hands the rows back to a file store.
void FillPattern(TIEBitmap& b) {
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.RowPointer(y);
        for (int i = 0; i < b.RowLength(); ++i) row[i] = uint8_t(y * 31 + i * 7);
    }
    b.FlushRows();
}

// Only pixel bytes are compared, because the row length here is computed at 8-bit alignment. Each
// row of `a` is copied out before `b` is asked for its row, since a plain row pointer from a file
// store need not stay valid once another row is requested.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    const size_t n = size_t(IERowLength(a.Width(), a.BitsPerPixel(), 8));
    std::vector<uint8_t> ra(n);
    for (int y = 0; y < a.Height(); ++y) {
        std::memcpy(ra.data(), a.RowPointer(y), n);
        if (std::memcmp(ra.data(), b.RowPointer(y), n) != 0) return false;
    }
    return true;
}

struct RowLengthCase {
    int width;
    TIEPixelFormat format;
    int align;
    int expected;
};

// Width times bits per pixel is rounded up to the alignment in bits, then counted in bytes. 33
// one-bit pixels are 33 bits, which round to 64 bits, 8 bytes; 3 RGB pixels are 9 bytes at 8-bit
// alignment, 10 at 16-bit and 12 at 32-bit; 7 CMYK pixels are 224 bits, 28 bytes.
TEST(Bitmap, RowLengthFollowsWidthDepthAndAlignment) {
    const RowLengthCase cases[] = {
        {1, ie1g, 32, 4}, {33, ie1g, 32, 8},   {3, ie24RGB, 32, 12}, {4, ie24RGB, 32, 12},
        {5, ie8g, 32, 8}, {1, ieRGB48, 32, 8}, {3, ie24RGB, 8, 9},   {3, ie24RGB, 16, 10},
        {9, ie1g, 8, 2},  {7, ieCMYK, 32, 28}, {2, ie16gray, 32, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IERowLength(c.width, kBitsPerPixel[c.format], c.align), c.expected)
            << c.width << " px, format " << int(c.format) << ", align " << c.align;
    }
    // The constructor's default alignment is 32 bits, matching the first table entries.
    TIEBitmap b(33, 2, ie1g);
    EXPECT_EQ(b.RowLength(), 8);
    EXPECT_EQ(b.BitsPerPixel(), 1);
    EXPECT_EQ(b.ChannelCount(), 1);
}

// Rows are stored bottom-up: the last row starts the buffer on a 32-byte boundary, and row 0 lies
// three row lengths (3 × 12 = 36 bytes) above it.
TEST(Bitmap, HeapRowsAreBottomUpOnAnAlignedBase) {
    TIEBitmap b(3, 4, ie24RGB);
    ASSERT_EQ(b.Location(), ieHeapMemory);
    uint8_t* last = b.RowPointer(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(last) % 32, 0u);
    EXPECT_EQ(b.RowPointer(0), last + 3 * b.RowLength());
    EXPECT_EQ(b.RowPointer(2), last + b.RowLength());
}

// Every byte of a new store is zero, row padding included, even where the memory last held
// another image: readers and writers that skip the padding must not carry old bytes into files.
TEST(Bitmap, NewStoresAreZeroPaddingIncluded) {
    const struct {
        int width, height;
        TIEPixelFormat format;
        int64_t fileThreshold; // the store moves to a temporary file above this
    } cases[] = {
        {3, 4, ie24RGB, INT64_MAX},      // 9 bytes of pixels in 12-byte rows
        {10, 3, ie1g, INT64_MAX},        // 2 bytes of pixels in 4-byte rows
        {333, 1100, ie24RGB, INT64_MAX}, // over 1 MiB
        {5, 5, ie24RGB, 16},             // in a temporary file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const ScopedFileThreshold threshold(c.fileThreshold);
        // Two rounds, so the second store can land on memory the first one filled with 0xFF.
        for (int round = 0; round < 2; ++round) {
            TIEBitmap b(c.width, c.height, c.format);
            for (int y = 0; y < b.Height(); ++y) {
                const uint8_t* row = b.RowPointer(y);
                const int64_t nonZero =
                    std::count_if(row, row + b.RowLength(), [](uint8_t v) { return v != 0; });
                ASSERT_EQ(nonZero, 0) << "row " << y << ", round " << round;
            }
            // The next round's store may reuse this memory.
            for (int y = 0; y < b.Height(); ++y)
                std::memset(b.RowPointer(y), 0xFF, size_t(b.RowLength()));
            // Flushing makes a file store write the 0xFF bytes to the file as well.
            b.FlushRows();
        }
    }
}

// A zero dimension or an undefined format gives an empty image with row length 0, not an error.
TEST(Bitmap, ZeroSizeReallocationLeavesAnEmptyImage) {
    TIEBitmap b;
    b.Reallocate(0, 10, ie24RGB);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.RowLength(), 0);
    b.Reallocate(5, 5, ieUndefined);
    EXPECT_TRUE(b.IsEmpty());
}

// Reallocating to the same size and format keeps the pixels. After AssignFrom, the next such call
// allocates anew, and the test checks only that later writes are read back.
TEST(Bitmap, SameReallocationKeepsPixelsUnlessAssignedInBetween) {
    TIEBitmap b(4, 4, ie8g);
    b.FillAll(77);
    b.Reallocate(4, 4, ie8g);
    EXPECT_EQ(b.RowPointer(2)[1], 77);
    TIEBitmap other(4, 4, ie8g);
    other.FillAll(5);
    b.AssignFrom(other);
    b.FillAll(99);
    b.Reallocate(4, 4, ie8g); // after an assignment the next reallocation really reallocates
    b.FillAll(1);
    EXPECT_EQ(b.RowPointer(0)[0], 1);
}

TEST(Bitmap, LocationSwitchesAtTheFileThreshold) {
    // 10x10 ie8g rows are 12 bytes: 120 bytes in all.
    struct Case {
        int64_t threshold;
        TIEBitmapLocation start, expected;
    };
    const Case cases[] = {
        {121, ieTempFile, ieHeapMemory},   // below the threshold: heap
        {120, ieTempFile, ieTempFile},     // equal: keeps its location
        {120, ieHeapMemory, ieHeapMemory}, // equal: keeps its location
        {119, ieHeapMemory, ieTempFile},   // above: file
        {119, ieTempFile, ieTempFile},
    };
    // A store moves to a file when its 120 bytes exceed the threshold, to the heap when they are
    // below it, and keeps its requested location when they are equal. So threshold 119 gives a
    // file even from the heap, and 121 gives the heap even when a file was requested.
    for (const auto& c : cases) {
        ScopedFileThreshold t(c.threshold);
        TIEBitmap b;
        b.SetLocation(c.start);
        b.Reallocate(10, 10, ie8g);
        EXPECT_EQ(b.Location(), c.expected) << "threshold " << c.threshold;
    }
}

TEST(Bitmap, TemporaryFileRowsRoundTripAndHonourAccessModes) {
    // Threshold 0 puts every non-empty store in a temporary file.
    ScopedFileThreshold t(0);
    TIEBitmap b(16, 8, ie24RGB);
    ASSERT_EQ(b.Location(), ieTempFile);
    FillPattern(b);
    EXPECT_EQ(b.RowPointer(5)[7], uint8_t(5 * 31 + 7 * 7));

    // Read-only: changes to a mapped row are not written back.
    b.SetAccessMode(iebaRead);
    // In read-only mode the write to row 2 is dropped once row 3 is requested, so reading row 2
    // again gives the pattern value 2*31 at column 0.
    b.RowPointer(2)[0] = 0xEE;
    b.RowPointer(3);
    b.SetAccessMode(iebaRead | iebaWrite);
    EXPECT_EQ(b.RowPointer(2)[0], uint8_t(2 * 31));

    // Write-only: rows are not read, but what is stored goes back to the file.
    b.SetAccessMode(iebaWrite);
    // In write-only mode the row is not read from the file, so it is filled completely before
    // FlushRows stores it.
    uint8_t* row = b.RowPointer(4);
    std::memset(row, 0x11, size_t(b.RowLength()));
    b.FlushRows();
    b.SetAccessMode(iebaRead | iebaWrite);
    EXPECT_EQ(b.RowPointer(4)[10], 0x11);
}

TEST(Bitmap, PinnedRowsStayValidWhileOtherRowsAreHandedOut) {
    ScopedFileThreshold t(0);
    TIEBitmap b(8, 6, ie8g);
    ASSERT_EQ(b.Location(), ieTempFile);
    // Pinned rows keep their addresses while plain rows are swapped in and out. After UnpinRow and
    // FlushRows, the file holds the writes to both pinned rows and to plain row 0.
    uint8_t* p1 = b.PinnedRowPointer(1);
    uint8_t* p4 = b.PinnedRowPointer(4);
    std::memset(p1, 1, 8);
    std::memset(p4, 4, 8);
    for (int y = 0; y < 6; ++y) b.RowPointer(y); // plain rows come and go
    std::memset(b.RowPointer(0), 9, 8);
    EXPECT_EQ(p1[3], 1);
    EXPECT_EQ(p4[3], 4);
    b.UnpinRow(1);
    b.FlushRows();
    EXPECT_EQ(b.RowPointer(1)[7], 1);
    EXPECT_EQ(b.RowPointer(4)[7], 4);
    EXPECT_EQ(b.RowPointer(0)[7], 9);
}

TEST(Bitmap, CopiesAcrossLocationsKeepEveryByte) {
    const TIEBitmapLocation locations[] = {ieHeapMemory, ieTempFile, ieTBitmap};
    for (TIEBitmapLocation from : locations) {
        for (TIEBitmapLocation to : locations) {
            ScopedFileThreshold t(from == ieTempFile || to == ieTempFile ? 0 : -1);
            TIEBitmap src;
            src.SetLocation(from);
            src.Reallocate(13, 7, ie24RGB);
            FillPattern(src);
            TIEBitmap dst;
            dst.SetLocation(to);
            dst.AssignFrom(src);
            EXPECT_TRUE(SamePixels(src, dst)) << int(from) << " -> " << int(to);
            // The destination store is moved once more, to the platform bitmap or, when that was
            // the source's location, to the heap, and the pixels must still match.
            dst.SetStorageLocation(from == ieTBitmap ? ieHeapMemory : ieTBitmap);
            EXPECT_TRUE(SamePixels(src, dst))
                << "after moving store " << int(from) << " -> " << int(to);
        }
    }
}

// A platform-bitmap store refuses float, CMYK, 48-bit and Lab formats with these exact texts. It
// stores 16-bit gray as 8-bit gray, so 5 pixels take 8 bytes at 32-bit alignment.
TEST(Bitmap, PlatformBitmapHoldsOnlyItsFormatsWithExactTexts) {
    const std::pair<TIEPixelFormat, const char*> refused[] = {
        {ie32f, "ie32f pixel format not allowed when Location=ieTBitmap"},
        {ieCMYK, "ieCMYK pixel format not allowed when Location=ieTBitmap"},
        {ieRGB48, "ieRGB48 pixel format not allowed when Location=ieTBitmap"},
        {ieCIELab, "ieCIELab pixel format not allowed when Location=ieTBitmap"},
    };
    for (const auto& [format, text] : refused) {
        TIEBitmap b;
        b.SetLocation(ieTBitmap);
        try {
            b.Reallocate(4, 4, format);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const EIEException& e) {
            EXPECT_STREQ(e.what(), text);
        }
    }
    TIEBitmap g;
    g.SetLocation(ieTBitmap);
    g.Reallocate(5, 3, ie16gray);
    EXPECT_EQ(g.PixelFormat(), ie8g);
    EXPECT_EQ(g.RowLength(), 8);
}

// An empty source leaves a platform-bitmap target as it was: size 3 and white pixels.
TEST(Bitmap, AssigningAnEmptySourceLeavesAPlatformTargetUnchanged) {
    TIEBitmap target;
    target.SetLocation(ieTBitmap);
    target.Reallocate(3, 3, ie24RGB);
    target.FillAll(clWhite);
    TIEBitmap empty;
    target.AssignFrom(empty);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.GetPixelRGB(1, 1), MakeRGB(255, 255, 255));
}

// Size and format are read back from the platform bitmap, so resizing it from outside changes
// Width, Height and the size of the alpha channel created earlier. An 8-bit platform bitmap whose
// colour table is not the gray ramp counts as a palette image.
TEST(Bitmap, PlatformBitmapChangedOutsideIsReadBack) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    b.Reallocate(4, 4, ie24RGB);
    b.AlphaBitmap();
    TPlatformBitmap* p = b.VclBitmap();
    p->SetSize(10, 2);
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.AlphaBitmap()->Width(), 10);
    p->SetBitsPerPixel(8); // a colour table that is not the gray ramp: a palette image
    p->ColorTable()[1] = MakeRGB(200, 0, 0);
    EXPECT_EQ(b.PixelFormat(), ie8p);
    EXPECT_EQ(b.GetPaletteColor(1), MakeRGB(200, 0, 0));
}

TEST(Bitmap, GetPixelRGBDecodesEveryFormat) {
    TIEBitmap cmyk(1, 1, ieCMYK);
    // Each of the first three bytes is multiplied by the fourth and divided by 255: 255 × 128 /
    // 255 = 128 for red, 0 for green and blue.
    std::memcpy(cmyk.RowPointer(0), "\xff\x00\x00\x80", 4);
    EXPECT_EQ(cmyk.GetPixelRGB(0, 0), MakeRGB(128, 0, 0));

    TIEBitmap rgb48(1, 1, ieRGB48);
    rgb48.SetPixel48(0, 0, 0x1234, 0xABCD, 0xFF00);
    // Each 16-bit sample keeps only its high byte: 0x1234 gives 0x12.
    EXPECT_EQ(rgb48.GetPixelRGB(0, 0), MakeRGB(0x12, 0xAB, 0xFF));

    TIEBitmap g16(1, 1, ie16gray);
    g16.SetPixel16(0, 0, 0x80FF);
    // 0x80FF gives 0x80, so the low byte never rounds the result up.
    EXPECT_EQ(g16.GetPixelRGB(0, 0), MakeRGB(0x80, 0x80, 0x80));

    // Float samples outside 0..1, however far, clamp; NaN reads as black.
    const struct {
        float sample;
        uint8_t gray;
    } floats[] = {{0.5f, 127}, {2.0f, 255}, {1e30f, 255}, {-1e30f, 0}, {std::nanf(""), 0}};
    for (const auto& c : floats) {
        TIEBitmap f(1, 1, ie32f);
        f.SetPixel32f(0, 0, c.sample);
        EXPECT_EQ(f.GetPixelRGB(0, 0), MakeRGB(c.gray, c.gray, c.gray)) << c.sample;
    }

    TIEBitmap bw(9, 1, ie1g);
    bw.FillAll(0);
    // Pixel 8 of a 1-bit row lies in the second byte, and a set bit reads as white.
    bw.SetPixel_ie1g(8, 0, true);
    EXPECT_EQ(bw.GetPixelRGB(8, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(bw.GetPixelRGB(7, 0), MakeRGB(0, 0, 0));

    TIEBitmap pal(1, 1, ie8p);
    pal.SetPaletteColor(3, MakeRGB(1, 2, 3));
    pal.RowPointer(0)[0] = 3;
    EXPECT_EQ(pal.GetPixelRGB(0, 0), MakeRGB(1, 2, 3));
    // An 8-bit palette image has 256 entries; an RGB image has none.
    EXPECT_EQ(pal.PaletteLength(), 256);
    EXPECT_EQ(TIEBitmap(1, 1, ie24RGB).PaletteLength(), 0);
}

TEST(Bitmap, FillsSetValuesPerFormatAndTheOpaqueHint) {
    TIEBitmap rgb(5, 3, ie24RGB);
    // FillAll takes a desktop colour value whose low byte is red, so 0x0000FF fills red.
    rgb.FillAll(double(0x0000FF)); // red as a desktop colour
    EXPECT_EQ(rgb.GetPixelRGB(4, 2), MakeRGB(255, 0, 0));
    // Full is true only after a fill with the maximum value (white, or 255), and a single smaller
    // pixel write clears it.
    EXPECT_FALSE(rgb.Full());
    rgb.FillAll(double(clWhite));
    EXPECT_TRUE(rgb.Full());

    TIEBitmap g(6, 6, ie8g);
    g.FillAll(255);
    EXPECT_TRUE(g.Full());
    g.SetPixelByte(2, 2, 10);
    EXPECT_FALSE(g.Full());
    // Both corners are inclusive and clipped to the image: (-3,-3) to (1,1) covers (0,0) to (1,1),
    // and 7.9 is stored as 7.
    g.FillArea(-3, -3, 1, 1, 7.9); // clipped, truncated
    EXPECT_EQ(g.RowPointer(0)[0], 7);
    EXPECT_EQ(g.RowPointer(1)[1], 7);
    EXPECT_EQ(g.RowPointer(2)[2], 10);
    EXPECT_EQ(g.RowPointer(5)[5], 255);

    TIEBitmap w(12, 2, ieRGB48);
    w.FillAll(double(clWhite));
    uint16_t r, gg, b;
    w.GetPixel48(11, 1, r, gg, b);
    EXPECT_EQ(r, 65535);

    TIEBitmap bw(10, 2, ie1g);
    bw.FillAll(0);
    // Columns 2 to 3 and rows 0 to 1 are set, both ends included, and column 4 stays clear.
    bw.FillArea(2, 0, 3, 1, 1);
    EXPECT_TRUE(bw.Pixels_ie1g(2, 1));
    EXPECT_TRUE(bw.Pixels_ie1g(3, 0));
    EXPECT_FALSE(bw.Pixels_ie1g(4, 0));
}

// A new alpha channel starts full (opaque). Black at alpha 128 over white gives 127, not 128, and
// alpha 0 shows only the background.
TEST(Bitmap, DropAlphaBlendsWithAFlooringShift) {
    TIEBitmap b(2, 1, ie24RGB);
    b.FillAll(clBlack);
    TIEBitmap* a = b.AlphaBitmap();
    EXPECT_TRUE(a->Full());
    a->SetPixelByte(0, 0, 128);
    a->SetPixelByte(1, 0, 0);
    b.DropAlpha(true, clWhite);
    EXPECT_FALSE(b.HasAlpha());
    EXPECT_EQ(b.GetPixelRGB(0, 0), MakeRGB(127, 127, 127));
    EXPECT_EQ(b.GetPixelRGB(1, 0), MakeRGB(255, 255, 255));
}

// AssignFrom copies the source's alpha, or removes the target's when the source has none.
// CopyImageFrom takes pixels and format but keeps the target's own alpha, and SetWidthKeep and
// SetHeightKeep resize the alpha along with the image.
TEST(Bitmap, AlphaFollowsAssignmentsAndResizes) {
    TIEBitmap src(4, 4, ie24RGB);
    src.AlphaBitmap()->FillAll(60);
    TIEBitmap dst;
    dst.AssignFrom(src);
    ASSERT_TRUE(dst.HasAlpha());
    EXPECT_EQ(dst.AlphaBitmap()->RowPointer(3)[3], 60);
    src.DropAlpha();
    dst.AssignFrom(src);
    EXPECT_FALSE(dst.HasAlpha());

    TIEBitmap keep(4, 4, ie8g);
    keep.AlphaBitmap()->FillAll(9);
    keep.CopyImageFrom(src); // leaves its own alpha alone
    ASSERT_TRUE(keep.HasAlpha());
    EXPECT_EQ(keep.PixelFormat(), ie24RGB);
    EXPECT_EQ(keep.AlphaBitmap()->RowPointer(0)[0], 9);

    keep.SetWidthKeep(7);
    EXPECT_EQ(keep.AlphaBitmap()->Width(), 7);
    keep.SetHeightKeep(2);
    EXPECT_EQ(keep.AlphaBitmap()->Height(), 2);
}

TEST(Bitmap, MaskAndAlphaTransferBothWays) {
    TIEMask mask;
    mask.Allocate(10, 3, 8);
    mask.ScanLine(1)[4] = 200;
    // With a null mask and an empty bitmap the call must simply return.
    MaskToAlpha(*std::make_unique<TIEBitmap>(), nullptr); // no mask: must not crash on empty
    TIEBitmap img(10, 3, ie24RGB);
    MaskToAlpha(*img.AlphaBitmap(), &mask);
    EXPECT_EQ(img.AlphaBitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(img.AlphaBitmap()->RowPointer(1)[4], 200);

    TIEMask back;
    // The 8-bit mask gets a bounding box around the only non-zero value at (4,1), and full is
    // false because not every value is set.
    AlphaToMask(img, back);
    EXPECT_EQ(back.bitsPerPixel, 8);
    EXPECT_EQ(back.ScanLine(1)[4], 200);
    EXPECT_EQ(back.x1, 4);
    EXPECT_EQ(back.x2, 4);
    EXPECT_EQ(back.y1, 1);
    EXPECT_FALSE(back.full);

    // In a 1-bit mask 0x80 is the leftmost pixel, and applying it turns the alpha into 1-bit
    // format with pixel 0 set.
    TIEMask bits;
    bits.Allocate(9, 1, 1);
    bits.ScanLine(0)[0] = 0x80;
    bits.full = false;
    MaskToAlpha(*img.AlphaBitmap(), &bits);
    EXPECT_EQ(img.AlphaBitmap()->PixelFormat(), ie1g);
    EXPECT_TRUE(img.AlphaBitmap()->Pixels_ie1g(0, 0));
}

TEST(Bitmap, CopyRectClipsAndExpandsBits) {
    TIEBitmap bw(10, 2, ie1g);
    bw.FillAll(0);
    bw.SetPixel_ie1g(1, 0, true);
    TIEBitmap rgb(4, 4, ie24RGB);
    rgb.FillAll(double(0x00FF00));
    // The 10×10 request is clipped to the 2×1 area left at (2,3), so source pixel 1 lands at (3,3)
    // and column 1 keeps its green.
    bw.CopyRectTo(rgb, 0, 0, 2, 3, 10, 10); // clipped to 2x1
    EXPECT_EQ(rgb.GetPixelRGB(2, 3), MakeRGB(0, 0, 0));
    EXPECT_EQ(rgb.GetPixelRGB(3, 3), MakeRGB(255, 255, 255));
    EXPECT_EQ(rgb.GetPixelRGB(1, 3), MakeRGB(0, 255, 0));

    TIEBitmap bw2(16, 1, ie1g);
    bw2.FillAll(0);
    // The target is at x 7, so the copied bits straddle a byte boundary and source pixel 1 lands
    // at 8.
    bw.CopyRectTo(bw2, 0, 0, 7, 0, 3, 1);
    EXPECT_TRUE(bw2.Pixels_ie1g(8, 0));
    EXPECT_FALSE(bw2.Pixels_ie1g(7, 0));
}

TEST(Bitmap, ResizeCanvasPlacesTheImageAndFillsTheRest) {
    TIEBitmap b(2, 2, ie8g);
    b.FillAll(100);
    b.AlphaBitmap()->FillAll(50);
    // (5 − 2) / 2 rounds down to offset 1, and bottom placement puts the image in rows 2 to 3. The
    // new area gets value 7 and alpha 0, while the old alpha moves with its pixels.
    b.ResizeCanvas(5, 4, 7, 0, 1, 2); // centred horizontally (offset 1), at the bottom
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.RowPointer(2)[1], 100);
    EXPECT_EQ(b.RowPointer(3)[2], 100);
    EXPECT_EQ(b.RowPointer(1)[1], 7);
    EXPECT_EQ(b.RowPointer(3)[0], 7);
    EXPECT_EQ(b.AlphaBitmap()->RowPointer(3)[2], 50);
    EXPECT_EQ(b.AlphaBitmap()->RowPointer(0)[0], 0);
}

TEST(Bitmap, MoveImageToHandsOverTheWholeStore) {
    TIEBitmap a(3, 3, ie8p);
    a.SetPaletteColor(5, MakeRGB(5, 5, 5));
    a.AlphaBitmap();
    TIEBitmap b;
    // Pixels, palette and alpha move to `b`, leaving `a` empty and without alpha.
    a.MoveImageTo(b);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_FALSE(a.HasAlpha());
    EXPECT_EQ(b.PixelFormat(), ie8p);
    EXPECT_EQ(b.GetPaletteColor(5), MakeRGB(5, 5, 5));
    EXPECT_TRUE(b.HasAlpha());
}

TEST(Bitmap, RowAlignmentChangeKeepsPixels) {
    TIEBitmap b(3, 2, ie24RGB);
    b.FillAll(double(0x123456));
    // The rows are repacked: 3 RGB pixels take 9 bytes at 8-bit alignment instead of 12, and the
    // pixels keep their values.
    b.SetRowAlignment(8);
    EXPECT_EQ(b.RowLength(), 9);
    EXPECT_EQ(b.GetPixelRGB(2, 1), TColor2TRGB(0x123456));
}

TEST(Bitmap, PlatformCopyExpandsSixteenBitFieldsWithoutReplication) {
    TPlatformBitmap p;
    p.SetBitsPerPixel(16);
    p.SetSize(1, 1);
    const uint16_t v = (31 << 11) | (63 << 5) | 1; // 5-6-5
    std::memcpy(p.ScanLine(0), &v, 2);
    TIEBitmap b;
    b.SetLocation(ieHeapMemory);
    b.CopyFromVclBitmap(p);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    // The 5-6-5 fields are widened by shifting alone, with no high bits copied into the low ones:
    // 31<<3 = 248, 63<<2 = 252, 1<<3 = 8.
    EXPECT_EQ(b.GetPixelRGB(0, 0), MakeRGB(248, 252, 8));
}

// A 32-bit platform bitmap gets alpha only when some fourth byte is non-zero. Byte 7 is pixel 1's
// fourth byte, so pixel 1 gets alpha 99 and pixel 0 stays 0.
TEST(Bitmap, PlatformCopyOf32BitsTakesAlphaOnlyWhenAnyIsSet) {
    TPlatformBitmap p;
    p.SetBitsPerPixel(32);
    p.SetSize(2, 1);
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    b.CopyFromVclBitmap(p);
    EXPECT_FALSE(b.HasAlpha());
    p.ScanLine(0)[7] = 99;
    b.CopyFromVclBitmap(p);
    ASSERT_TRUE(b.HasAlpha());
    EXPECT_EQ(b.AlphaBitmap()->RowPointer(0)[1], 99);
    EXPECT_EQ(b.AlphaBitmap()->RowPointer(0)[0], 0);
}

} // namespace
} // namespace vardelo
