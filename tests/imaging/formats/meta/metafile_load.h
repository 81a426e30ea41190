// Loading the tests' metafiles through the engine, and the picture most tests draw.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/meta/metafile_builder.h"

namespace vardelo::test {

// Frame of 200 x 100 pixels at 96 per inch, in 0.01 mm.
inline const std::vector<int> kFrame200x100 = {0, 0, 5292, 2646};

// The common picture of both kinds: a red rectangle, a blue ellipse, a green line 3 wide at
// y 80, a bitmap of colour (200, 100, 50) at (150, 70) size 40 x 25, "Hi" at (20, 62).
inline TWmfBuilder WmfPicture() {
    TWmfBuilder b;
    b.WindowOrg(0, 0).WindowExt(200, 100);
    b.Pen(0, 0, 0, 0, 5).Select(0); // no outlines
    b.Brush(255, 0, 0).Select(1).Rectangle(10, 10, 90, 60);
    b.Brush(0, 0, 255).Select(2).Ellipse(100, 10, 190, 60);
    b.Pen(0, 128, 0, 3).Select(3).MoveTo(0, 80).LineTo(200, 80);
    b.BkMode(1).TextColor(0, 0, 0).Font(-20).Select(4).TextOut(20, 62, "Hi");
    b.StretchDib(150, 70, 40, 25, 2, 2, test::SolidDib(2, 2, 200, 100, 50));
    return b;
}

inline TEmfBuilder EmfPicture() {
    TEmfBuilder b;
    b.NullPen();
    b.Brush(1, 255, 0, 0).Select(1).Rectangle(10, 10, 90, 60);
    b.Brush(2, 0, 0, 255).Select(2).Ellipse(100, 10, 190, 60);
    b.Pen(3, 0, 128, 0, 3).Select(3).MoveTo(0, 80).LineTo(200, 80);
    b.BkMode(1).TextColor(0, 0, 0).Font(4, -20).Select(4).Text(20, 62, "Hi");
    b.StretchDib(150, 70, 40, 25, 2, 2, test::SolidDib(2, 2, 200, 100, 50));
    return b;
}

struct TLoaded {
    TImageIO io;
    TIEBitmap& Bitmap() { return *io.IEBitmap(); }
    TRGB At(int x, int y) { return Bitmap().GetPixelRGB(x, y); }
    int Alpha(int x, int y) {
        TIEBitmap* a = Bitmap().ExistingAlpha();
        return a ? a->RowPointer(y)[x] : 255;
    }
};

inline void LoadFrom(TLoaded& l, const TBytes& bytes, const std::string& ext, TColor background) {
    TTempDir dir;
    const std::string file = dir.Path("m." + ext);
    WriteFileBytes(file, bytes);
    l.io.SetBackground(background);
    l.io.LoadFile(file);
}

inline bool Near(TRGB c, int r, int g, int b, int tolerance = 8) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

// The three kinds of metafile picture, each drawing the same 200x100 picture: a plain WMF (its
// size measured from the drawing), a placeable WMF and an EMF.
struct TMetafileCase {
    const char* name;
    const char* ext;
    TBytes bytes;
};
inline std::vector<TMetafileCase> MetafileKinds() {
    return {
        {"wmf_plain", "wmf", WmfPicture().File()},
        {"wmf_placeable", "wmf", WmfPicture().File(true, 0, 0, 200, 100, 96)},
        {"emf", "emf", EmfPicture().File({0, 0, 199, 99}, kFrame200x100)},
    };
}

} // namespace vardelo::test
