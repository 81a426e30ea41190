/*
 * Tests TImageProc's resample, undo and canvas-resize operations on a TIEBitmap it wraps, and
 * watches the progress, finish, undo-save and image-changed callbacks through EventLog. Each test
 * builds a bitmap and wraps it in TImageProc. It attaches an EventLog before the operation so
 * every callback is counted, then checks the image's size, pixels and alpha, the undo stack and
 * the recorded events. The expected values pin down details such as the exact progress sequence,
 * the undo caption text and the one-snapshot default undo limit.
 */
#include "imaging/proc/image_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/errors.h"

namespace vardelo {
namespace {

// Records the events of a processing object.
struct EventLog {
    // Installs a lambda into each of the four callbacks, and each lambda captures this, so the log
    // must outlive every call that could fire them; here both live in one test scope.
    explicit EventLog(TImageProc& proc) {
        proc.OnProgress = [this](void*, int percent) { progress.push_back(percent); };
        proc.OnFinishWork = [this](void*) { ++finished; };
        proc.OnSaveUndo = [this](void*) { ++undoSaved; };
        proc.OnImageChanged = [this] { ++changed; };
    }
    // Percent values in the order OnProgress reported them, duplicates kept.
    std::vector<int> progress;
    int finished = 0, undoSaved = 0, changed = 0;
};

// Gives each pixel a colour computed from its position, (x, y, x^y) cut to 8 bits, so later checks
// can recompute what any pixel held; for example (3, 2) holds (3, 2, 1).
void FillGradient(TIEBitmap& b) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            b.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y));
}

// Both sides negative means both automatic, and the test expects a complete no-op: no size change,
// no snapshot, no progress or finish events, no repaint.
TEST(ImageProc, BothSidesAutomaticLeaveTheImageAloneWithoutEvents) {
    TIEBitmap image(1600, 1200, ie24RGB);
    TImageProc proc(image);
    EventLog log(proc);
    proc.Resample(-1, -1);
    proc.Resample(-5, -100);
    EXPECT_EQ(image.Width(), 1600);
    EXPECT_EQ(image.Height(), 1200);
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_TRUE(log.progress.empty());
    EXPECT_EQ(log.finished, 0);
    EXPECT_EQ(log.changed, 0);
}

// Without a filter a resample to the image's own size takes every pixel where it stands,
// whether the image is left alone (plain colour) or goes through the stretch (alpha, gray).
TEST(ImageProc, NearestResampleAtTheOwnSizeKeepsEveryByte) {
    struct Case {
        TIEPixelFormat format;
        bool alpha;
    };
    for (const Case c : {Case{ie24RGB, false}, Case{ie24RGB, true}, Case{ie8g, false}}) {
        TIEBitmap image(37, 23, c.format);
        // Writes raw bytes so every byte, not only every pixel, carries a position-based value;
        // gray images have one byte per pixel, RGB three.
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width() * (c.format == ie24RGB ? 3 : 1); ++x)
                image.RowPointer(y)[x] = uint8_t(x * 7 + y * 13);
        // The test relies on AlphaBitmap() giving the image an alpha channel, since HasAlpha is
        // expected only in this case; the zero at (5, 5) makes one pixel fully transparent.
        if (c.alpha) image.AlphaBitmap()->Pixels_ie8(5, 5) = 0;
        // Row bytes saved before any resample, to compare with after each of the three calls.
        std::vector<std::vector<uint8_t>> before;
        for (int y = 0; y < image.Height(); ++y)
            before.emplace_back(image.RowPointer(y),
                                image.RowPointer(y) +
                                    image.Width() * (c.format == ie24RGB ? 3 : 1));
        TImageProc proc(image);
        EventLog log(proc);
        // 0,0 keeps both sides, 37,23 names them, and 37,-1 derives the height as 23 * 37 / 37 =
        // 23, so each call resolves to the image's own size.
        for (const auto [w, h] : {std::pair{0, 0}, std::pair{37, 23}, std::pair{37, -1}}) {
            proc.Resample(w, h, rfNone);
            ASSERT_EQ(image.Width(), 37);
            ASSERT_EQ(image.Height(), 23);
            EXPECT_EQ(image.PixelFormat(), c.format);
            EXPECT_EQ(image.HasAlpha(), c.alpha);
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < int(before[size_t(y)].size()); ++x)
                    if (!(c.alpha && x / 3 == 5 && y == 5)) // a transparent pixel may be grayed
                        ASSERT_EQ(image.RowPointer(y)[x], before[size_t(y)][size_t(x)])
                            << c.format << " " << c.alpha << " at " << x << "," << y;
        }
        EXPECT_EQ(log.changed, 3); // the preview repaints as after any resample
    }
}

