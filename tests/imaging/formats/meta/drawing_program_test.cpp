// The metafile readers draw through the program vardelo-draw: a program that is missing,
// crashes or answers nonsense fails that picture with a reason, and the user's locale does not
// reach the drawing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/imaging/formats/meta/metafile_load.h"
#include "tests/process_settings.h"

namespace vardelo {
namespace {

using test::LoadFrom;
using test::TBytes;
using test::TLoaded;

std::string ExecutableScript(const test::TTempDir& dir, const std::string& name,
                             const std::string& body) {
    const std::string path = dir.Path(name);
    test::WriteFileBytes(path, TBytes(body.begin(), body.end()));
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(DrawingProgram, FaultsFailThePictureWithAReason) {
    test::TTempDir dir;
    struct TCase {
        const char* name;
        std::string program;
        std::string reason; // part of the reason
    };
    const std::string missing = dir.Path("nowhere/vardelo-draw");
    const std::vector<TCase> cases = {
        // As when the codecs package is not installed.
        {"missing", missing, "files needs the Vardelo metafile module (package vardelo-codecs)"},
        {"crashes", ExecutableScript(dir, "crash", "#!/bin/sh\nkill -SEGV $$\n"),
         "the metafile renderer crashed drawing the picture (signal 11)"},
        {"crashes within its answer",
         ExecutableScript(dir, "crash-late", "#!/bin/sh\nprintf E\nkill -SEGV $$\n"),
         "the metafile renderer crashed drawing the picture (signal 11)"},
        {"runs out of processor time", ExecutableScript(dir, "cpu", "#!/bin/sh\nkill -XCPU $$\n"),
         "the metafile renderer ran out of processor time (120 seconds)"},
        {"exits without answer", "/bin/false",
         "the metafile renderer stopped before the picture was drawn"},
        {"answers nonsense", ExecutableScript(dir, "nonsense", "#!/bin/sh\nprintf 'Zzz'\n"),
         "the metafile renderer's answer is garbled"},
    };
    for (const TCase& c : cases) {
        const test::TScopedEnv program("VARDELO_DRAW", c.program);
        for (const test::TMetafileCase& p : test::MetafileKinds()) {
            SCOPED_TRACE(std::string(c.name) + " " + p.name);
            TLoaded l;
            LoadFrom(l, p.bytes, p.ext, clWhite);
            ASSERT_TRUE(l.io.Aborting());
            EXPECT_NE(l.io.AbortReason().find(c.reason), std::string::npos) << l.io.AbortReason();
        }
    }
    // The real program again: the pictures draw.
    TLoaded l;
    LoadFrom(l, test::MetafileKinds()[0].bytes, "wmf", clWhite);
    EXPECT_FALSE(l.io.Aborting()) << l.io.AbortReason();
}

// libwmf and libemf2svg print the SVG document's numbers with printf("%f"), which writes
// "12,5" under a decimal-comma locale; the drawing must not change with the user's locale.
TEST(DrawingProgram, CommaLocaleDrawsTheSamePixels) {
    for (const test::TMetafileCase& p : test::MetafileKinds()) {
        SCOPED_TRACE(p.name);
        TLoaded plain;
        LoadFrom(plain, p.bytes, p.ext, clWhite);
        ASSERT_FALSE(plain.io.Aborting()) << plain.io.AbortReason();
        std::vector<uint8_t> underComma;
        {
            const test::TCommaLocale comma;
            ASSERT_TRUE(test::TCommaLocale::Active()) << "de_DE.UTF-8 is not available";
            TLoaded l;
            LoadFrom(l, p.bytes, p.ext, clWhite);
            ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
            EXPECT_TRUE(test::Near(l.At(50, 35), 255, 0, 0)) << "rectangle";
            EXPECT_TRUE(test::Near(l.At(145, 35), 0, 0, 255)) << "ellipse";
            underComma = test::BitmapPixels(l.Bitmap(), true);
        }
        EXPECT_EQ(underComma, test::BitmapPixels(plain.Bitmap(), true));
    }
}

} // namespace
} // namespace vardelo
