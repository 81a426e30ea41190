/*
 * Drives TImageIO's load paths against the recording test codecs. SetUp resets the process-wide
 * CodecState and installs TestCodecs before each test. It also records every OnProgress percentage
 * and counts OnFinishWork calls. A test can then check which reader ran and whether it was a
 * preview, whether Aborting() ended up set, and whether the finish event fired exactly once. Test
 * files are written into a TTempDir through File. A test that changes the library-wide format
 * registry restores it with a scoped object, because later tests rely on it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/stream.h"
#include "imaging/core/view.h"
#include "imaging/io/image_io.h"
#include "io_test_support.h"

namespace vardelo {
namespace {

using namespace vardelo::testing;

// The standard eight-byte PNG signature. The content-sniffing loads (LoadFileAuto, LoadStream,
// LoadBuffer) pick the PNG reader from these bytes.
const std::vector<uint8_t> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// PNG content the test codec can read: the signature's first two bytes are its size.
std::vector<uint8_t> PngLikeImage() {
    std::vector<uint8_t> b = kPngSignature;
    b.resize(2 + 0x89 * 'P' * 3, 0);
    return b;
}

class Load : public ::testing::Test {
protected:
    void SetUp() override {
        // CodecState outlives each test, so it is zeroed here. Otherwise lastRead, the read count
        // and the failure switches would carry over from an earlier test.
        CodecState() = {};
        io.SetCodecs(TestCodecs());
        // The sender must be the TImageIO itself, not its bitmap or a codec.
        io.OnProgress = [this](void* sender, int percent) {
            EXPECT_EQ(sender, &io);
            progress.push_back(percent);
        };
        io.OnFinishWork = [this](void*) { ++finished; };
    }

    // The file lives under dir, so it is removed with the fixture. The full path is returned
    // because LoadFile stores it in Params().FileName.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }
    // By default the content is a readable 2x3 test image.
    std::string File(const std::string& name) { return File(name, TestImageBytes(2, 3)); }

    TTempDir dir;
    TImageIO io;
    std::vector<int> progress;
    int finished = 0;
};

// Only the last extension counts and its case is ignored, so "b.c.psd" is PSD and "a.JPG" is JPEG.
// Each load is a full read (lastPreview false) and records the type and name in Params.
TEST_F(Load, ExtensionChoosesTheReaderWhateverItsCase) {
    const struct {
        const char* name;
        TIEFileFormat format;
    } cases[] = {
        {"a.JPG", iffJPEG},  {"a.Tiff", iffTIFF}, {"a.xif", iffTIFF}, {"a.pix", iffTGA},
        {"a.pbm", iffPXM},   {"a.j2c", iffJ2K},   {"a.jp2", iffJP2},  {"a.cur", iffCUR},
        {"a.NEF", iffRAW},   {"a.dcx", iffDCX},   {"a.wmf", iffWMF},  {"a.avi", iffAVI},
        {"b.c.psd", iffPSD},
    };
    for (const auto& c : cases) {
        const std::string path = File(c.name);
        io.LoadFile(path);
        EXPECT_FALSE(io.Aborting()) << c.name;
        EXPECT_EQ(CodecState().lastRead, c.format) << c.name;
        EXPECT_FALSE(CodecState().lastPreview) << c.name;
        EXPECT_EQ(io.Params().FileType, c.format) << c.name;
        EXPECT_EQ(io.Params().FileName, path) << c.name;
        EXPECT_EQ(io.IEBitmap()->Width(), 2) << c.name;
        EXPECT_EQ(io.IEBitmap()->Height(), 3) << c.name;
    }
}

// None of these names yields a usable entry: a trailing ".bak", no extension, a directory that
// looks like a jpeg, and an empty path. Each one sets the flag and fires the finish event. The
// checks after the loop show that the bitmap and Params keep their earlier contents.
TEST_F(Load, NamesNoEntryListsOnlySetTheFlag) {
    io.IEBitmap()->Reallocate(5, 4, ie8g);
    io.Params().FileName = "before";
    io.Params().XmpPacket = "<x/>";
    const std::string names[] = {"a.jpeg.bak", "noextension", "dir.jpg/file", ""};
    std::filesystem::create_directory(dir / "dir.jpg");
    for (const std::string& name : names) {
        // The empty name is passed through as is; File would write a file called "" in dir.
        const std::string path = name.empty() ? name : File(name);
        // The flag stays set from the previous name, so it is cleared to prove that each name sets
        // it anew.
        io.SetAborting(false);
        finished = 0;
        io.LoadFile(path);
        EXPECT_TRUE(io.Aborting()) << name;
        EXPECT_EQ(finished, 1) << name;
    }
    EXPECT_EQ(CodecState().reads, 0);
    EXPECT_EQ(io.IEBitmap()->Width(), 5);
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(io.Params().FileName, "before");
    EXPECT_EQ(io.Params().XmpPacket, "<x/>");
}

// ".eps" has an entry but no reader, unlike the names in the test above. The load therefore gets
// far enough to clear FileName, FileType and the XMP packet before it fails.
TEST_F(Load, EntryWithoutReaderClearsNameTypeAndMetadata) {
    io.Params().FileName = "before";
    io.Params().FileType = iffJPEG;
    io.Params().XmpPacket = "<x/>";
    io.LoadFile(File("a.eps"));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.Params().FileName, "");
    EXPECT_EQ(io.Params().FileType, iffUnknown);
    EXPECT_EQ(io.Params().XmpPacket, "");
    EXPECT_EQ(CodecState().reads, 0);
}

// How a missing file fails depends on the loader. The JPEG one has already begun when the open
// fails, while the TIFF one opens before doing anything. In both cases EFOpenError names the path
// and the system reason.
TEST_F(Load, MissingFileRaisesAnErrorNamingIt) {
    const std::string missing = dir / "missing.jpg";
    io.Params().XmpPacket = "<x/>";
    try {
        io.LoadFile(missing);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    // The JPEG loader had started: flag set, metadata cleared, finish reported.
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.Params().XmpPacket, "");
    EXPECT_EQ(finished, 1);

    // The TIFF loader opens first: nothing happened at all.
    io.SetAborting(false);
    io.Params().XmpPacket = "<x/>";
    // finished stays at 1: the TIFF path throws before any finish event.
    EXPECT_THROW(io.LoadFile(dir / "missing.tif"), EFOpenError);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().XmpPacket, "<x/>");
    EXPECT_EQ(finished, 1);
}

TEST_F(Load, FailedReadBeforeAllocatingKeepsThePreviousImage) {
    io.LoadFile(File("good.jpg"));
    ASSERT_FALSE(io.Aborting());
    const std::string bad = File("bad.jpg", {0, 0});
    io.LoadFile(bad);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.IEBitmap()->Width(), 2);
    EXPECT_EQ(io.IEBitmap()->Height(), 3);
    EXPECT_EQ(io.Params().FileName, bad);
    EXPECT_EQ(io.Params().FileType, iffJPEG);
    EXPECT_EQ(finished, 2);
}

TEST_F(Load, TruncatedReadKeepsTheNewAllocation) {
    std::vector<uint8_t> bytes = TestImageBytes(4, 6);
    // A 4x6 header is followed by only two rows: 2 + 4 pixels * 3 bytes * 2 rows = 26 bytes.
    bytes.resize(2 + 4 * 3 * 2); // two rows of six
    io.LoadFile(File("short.tga", bytes));
    EXPECT_TRUE(io.Aborting());
    // The bitmap was reallocated to 4x6 before the data ran out, so it keeps the new size even
    // though the flag is set.
    EXPECT_EQ(io.IEBitmap()->Width(), 4);
    EXPECT_EQ(io.IEBitmap()->Height(), 6);
}

// The reader's exception leaves LoadFile, but only after the flag is set and the finish event has
// fired.
TEST_F(Load, ReaderExceptionLeavesTheLoadAfterFinishing) {
    CodecState().readerThrows = true;
    EXPECT_THROW(io.LoadFile(File("a.png")), EStreamError);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
}

TEST_F(Load, ProgressReachesTheEventWhichCanStopTheReader) {
    const std::string path = File("tall.bmp", TestImageBytes(1, 10));
    io.LoadFile(path);
    // A 1x10 image reports one step per row, 10 percent each, and then a final 100 once the read
    // is done.
    EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));

    progress.clear();
    io.OnProgress = [this](void*, int percent) {
        progress.push_back(percent);
        // Setting the flag at 30 stops the reader after the third row; the closing 100 is still
        // sent.
        if (percent >= 30) io.SetAborting(true);
    };
    io.LoadFile(path);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(progress, (std::vector<int>{10, 20, 30, 100}));
}

TEST_F(Load, ResolutionBelowTwoBecomesTheDefault) {
    // A read resolution of 0 or 1 becomes 300 on both axes, while 2 and above is kept.
    const struct { int read, expected; } cases[] = {{0, 300}, {1, 300}, {2, 2}, {72, 72}};
    const std::string path = File("a.pcx");
    for (const auto& c : cases) {
        CodecState().dpi = c.read;
        io.LoadFile(path);
        EXPECT_EQ(io.Params().DpiX(), c.expected) << c.read;
        EXPECT_EQ(io.Params().DpiY(), c.expected) << c.read;
    }
}

// The axis with the lower dpi is resampled up to the higher one. For example, 4x2 at 100x50 dpi
// scales the height by 100/50 to 4 and sets dpiY to 100. In the last case the factor is 2^29,
// which would make the height 2^29 pixels, so the image and dpi are left as read.
TEST_F(Load, AutoAdjustDpiMakesThePixelsSquare) {
    const struct {
        int width, height, dpiX, dpiY;
        bool adjust;
        int newWidth, newHeight, newDpiX, newDpiY;
    } cases[] = {
        {4, 2, 100, 50, true, 4, 4, 100, 100},      // wide: the height grows
        {2, 4, 50, 100, true, 4, 4, 100, 100},      // tall: the width grows
        {4, 2, 100, 50, false, 4, 2, 100, 50},      // switched off
        {4, 2, 100, 100, true, 4, 2, 100, 100},     // already square
        {4, 1, 1 << 30, 2, true, 4, 1, 1 << 30, 2}, // absurd size: left alone
    };
    for (const auto& c : cases) {
        CodecState().dpi = c.dpiX;
        CodecState().dpiY = c.dpiY;
        io.AutoAdjustDPI = c.adjust;
        io.LoadFile(File("a.bmp", TestImageBytes(c.width, c.height)));
        ASSERT_FALSE(io.Aborting());
        EXPECT_EQ(io.IEBitmap()->Width(), c.newWidth) << c.width << "x" << c.height;
        EXPECT_EQ(io.IEBitmap()->Height(), c.newHeight) << c.width << "x" << c.height;
        EXPECT_EQ(io.Params().DpiX(), c.newDpiX) << c.width << "x" << c.height;
        EXPECT_EQ(io.Params().DpiY(), c.newDpiY) << c.width << "x" << c.height;
    }
    // With FilteredAdjustDPI as well, the 6x3 image at 100x50 dpi still doubles in height, and the
    // result is 24-bit RGB.
    io.AutoAdjustDPI = io.FilteredAdjustDPI = true;
    CodecState().dpi = 100;
    CodecState().dpiY = 50;
    io.LoadFile(File("b.bmp", TestImageBytes(6, 3)));
    EXPECT_EQ(io.IEBitmap()->Height(), 6);
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
}

// Alpha held before the load is dropped, even though the PNG reader does not touch it. When the
// reader builds a mask, that mask becomes the alpha of the new 2x3 image, including pixel (1, 2).
TEST_F(Load, AlphaIsDroppedBeforeAndTheReadersMaskMergedAfter) {
    const std::string path = File("a.png");
    io.IEBitmap()->Reallocate(2, 2, ie24RGB);
    io.IEBitmap()->AlphaBitmap();
    io.LoadFile(path);
    EXPECT_FALSE(io.IEBitmap()->HasAlpha());

    CodecState().readerMakesMask = true;
    io.LoadFile(path);
    ASSERT_TRUE(io.IEBitmap()->HasAlpha());
    EXPECT_EQ(io.IEBitmap()->ExistingAlpha()->Width(), 2);
    EXPECT_EQ(io.IEBitmap()->ExistingAlpha()->Pixels_ie8(1, 2), 0);
}

TEST_F(Load, PngBackgroundComesFromTheComponent) {
    // The component's colour keeps red in the low byte, so 0x0000FF is stored as MakeRGB(255, 0,
    // 0).
    io.SetBackground(0x0000FF); // red
    io.LoadFile(File("a.png"));
    EXPECT_EQ(io.Params().PngBackground, MakeRGB(255, 0, 0));
}

// The view shares the very bitmap object (same address) rather than a copy. It gets the file's 72
// dpi and exactly one repaint per load. Later dpi and background changes reach it at once.
TEST_F(Load, AttachedViewReceivesImageResolutionAndRepaint) {
    TIEView view;
    int repaints = 0;
    view.OnUpdate = [&] { ++repaints; };
    io.SetAttachedView(&view);
    io.LoadFile(File("a.jpg"));
    EXPECT_EQ(&view.IEBitmap(), io.IEBitmap());
    EXPECT_EQ(view.IEBitmap().Width(), 2);
    EXPECT_EQ(view.IEBitmap().Location(), ieTBitmap);
    EXPECT_EQ(view.DpiX(), 72);
    EXPECT_EQ(repaints, 1);
    io.Params().SetDpiY(150);
    EXPECT_EQ(view.DpiY(), 150);
    io.SetBackground(0x123456);
    EXPECT_EQ(view.Background(), 0x123456u);
}

// A TImageIO without SetCodecs has no WBMP reader. The load sets the flag with a readable reason,
// resets FileType and still fires the finish event.
TEST_F(Load, FormatWithoutCodecFailsWithTheFlag) {
    TImageIO plain;
    int done = 0;
    plain.OnFinishWork = [&](void*) { ++done; };
    plain.LoadFile(File("a.wbmp"));
    EXPECT_TRUE(plain.Aborting());
    EXPECT_EQ(plain.AbortReason(), "reading Wireless Bitmap files is not supported");
    EXPECT_EQ(plain.Params().FileType, iffUnknown);
    EXPECT_EQ(done, 1);
}

// With no bitmap, LoadFile returns at once: no exception for the missing file, no flag and no
// finish event.
TEST_F(Load, WithoutBitmapFileLoadsDoNothing) {
    TImageIO none(nullptr);
    int done = 0;
    none.OnFinishWork = [&](void*) { ++done; };
    none.LoadFile(dir / "missing.jpg");
    EXPECT_FALSE(none.Aborting());
    EXPECT_EQ(done, 0);
}

TEST_F(Load, InternetNamesFailWithoutTouchingTheDisk) {
    // The scheme is matched without regard to case, and the load fails before any reader or disk
    // access.
    io.LoadFile("HTTP://example.com/a.jpg");
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(CodecState().reads, 0);
}

// For a registered external entry, LoadFile turns the reader's exception into the flag. LoadFileAs
// lets the exception through, but only after firing the finish event.
TEST_F(Load, ExternalEntryReaderIsGuardedExceptForLoadFileAs) {
    TScopedFormat scoped(ExternalEntry("XTS"));
    const std::string path = File("a.xts");
    io.LoadFile(path);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(CodecState().lastRead, kExternalFormat);
    EXPECT_EQ(io.Params().FileType, kExternalFormat);
    EXPECT_EQ(io.Params().FileName, path);

    CodecState().readerThrows = true;
    io.LoadFile(path);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 2);
    EXPECT_THROW(io.LoadFileAs(path, kExternalFormat), EStreamError);
    EXPECT_EQ(finished, 3);
}

TEST_F(Load, ExternalEntryWithoutReaderFails) {
    // The flags make this entry one without a reader. Like the eps case, it clears the name and
    // type before failing.
    TScopedFormat scoped(ExternalEntry("XTS", false, true));
    io.Params().FileName = "before";
    io.LoadFile(File("a.xts"));
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.Params().FileName, "");
    EXPECT_EQ(io.Params().FileType, iffUnknown);
    EXPECT_EQ(finished, 1);
}

// png.jpg holds PNG content. LoadFile trusts the extension, LoadFileAuto sniffs the content, and
// LoadFileAs forces the given format. Code 99 has no entry, so it reads nothing and the count
// stays at 3.
TEST_F(Load, LoadFileUsesTheExtensionLoadFileAutoTheContent) {
    const std::string path = File("png.jpg", PngLikeImage());
    io.LoadFile(path);
    EXPECT_EQ(CodecState().lastRead, iffJPEG);
    io.LoadFileAuto(path);
    EXPECT_EQ(CodecState().lastRead, iffPNG);
    EXPECT_EQ(io.Params().FileType, iffPNG);
    EXPECT_FALSE(io.Aborting());
    io.LoadFileAs(path, iffTGA);
    EXPECT_EQ(CodecState().lastRead, iffTGA);
    io.LoadFileAs(path, 99); // no entry: nothing
    EXPECT_EQ(CodecState().reads, 3);
}

// Stream and buffer loads sniff the content unless a format is given. They clear FileName because
// there is no file, and each of the four loads fires one finish event.
TEST_F(Load, StreamLoadsChooseByContentAndClearTheName) {
    TMemoryStream png(PngLikeImage());
    io.Params().FileName = "before";
    io.LoadStream(png);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(CodecState().lastRead, iffPNG);
    EXPECT_EQ(io.Params().FileName, "");
    EXPECT_EQ(io.Params().FileType, iffPNG);

    TMemoryStream plain(TestImageBytes(3, 1));
    io.LoadStreamAs(plain, iffBMP);
    EXPECT_EQ(CodecState().lastRead, iffBMP);
    EXPECT_EQ(io.IEBitmap()->Width(), 3);

    const std::vector<uint8_t> image = TestImageBytes(2, 2);
    io.LoadBuffer(image.data(), image.size(), iffGIF);
    EXPECT_EQ(CodecState().lastRead, iffGIF);
    const std::vector<uint8_t> png2 = PngLikeImage();
    io.LoadBuffer(png2.data(), png2.size());
    EXPECT_EQ(CodecState().lastRead, iffPNG);
    EXPECT_EQ(finished, 4);
}

// Takes a built-in format's entry out of the registry for the scope of a test, and puts the
// list back as it was, order included.
class TScopedRemoval {
public:
    // The whole list is copied before the removal, so the destructor has every entry to put back.
    explicit TScopedRemoval(TIEFileFormat format) : saved_(FormatEntries()) {
        UnregisterFormat(format);
    }
    ~TScopedRemoval() {
        // Clearing every entry first lets the re-registration rebuild the list in exactly the
        // saved order.
        for (const TFormatEntry& e : saved_) UnregisterFormat(e.FileType);
        for (const TFormatEntry& e : saved_) RegisterFormat(e);
    }
    TScopedRemoval(const TScopedRemoval&) = delete;
    TScopedRemoval& operator=(const TScopedRemoval&) = delete;

private:
    std::vector<TFormatEntry> saved_;
};

// Content of a format whose entry is gone fails naming the format, whichever load finds it.
TEST_F(Load, ContentOfAnUnregisteredFormatFailsNamingIt) {
    const std::vector<uint8_t> png = PngLikeImage();
    const std::string path = File("picture.dat", png);
    const std::vector<TFormatEntry> before = FormatEntries();
    {
        const TScopedRemoval removed(iffPNG);
        const struct {
            const char* name;
            std::function<void()> load;
        } cases[] = {
            {"LoadFileAuto", [&] { io.LoadFileAuto(path); }},
            {"LoadFileAs", [&] { io.LoadFileAs(path, iffPNG); }},
            {"LoadStream",
             [&] {
                 TMemoryStream s(png);
                 io.LoadStream(s);
             }},
            {"LoadBuffer", [&] { io.LoadBuffer(png.data(), png.size()); }},
        };
        for (const auto& c : cases) {
            // The flag and the finish count are reset so that each load is judged on its own.
            io.SetAborting(false);
            finished = 0;
            c.load();
            EXPECT_TRUE(io.Aborting()) << c.name;
            EXPECT_EQ(io.AbortReason(), "no reader is registered for the PNG format") << c.name;
            EXPECT_EQ(io.Params().FileType, iffUnknown) << c.name;
            EXPECT_EQ(finished, 1) << c.name;
        }
        EXPECT_EQ(CodecState().reads, 0);
    }
    // The registry is library-wide: the other tests find it as it was.
    const std::vector<TFormatEntry> after = FormatEntries();
    ASSERT_EQ(after.size(), before.size());
    // Only the order of the format codes is compared.
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].FileType, before[i].FileType);
}

// A format kept out of the registry by design is still read when its content finds it.
TEST_F(Load, ContentOfAFormatWithoutEntryByDesignLoads) {
    std::vector<uint8_t> avi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    // The test reader takes the first two bytes, 'R' and 'I', as the width and height. The file is
    // therefore padded to 2 + 82 * 73 * 3 bytes so it holds a whole image, while the sniffer still
    // sees RIFF with "AVI " at offset 8.
    avi.resize(2 + size_t('R') * 'I' * 3, 0);
    const std::string path = File("clip.dat", avi);
    io.LoadFileAuto(path);
    EXPECT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_EQ(CodecState().lastRead, iffAVI);
    EXPECT_EQ(io.Params().FileType, iffAVI);
}

TEST_F(Load, UnrecognisedStreamsAndCodesWithoutStreamLoaderDoNothing) {
    // Run with the flag both clear and set, to show that these calls leave it exactly as it was.
    for (bool flag : {false, true}) {
        io.SetAborting(flag);
        TMemoryStream text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
        io.LoadStream(text);
        EXPECT_EQ(io.Aborting(), flag);
        TMemoryStream image(TestImageBytes(2, 2));
        // None of these codes has a stream loader, so each call returns without reading or firing
        // the finish event.
        for (TIEFileFormat format : {iffWMF, iffEMF, iffAVI, iffWBMP, iffPS, iffPDF, 99})
            io.LoadStreamAs(image, format);
        EXPECT_EQ(io.Aborting(), flag);
    }
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(CodecState().reads, 0);
}

// ParamsFromFile runs the reader in preview mode. Params get the header's width of 0x89 while the
// 7x7 bitmap stays as it is, and the finish event fires.
TEST_F(Load, ParamsFromFileReadsTheHeaderOnly) {
    io.IEBitmap()->Reallocate(7, 7, ie8g);
    const std::string path = File("a.png", PngLikeImage());
    io.ParamsFromFile(path);
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(CodecState().lastPreview);
    EXPECT_EQ(io.Params().FileType, iffPNG);
    EXPECT_EQ(io.Params().FileName, path);
    EXPECT_EQ(io.Params().Width, 0x89);
    EXPECT_EQ(io.IEBitmap()->Width(), 7);
    EXPECT_EQ(finished, 1);

    // ParamsFromFileAs catches the open error, sets the flag and resets the type.
    // ParamsFromStreamAs then clears the flag again on success.
    io.ParamsFromFileAs(dir / "missing.tif", iffTIFF); // errors are caught
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, iffUnknown);

    TMemoryStream image(TestImageBytes(6, 1));
    io.ParamsFromStreamAs(image, iffTGA);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().FileType, iffTGA);
    EXPECT_EQ(io.Params().Width, 6);
}

} // namespace
} // namespace vardelo
