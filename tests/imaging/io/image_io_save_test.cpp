/*
 * Drives TImageIO's save paths against the recording test codecs. Each test starts from a 3x2
 * 24-bit bitmap filled with one colour, so a successful write is 2 + 3 * 2 * 3 = 20 bytes. The
 * tests check which writer ran and how the pixel format was prepared. They also check that a
 * failed or aborted save leaves the old file and no stray files, and that replacing a file keeps
 * its mode, owner and symbolic link. Other tests cover threads and tagged stream headers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "imaging/io/stream_header.h"
#include "io_test_support.h"

namespace vardelo {
namespace {

using namespace vardelo::testing;
using Bytes = std::vector<uint8_t>;

class Save : public ::testing::Test {
protected:
    void SetUp() override {
        CodecState() = {};
        io.SetCodecs(TestCodecs());
        io.OnFinishWork = [this](void*) { ++finished; };
        io.IEBitmap()->Reallocate(3, 2, ie24RGB);
        io.IEBitmap()->FillAll(0x102030);
    }
    // Only the permission bits, type bits removed, so modes such as 0640 compare directly.
    unsigned Mode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    TTempDir dir;
    TImageIO io;
    int finished = 0;
};

// The extension picks the writer regardless of case, and several aliases map to one format. Every
// successful save fires one finish event.
TEST_F(Save, ExtensionChoosesTheWriterWhateverItsCase) {
    const struct {
        const char* name;
        TIEFileFormat format;
    } cases[] = {
        {"a.JPG", iffJPEG}, {"a.jpeg", iffJPEG}, {"a.jif", iffJPEG}, {"a.Tiff", iffTIFF},
        {"a.g3n", iffTIFF}, {"a.xif", iffTIFF},  {"a.pix", iffTGA},  {"a.win", iffTGA},
        {"a.jp2", iffJP2},  {"a.j2c", iffJ2K},   {"a.pcx", iffPCX},  {"a.dcx", iffDCX},
        {"a.gif", iffGIF},  {"a.png", iffPNG},   {"a.rle", iffBMP},  {"a.ppm", iffPXM},
        {"a.ico", iffICO},  {"a.wbmp", iffWBMP}, {"a.eps", iffPS},   {"a.pdf", iffPDF},
        {"a.psd", iffPSD},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        io.SaveFile(path);
        EXPECT_FALSE(io.Aborting()) << c.name;
        EXPECT_EQ(CodecState().lastWritten, c.format) << c.name;
        EXPECT_EQ(io.Params().FileType, c.format) << c.name;
        EXPECT_EQ(io.Params().FileName, path) << c.name;
        EXPECT_EQ(ReadBytes(path).size(), 2u + 3 * 2 * 3) << c.name;
    }
    EXPECT_EQ(finished, int(std::size(cases)));
}

// An extension without a writer sets the flag but creates no file and fires no finish event. An
// empty name returns without even setting the flag.
TEST_F(Save, NamesWithoutWriterLeaveNoFileAndNoNotification) {
    const char* names[] = {"a.avi", "a.cur", "a.wmf", "a.emf", "a.nef", "a.iev", "a.bak", "noext"};
    for (const char* name : names) {
        io.SetAborting(false);
        io.SaveFile(dir / name);
        EXPECT_TRUE(io.Aborting()) << name;
    }
    io.SetAborting(false);
    io.SaveFile("");
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(dir.Names().empty());
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(CodecState().writes, 0);
}

// The bitmap is converted in place to what each writer takes, for example gray to 24-bit for JPEG,
// TGA and PPM. 1-bit and 48-bit data is kept where the writer accepts it. A fresh TImageIO per
// case keeps conversions from carrying over.
TEST_F(Save, PixelFormatIsPreparedForTheWriter) {
    const struct {
        TIEPixelFormat before;
        const char* name;
        TIEPixelFormat handed;
    } cases[] = {
        {ie1g, "a.jpg", ie1g},       {ie1g, "a.pcx", ie1g},    {ie8g, "a.jpg", ie24RGB},
        {ie8g, "a.png", ie8g},       {ie8g, "a.tif", ie8g},    {ie8g, "a.tga", ie24RGB},
        {ieRGB48, "a.ppm", ieRGB48}, {ie8g, "a.ppm", ie24RGB}, {ieRGB48, "a.bmp", ieRGB48},
    };
    for (const auto& c : cases) {
        TImageIO heap; // its own bitmap: any pixel format
        heap.SetCodecs(TestCodecs());
        heap.IEBitmap()->Reallocate(2, 2, c.before);
        heap.SaveFile(dir / c.name);
        EXPECT_EQ(CodecState().writtenFormat, c.handed) << c.name << " from " << int(c.before);
        EXPECT_EQ(heap.IEBitmap()->PixelFormat(), c.handed) << c.name;
    }
}

// Only the PNG and TGA writers are handed the alpha as a mask, and after DropAlpha none is.
TEST_F(Save, AlphaReachesPngAndTgaWritersAsAMask) {
    io.IEBitmap()->AlphaBitmap();
    const struct {
        const char* name;
        bool mask;
    } cases[] = {{"a.png", true}, {"a.tga", true}, {"a.bmp", false}, {"a.jpg", false}};
    for (const auto& c : cases) {
        io.SaveFile(dir / c.name);
        EXPECT_EQ(CodecState().maskGiven, c.mask) << c.name;
    }
    io.IEBitmap()->DropAlpha();
    io.SaveFile(dir / "b.png");
    EXPECT_FALSE(CodecState().maskGiven);
}

// The failing writer leaves the old bytes untouched and no extra file in the folder, though Params
// already name the target. writerFails is still set, so new.png is never created either.
TEST_F(Save, FailedSaveKeepsTheOldFileAndLeavesNothingNew) {
    const std::string target = dir / "photo.jpg";
    const Bytes old{'o', 'l', 'd', 0, 1, 2, 3};
    WriteBytes(target, old);
    CodecState().writerFails = true;
    io.SaveFile(target);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(io.Params().FileName, target);
    EXPECT_EQ(io.Params().FileType, iffJPEG);
    EXPECT_EQ(finished, 1);

    io.SaveFile(dir / "new.png");
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Save, AbortFromTheProgressEventKeepsTheOldFile) {
    const std::string target = dir / "photo.bmp";
    WriteBytes(target, {'o', 'l', 'd'});
    // Aborting halfway through the save discards the new content.
    io.OnProgress = [this](void*, int percent) {
        if (percent >= 50) io.SetAborting(true);
    };
    io.SaveFile(target);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.Names().size(), 1u);
}

TEST_F(Save, WriterExceptionNamesTheTargetAndKeepsTheOldFile) {
    const std::string target = dir / "photo.tif";
    WriteBytes(target, {'o', 'l', 'd'});
    CodecState().writerThrows = true;
    try {
        io.SaveFile(target);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        // The error must not carry the ".vardelo-" fragment, only the target's own name.
        EXPECT_EQ(std::string(e.what()).find(".vardelo-"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(dir.Names().size(), 1u);
}

// The default codecs refuse an empty bitmap too. Only io counts finish events, hence 1.
TEST_F(Save, EmptyBitmapToJpegCreatesNoFile) {
    TImageIO plain; // the engine's own codecs
    plain.SaveFile(dir / "empty.jpg");
    EXPECT_TRUE(plain.Aborting());
    io.IEBitmap()->Release();
    io.SaveFile(dir / "empty.jpg");
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(Save, ReplacingKeepsTheOldModeANewFileFollowsTheUmask) {
    const std::string old = dir / "old.png";
    WriteBytes(old, {'o'});
    ::chmod(old.c_str(), 0640);
    // Only root can hand the file to another owner.
    const bool root = ::geteuid() == 0;
    if (root) {
        EXPECT_EQ(::chown(old.c_str(), 65534, 65534), 0);
    }
    io.SaveFile(old);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(Mode(old), 0640u);
    struct stat st {};
    ::stat(old.c_str(), &st);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u) << "a save as root keeps the owner";
    }
    EXPECT_EQ(ReadBytes(old).size(), 20u);

    const mode_t mask = ::umask(022);
    io.SaveFile(dir / "new.png");
    ::umask(mask);
    // A new file gets 0666 masked by 022, which is 0644.
    EXPECT_EQ(Mode(dir / "new.png"), 0644u);
}

TEST_F(Save, SymbolicLinkStaysAndItsFileIsReplaced) {
    const std::string real = dir / "real.png", link = dir / "link.png";
    WriteBytes(real, {'o'});
    std::filesystem::create_symlink(real, link);
    // The save goes through the link to real.png; the link itself is not replaced by a regular
    // file.
    io.SaveFile(link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real).size(), 20u);
}

// Each failure raises EFCreateError that names the path and the system reason, sets the flag and
// fires one finish event. As root the read-only file would be writable, so a missing folder takes
// its place.
TEST_F(Save, FilesThatCannotBeCreatedRaiseErrorsNamingThem) {
    const std::string readOnly = dir / "locked.png";
    WriteBytes(readOnly, {'o', 'l', 'd'});
    ::chmod(readOnly.c_str(), 0444);
    std::filesystem::create_directory(dir / "folder.png");
    const bool root = ::geteuid() == 0; // root may write read-only files
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir / "missing/a.png", "No such file or directory"},
        {dir / "folder.png", "Is a directory"},
        {root ? dir / "missing2/b.png" : readOnly, root ? "No such file" : "Permission denied"},
    };
    for (const auto& c : cases) {
        io.SetAborting(false);
        finished = 0;
        try {
            io.SaveFile(c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const EFCreateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_TRUE(io.Aborting());
            EXPECT_EQ(finished, 1);
        }
    }
    EXPECT_EQ(ReadBytes(readOnly), (Bytes{'o', 'l', 'd'}));
    // The directory and the read-only file are unchanged, and nothing else was created.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.png", "locked.png"}));
}

// A folder that refuses new files but holds a writable target: the save cannot go through a
// temporary file, yet a failed one must leave the old bytes and a good one must replace them.
// Root writes into read-only folders, so as root the case runs in a child process that has
// become the owner of the folder without root's rights.
TEST_F(Save, FolderWithoutNewFilesStillReplacesAWritableTargetOnlyOnSuccess) {
    const std::string target = dir / "photo.png";
    WriteBytes(target, {'o', 'l', 'd'});
    // Each check a bit of the result, so the parent can say which one failed.
    auto scenario = [&]() -> int {
        int failed = 0;
        CodecState().writerFails = true;
        io.SaveFile(target);
        if (!io.Aborting()) failed |= 1;
        if (ReadBytes(target) != Bytes{'o', 'l', 'd'}) failed |= 2;
        CodecState().writerFails = false;
        io.SaveFile(target);
        if (io.Aborting()) failed |= 4;
        if (ReadBytes(target).size() != 20u) failed |= 8;
        return failed;
    };
    // Without root, the folder is made read-only for the run. It is restored afterwards so
    // TTempDir can delete it.
    if (::geteuid() != 0) {
        ::chmod(dir.Path().c_str(), 0555);
        EXPECT_EQ(scenario(), 0);
        ::chmod(dir.Path().c_str(), 0755);
        return;
    }
    constexpr uid_t kNobody = 65534;
    // The folder and target go to kNobody, and the child drops to that user; exit code 100 means
    // the drop failed.
    ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
    ::chmod(dir.Path().c_str(), 0555);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(scenario());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.Path().c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the failed save did not fail, 2: it changed the old "
           "file, 4: the good save failed, 8: it wrote the wrong size";
}

TEST_F(Save, SeveralObjectsLoadAndSaveOnTheirOwnThreads) {
    // The codec functions themselves: the recording wrappers are not meant for threads.
    const TIECodecRow rows[] = {{iffPNG, &ReadTestImage, &WriteTestImage}};
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    // Four threads with 25 images each give 100 distinct files. After each reload the width must
    // equal the thread's 1 + t.
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            TImageIO mine;
            mine.SetCodecs(rows);
            for (int i = 0; i < 25; ++i) {
                const std::string name = dir / ("t" + std::to_string(t) + "-" + std::to_string(i));
                mine.IEBitmap()->Reallocate(1 + t, 1 + i % 5, ie24RGB);
                mine.SaveFile(name + ".png");
                mine.LoadFile(name + ".png");
                if (mine.Aborting() || mine.IEBitmap()->Width() != 1 + t) ++failures;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(dir.Names().size(), 100u);
}

TEST_F(Save, RegisteredEntriesSaveThroughTheirWriter) {
    TScopedFormat scoped(ExternalEntry("XTS"));
    // The upper-case extension still finds the external entry, and SaveStreamAs writes the same 20
    // bytes.
    io.SaveFile(dir / "a.XTS");
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(CodecState().lastWritten, kExternalFormat);
    EXPECT_EQ(io.Params().FileType, kExternalFormat);
    EXPECT_EQ(ReadBytes(dir / "a.XTS").size(), 20u);

    TMemoryStream s;
    io.SaveStreamAs(s, kExternalFormat);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(s.Size(), 20);
}

TEST_F(Save, RegisteredEntryWithoutWriterCreatesNothing) {
    // The flags make this entry one without a writer: the flag is set, no file is created and no
    // finish event fires.
    TScopedFormat scoped(ExternalEntry("XTS", true, false));
    io.SaveFile(dir / "a.xts");
    EXPECT_TRUE(io.Aborting());
    EXPECT_TRUE(dir.Names().empty());
    EXPECT_EQ(finished, 0);
}

TEST_F(Save, StreamHeaderCarriesTagAndLengthAndLoadsBack) {
    io.StreamHeaders = true;
    TMemoryStream s;
    io.SaveStreamAs(s, iffJPEG);
    io.SaveStreamAs(s, iffTIFF);
    ASSERT_FALSE(io.Aborting());
    const Bytes& data = s.Data();
    // Each image is preceded by a 12-byte header: an 8-byte tag, then a length whose low byte is
    // 20 and whose other bytes are zero. Two images take 2 * (12 + 20) = 64 bytes, and the second
    // header starts at 32.
    ASSERT_EQ(data.size(), 2 * (12u + 20u));
    EXPECT_EQ(std::memcmp(data.data(), "JFIF\0\0\0\0", 8), 0);
    EXPECT_EQ(data[8], 20);
    EXPECT_EQ(data[9] | data[10] | data[11], 0);
    EXPECT_EQ(std::memcmp(data.data() + 32, "TIFF\0\0\0\0", 8), 0);
    EXPECT_EQ(io.Params().FileType, iffTIFF);

    s.SetPosition(0);
    io.IEBitmap()->Release();
    // LoadStream reads the header and picks the reader from its tag.
    io.LoadStream(s);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(CodecState().lastRead, iffJPEG);
    EXPECT_EQ(io.IEBitmap()->Width(), 3);
    s.SetPosition(32);
    io.LoadStream(s);
    EXPECT_EQ(CodecState().lastRead, iffTIFF);

    io.StreamHeaders = false;
    TMemoryStream bare;
    io.SaveStreamAs(bare, iffPNG);
    // Without headers, only the 20 bytes of the image are written.
    EXPECT_EQ(bare.Size(), 20);
}

TEST_F(Save, StreamCodesWithoutWriterWriteNothing) {
    // These codes have no stream writer: each call sets the flag, writes nothing and fires no
    // finish event.
    for (TIEFileFormat format : {iffCUR, iffWMF, iffEMF, iffRAW, iffAVI, iffIEV, 99}) {
        TMemoryStream s;
        io.SetAborting(false);
        io.SaveStreamAs(s, format);
        EXPECT_TRUE(io.Aborting()) << format;
        EXPECT_EQ(s.Size(), 0) << format;
    }
    EXPECT_EQ(finished, 0);
}

} // namespace
} // namespace vardelo
