// WMF colours come out as the file gives them, not as the nearest SVG colour name, and fills
// are opaque whatever the background mode (GDI's background mode concerns hatches, gaps in
// dashed lines and text backgrounds only).
#include <gtest/gtest.h>

#include <string>

#include "tests/imaging/formats/meta/metafile_load.h"

namespace vardelo {
namespace {

using test::TLoaded;
using test::TWmfBuilder;

// A brush of (200,100,50) (nearest name: chocolate), a pen of (17,34,51) 10 wide, text of
// (250,5,130), all in transparent background mode.
TWmfBuilder UnnamedColours() {
    TWmfBuilder b;
    b.WindowOrg(0, 0).WindowExt(200, 100).BkMode(1);
    b.Pen(0, 0, 0, 0, 5).Select(0);
    b.Brush(200, 100, 50).Select(1).Rectangle(10, 10, 90, 60);
    b.Pen(17, 34, 51, 10).Select(2).MoveTo(0, 85).LineTo(200, 85);
    b.TextColor(250, 5, 130).Font(-60).Select(3).TextOut(110, 5, "HH");
    return b;
}

TEST(WmfExactColours, PenBrushAndTextKeepTheirColours) {
    for (bool placeable : {false, true}) {
        SCOPED_TRACE(placeable ? "placeable" : "plain");
        TLoaded l;
        const test::TBytes bytes =
            placeable ? UnnamedColours().File(true, 0, 0, 200, 100, 96) : UnnamedColours().File();
        test::LoadFrom(l, bytes, "wmf", clWhite);
        ASSERT_FALSE(l.io.Aborting()) << l.io.AbortReason();
        struct TPoint {
            const char* what;
            int x, y, r, g, b;
        };
        for (const TPoint& p :
             {TPoint{"brush", 50, 35, 200, 100, 50}, TPoint{"brush", 15, 55, 200, 100, 50},
              TPoint{"pen", 50, 85, 17, 34, 51}, TPoint{"pen", 190, 85, 17, 34, 51}}) {
            const TRGB c = l.At(p.x, p.y);
            EXPECT_TRUE(test::Near(c, p.r, p.g, p.b, 1))
                << p.what << " at " << p.x << "," << p.y << ": " << int(c.r) << " " << int(c.g)
                << " " << int(c.b);
        }
        // The text's glyphs: their inner pixels have the text colour itself.
        int exact = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 100; x < 200; ++x) exact += test::Near(l.At(x, y), 250, 5, 130, 1);
        EXPECT_GT(exact, 40) << "text";
    }
}

} // namespace
} // namespace vardelo