// A default-constructed TImageProc holds an empty bitmap; both resample calls must return without
// touching the 3x3 target, firing a finish event or saving a snapshot.
TEST(ImageProc, EmptyImageIsNotTouched) {
    TImageProc proc;
    EventLog log(proc);
    TIEBitmap target(3, 3, ie8g);
    proc.Resample(10, 10);
    proc.ResampleInto(target, 10, 10);
    EXPECT_TRUE(proc.Bitmap().IsEmpty());
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(log.finished, 0);
    EXPECT_EQ(proc.UndoCount(), 0);
}

// A 20x20 image resampled to height 10 with automatic width becomes 10x10; by the formula below,
// row 1 gives trunc(100 / 10.5) = 9 and row 9 gives trunc(900 / 10.5) = 85.
TEST(ImageProc, ResampleReportsRowsThenFinishesTwice) {
    TIEBitmap image(20, 20, ie24RGB);
    TImageProc proc(image);
    EventLog log(proc);
    proc.Resample(-1, 10);
    EXPECT_EQ(image.Width(), 20 * 10 / 20);
    EXPECT_EQ(image.Height(), 10);
    // Trunc(i * 100 / 10.5) after each row, then 100 at the end of ResampleInto and Resample.
    EXPECT_EQ(log.progress, (std::vector<int>{0, 9, 19, 28, 38, 47, 57, 66, 76, 85, 100, 100}));
    // Finish fires once from the inner ResampleInto and once from Resample, but only the outer
    // call saves an undo snapshot and signals a change.
    EXPECT_EQ(log.finished, 2);
    EXPECT_EQ(log.undoSaved, 1);
    EXPECT_EQ(log.changed, 1);
}

// Several filters with a shrink in width (30 to 7) and a growth in height (20 to 45); progress may
// repeat values but must never go down and must end at 100.
TEST(ImageProc, FilteredResampleReportsRisingProgressUpTo100) {
    const TResampleFilter filters[] = {rfTriangle, rfFastLinear, rfBilinear, rfProjectBW};
    for (TResampleFilter f : filters) {
        TIEBitmap image(30, 20, ie24RGB), target;
        TImageProc proc(image);
        EventLog log(proc);
        proc.ResampleInto(target, 7, 45, f);
        ASSERT_FALSE(log.progress.empty());
        EXPECT_EQ(log.progress.back(), 100);
        for (size_t i = 1; i < log.progress.size(); ++i)
            EXPECT_LE(log.progress[i - 1], log.progress[i]) << "filter " << int(f);
        // Only one finish event here, because ResampleInto is called directly and not through
        // Resample.
        EXPECT_EQ(log.finished, 1);
    }
}

TEST(ImageProc, UndoRestoresTheImageBeforeTheLastResample) {
    TIEBitmap image(16, 12, ie24RGB);
    FillGradient(image);
    TImageProc proc(image);
    // Automatic undo is on by default, so each Resample stores a snapshot captioned with its raw
    // arguments rather than the resolved size.
    EXPECT_TRUE(proc.AutoUndo());
    proc.Resample(-1, 480);
    EXPECT_EQ(proc.UndoCaption(), "Resample -1,480");
    // 0,0 keeps the 640x480 size yet still counts as a resample and pushes a snapshot, evicting
    // the earlier one under the one-snapshot default.
    proc.Resample(0, 0);
    EXPECT_EQ(proc.UndoCaption(), "Resample 0,0");
    EXPECT_EQ(proc.UndoCount(), 1); // the default limit keeps one snapshot
    EXPECT_EQ(image.Width(), 640);
    ASSERT_TRUE(proc.Undo());
    EXPECT_EQ(image.Width(), 640); // the state before "Resample 0,0"
    EXPECT_EQ(image.Height(), 480);
    // With the only snapshot consumed, Undo reports false and the 16x12 original is out of reach.
    EXPECT_FALSE(proc.Undo());

    // With a limit of two, both following snapshots are kept, and undoing both goes back past
    // 16x12 to the 640-wide state.
    proc.SetUndoLimit(2);
    proc.Resample(16, 12);
    proc.Resample(8, 6);
    EXPECT_EQ(proc.UndoCount(), 2);
    ASSERT_TRUE(proc.Undo());
    ASSERT_TRUE(proc.Undo());
    EXPECT_EQ(image.Width(), 640);
}

