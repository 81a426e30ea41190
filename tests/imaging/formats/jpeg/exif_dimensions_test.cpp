// A resized photo's EXIF block names the size of the picture written, not its source's, and
// keeps its thumbnail; exiftool is the judge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::Convert;
using test::HaveConvert;
using test::HaveExiftool;
using test::TTempDir;

// Runs exiftool with -s3, which prints bare values one per line, and joins the output with each
// newline turned into a space, so two tags read back as "160 120 " with a trailing space; if popen
// fails the pipe is null, the loop never reads and the result is empty.
std::string Exiftool(const std::string& tags, const std::string& file) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("exiftool -s3 " + tags + " '" + file + "' 2>/dev/null").c_str(), "r"), pclose);
    char buf[4096];
    // Reads in 4096-byte chunks until fread returns zero, so output of any length is collected.
    for (size_t n; pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
    for (char& c : out)
        if (c == '\n') c = ' ';
    return out;
}

TEST(ExifDimensions, AResizedPhotoNamesItsNewSizeAndKeepsItsThumbnail) {
    if (!HaveConvert() || !HaveExiftool()) GTEST_SKIP() << "ImageMagick or exiftool missing";
    TTempDir dir;
    const std::string in = dir.Path("in.jpg"), thumb = dir.Path("thumb.jpg");
    // The source is a 160x120 plasma picture with a fixed seed, and the next line makes a 40x30
    // copy of it to embed as its EXIF thumbnail.
    ASSERT_TRUE(Convert("-seed 2 -size 160x120 plasma: -quality 90 '" + in + "'"));
    ASSERT_TRUE(Convert("'" + in + "' -resize 40x30 '" + thumb + "'"));
    // exiftool edits in place and stores the make, EXIF dimensions equal to the source's, and the
    // thumbnail read from the file.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=Vardelo -ExifImageWidth=160 "
                           "-ExifImageHeight=120 '-ThumbnailImage<=" +
                           thumb + "' '" + in + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The starting dimensions are confirmed here, so a later "80 60 " can only come from the save.
    ASSERT_EQ(Exiftool("-ExifImageWidth -ExifImageHeight", in), "160 120 ");

    TImageIO io;
    io.LoadFile(in);
    ASSERT_FALSE(io.Aborting());
    ASSERT_TRUE(io.Params().ExifPresent);
    // Width 80 with height -1 ends as 80x60 in the checks below, keeping the 4:3 shape of 160x120.
    TImageProc(*io.IEBitmap()).Resample(80, -1, rfNone);
    // The JPEG and TIFF writers are both checked from the same loaded record, one after the other.
    for (const char* name : {"out.jpg", "out.tif"}) {
        const std::string out = dir.Path(name);
        io.SaveFile(out);
        ASSERT_FALSE(io.Aborting()) << name;
        EXPECT_EQ(Exiftool("-ExifImageWidth -ExifImageHeight", out), "80 60 ") << name;
        EXPECT_EQ(Exiftool("-Make", out), "Vardelo ") << name;
    }
    // Only the JPEG output is checked for the thumbnail; any non-empty length means it survived
    // the save.
    EXPECT_NE(Exiftool("-ThumbnailLength", dir.Path("out.jpg")), "");
}

} // namespace
} // namespace vardelo
