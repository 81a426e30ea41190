// Drawing a checked metafile into the bitmap: the target size, the picture drawn over the
// background colour, and transparency wherever the drawing leaves the canvas untouched.
#include <algorithm>

#include "imaging/core/image_limits.h"
#include "imaging/core/library_settings.h"
#include "imaging/formats/meta/meta.h"
#include "imaging/formats/meta/metafile_svg.h"

namespace vardelo {

namespace {

constexpr int kLongestSide = 16000;

const char* FormatName(const TMetafile& m) {
    return m.enhanced ? "EMF" : "WMF";
}

// Where the SVG document of an EMF lands: the library maps the header's bounds (device units)
// to the document's width; the picture is the frame, which may be larger or smaller.
TSvgPlacement EmfPlacement(const TEmfLayout& e, double svgWidth, int width, int height) {
    const double scale = svgWidth / e.bounds.Width();
    TMetafileRect frame = e.bounds;
    if (e.deviceWidth > 0 && e.deviceHeight > 0 && e.millimetresWidth > 0 &&
        e.millimetresHeight > 0 && e.frame.Width() > 0 && e.frame.Height() > 0) {
        const double sx = double(e.deviceWidth) / (e.millimetresWidth * 100.0);
        const double sy = double(e.deviceHeight) / (e.millimetresHeight * 100.0);
        frame = {e.frame.left * sx, e.frame.top * sy, e.frame.right * sx, e.frame.bottom * sy};
    }
    TSvgPlacement p;
    p.scaleX = width / (frame.Width() * scale);
    p.scaleY = height / (frame.Height() * scale);
    p.offsetX = (e.bounds.left - frame.left) * width / frame.Width();
    p.offsetY = (e.bounds.top - frame.top) * height / frame.Height();
    return p;
}

// The drawing as SVG with its placement; `nothing`: the file draws nothing at all.
bool MakeSvg(TMetafile& m, int width, int height, std::string& svg, TSvgPlacement& placement,
             bool& nothing, std::string& why) {
    nothing = false;
    if (m.enhanced) {
        if (m.emf.emptyBounds) return nothing = true, true;
        placement = EmfPlacement(m.emf, width, width, height);
        return EmfToSvg(m.bytes, width, svg, why);
    }
    return WmfToSvg(m.bytes, m.wmf, width, height, svg, why);
}

} // namespace

bool MetafileOwnSize(TMetafile& m, int& width, int& height, std::string& why) {
    width = m.enhanced ? m.emf.ownWidth : m.wmf.ownWidth;
    height = m.enhanced ? m.emf.ownHeight : m.wmf.ownHeight;
    if (!m.enhanced && !m.wmf.hasPicture) return WmfDrawingSize(m.bytes, width, height, why);
    return true;
}

void ImportMetafile(TMetafile& m, int width, int height, bool withAlpha, TRGB background,
                    TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress) {
    if (width == 0 || height == 0) return progress.Abort("a metafile cannot be drawn at size 0");
    std::string why;
    int ownWidth = 0, ownHeight = 0;
    if (!MetafileOwnSize(m, ownWidth, ownHeight, why)) return progress.Abort(why);
    int64_t w = width, h = height;
    if (width < 0 && height < 0)
        w = ownWidth, h = ownHeight;
    else if (width < 0)
        w = ownHeight > 0 ? h * ownWidth / ownHeight : 0;
    else if (height < 0)
        h = ownWidth > 0 ? int64_t(ownHeight) * w / ownWidth : 0;
    if (w <= 0 || h <= 0)
        return progress.Abort(std::string("the ") + FormatName(m) +
                              " picture's size works out to 0 pixels");
    // The longer side at most 16000 pixels, the aspect kept; a side never shrinks to nothing.
    if (w > kLongestSide || h > kLongestSide) {
        if (w >= h)
            h = std::max<int64_t>(1, h * kLongestSide / w), w = kLongestSide;
        else
            w = std::max<int64_t>(1, w * kLongestSide / h), h = kLongestSide;
    }
    if (!IECheckImageSize(w, h, FormatName(m), progress)) return;

    params.FileType = m.enhanced ? iffEMF : iffWMF;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Width = int(w);
    params.Height = int(h);
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.ColorMap.clear();
    params.ColorMapCount = 0;

    std::string svg;
    TSvgPlacement placement;
    bool nothing = false;
    if (!MakeSvg(m, int(w), int(h), svg, placement, nothing, why)) return progress.Abort(why);

    bitmap.Reallocate(int(w), int(h), ie24RGB);
    TIEBitmap* alpha = withAlpha ? bitmap.AlphaBitmap() : nullptr;
    progress.PercentPerRow = 100.0 / double(h);
    auto put = [&](int y, const uint32_t* argb) {
        auto* out = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        uint8_t* a = alpha ? alpha->RowPointer(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = argb ? argb[x] : 0;
            const int cover = int(p >> 24), rest = 255 - cover;
            if (a) a[x] = cover == 0 ? 0 : 255;
            // Premultiplied colour over the background.
            out[x].r = uint8_t(((p >> 16) & 255) + (background.r * rest + 127) / 255);
            out[x].g = uint8_t(((p >> 8) & 255) + (background.g * rest + 127) / 255);
            out[x].b = uint8_t((p & 255) + (background.b * rest + 127) / 255);
        }
        progress.Row();
    };
    if (nothing) {
        for (int y = 0; y < h; ++y) put(y, nullptr);
        return;
    }
    if (!RenderSvg(svg, placement, int(w), int(h), put, why)) progress.Abort(why);
}

} // namespace vardelo