// Undo after a filtered resample must restore the full 24-bit pixels, including the colour under a
// transparent pixel, and the alpha value itself.
TEST(ImageProc, UndoBringsBackPixelsAndAlpha) {
    TIEBitmap image(5, 4, ie24RGB);
    FillGradient(image);
    image.AlphaBitmap()->Pixels_ie8(1, 1) = 0;
    // Colour under the transparent pixel, held separately to compare after undo.
    const TRGB hidden = image.Pixels_ie24RGB(1, 1);
    TImageProc proc(image);
    proc.Resample(9, 2, rfTriangle);
    ASSERT_TRUE(proc.Undo());
    ASSERT_EQ(image.Width(), 5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.Pixels_ie24RGB(x, y), MakeRGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y)));
    EXPECT_EQ(image.Pixels_ie24RGB(1, 1), hidden);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(1, 1), 0);
}

// No snapshot is taken in two cases: automatic undo switched off, and an image only one pixel
// wide, as the reallocated 1x8 image shows.
TEST(ImageProc, NoSnapshotWhenAutoUndoIsOffOrTheImageIsALine) {
    TIEBitmap image(8, 8, ie24RGB);
    TImageProc proc(image);
    proc.SetAutoUndo(false);
    proc.Resample(4, 4);
    EXPECT_EQ(proc.UndoCount(), 0);
    proc.SetAutoUndo(true);
    image.Reallocate(1, 8, ie24RGB);
    proc.Resample(4, 4);
    EXPECT_EQ(proc.UndoCount(), 0);
}

// ResampleInto writes only the target, replacing its 1x1 size and ie8g format with the resampled
// size and the source's ie24RGB, and saves no snapshot.
TEST(ImageProc, ResampleIntoLeavesTheImageAndFillsTheTarget) {
    TIEBitmap image(6, 4, ie24RGB), target(1, 1, ie8g);
    FillGradient(image);
    TImageProc proc(image);
    // Width 3 with the height kept gives 3x4; nearest sampling maps target column 1 to source
    // column trunc(6 / 3 * 1) = 2.
    proc.ResampleInto(target, 3, 0, rfNone);
    EXPECT_EQ(image.Width(), 6);
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Height(), 4);
    EXPECT_EQ(target.PixelFormat(), ie24RGB);
    EXPECT_EQ(target.Pixels_ie24RGB(1, 3), image.Pixels_ie24RGB(2, 3));
    EXPECT_EQ(proc.UndoCount(), 0);

    // Growing 6x4 to 12x8 maps (5, 7) to source (2, 3), whose gradient colour is (2, 3, 2^3 = 1).
    proc.ResampleInto(image, 12, 8, rfNone); // the image itself as target
    EXPECT_EQ(image.Width(), 12);
    EXPECT_EQ(image.Pixels_ie24RGB(5, 7), MakeRGB(2, 3, 1));
}

// The test expects EIEException both for a derived width near 2.67e9 (2000000000 * 4 / 3) and for
// a width of 1<<21, with the image, undo stack and finish count left as they were.
TEST(ImageProc, OversizedRequestRaisesAndKeepsTheImage) {
    TIEBitmap image(4, 3, ie24RGB);
    TImageProc proc(image);
    EventLog log(proc);
    EXPECT_THROW(proc.Resample(-1, 2000000000), EIEException);
    EXPECT_THROW(proc.Resample(1 << 21, 1), EIEException);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(proc.UndoCount(), 0);
    EXPECT_EQ(log.finished, 0);
}

// ImageResize changes the canvas: existing pixels keep their place and the added area is filled
// with Background.
TEST(ImageProc, ImageResizeChangesTheCanvasNotThePixels) {
    TIEBitmap image(4, 3, ie24RGB);
    FillGradient(image);
    TImageProc proc(image);
    proc.Background = 0x0000FF; // red
    EventLog log(proc);
    // A zero side is expected to leave the width alone and fire no finish event.
    proc.ImageResize(0, 7);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(log.finished, 0);
    proc.ImageResize(6, 5);
    EXPECT_EQ(proc.UndoCaption(), "ImageResize 6,5");
    ASSERT_EQ(image.Width(), 6);
    ASSERT_EQ(image.Height(), 5);
    // (3, 2) lies inside the original 4x3 area and keeps its gradient value; (5, 4) is new canvas
    // and takes Background.
    EXPECT_EQ(image.Pixels_ie24RGB(3, 2), MakeRGB(3, 2, 1));
    EXPECT_EQ(image.Pixels_ie24RGB(5, 4), MakeRGB(255, 0, 0));
    EXPECT_EQ(log.finished, 1);
}

} // namespace
} // namespace vardelo
