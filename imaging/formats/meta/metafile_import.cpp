// Drawing a checked metafile into the bitmap: the target size, the picture drawn over the
// background colour, and transparency wherever the drawing leaves the canvas untouched.
#include <algorithm>

#include "imaging/core/image_limits.h"
#include "imaging/core/library_settings.h"
#include "imaging/formats/meta/draw_client.h"
#include "imaging/formats/meta/meta.h"

namespace vardelo {

namespace {

constexpr int kLongestSide = draw::kMaxSide;

const char* FormatName(const TMetafile& m) {
    return m.enhanced ? "EMF" : "WMF";
}

// Where the SVG document of an EMF lands: the library maps the header's bounds (device units)
// to the document's width; the picture is the frame, which may be larger or smaller.
void PlaceEmf(const TEmfLayout& e, int width, int height, draw::TRequest& r) {
    const double scale = double(width) / e.bounds.Width();
    TMetafileRect frame = e.bounds;
    if (e.deviceWidth > 0 && e.deviceHeight > 0 && e.millimetresWidth > 0 &&
        e.millimetresHeight > 0 && e.frame.Width() > 0 && e.frame.Height() > 0) {
        const double sx = double(e.deviceWidth) / (e.millimetresWidth * 100.0);
        const double sy = double(e.deviceHeight) / (e.millimetresHeight * 100.0);
        frame = {e.frame.left * sx, e.frame.top * sy, e.frame.right * sx, e.frame.bottom * sy};
    }
    r.scaleX = width / (frame.Width() * scale);
    r.scaleY = height / (frame.Height() * scale);
    r.offsetX = (e.bounds.left - frame.left) * width / frame.Width();
    r.offsetY = (e.bounds.top - frame.top) * height / frame.Height();
}

// What the drawing program is asked to draw.
draw::TRequest DrawRequest(const TMetafile& m, int width, int height) {
    draw::TRequest r;
    r.job = m.enhanced ? draw::TJob::DrawEmf : draw::TJob::DrawWmf;
    r.width = width;
    r.height = height;
    r.metafileBytes = m.bytes.size();
    if (m.enhanced) {
        PlaceEmf(m.emf, width, height, r);
    } else if (m.wmf.hasPicture) {
        r.hasPicture = 1;
        r.left = m.wmf.picture.left, r.top = m.wmf.picture.top;
        r.right = m.wmf.picture.right, r.bottom = m.wmf.picture.bottom;
    }
    return r;
}

} // namespace

bool MetafileOwnSize(TMetafile& m, int& width, int& height, std::string& why) {
    width = m.enhanced ? m.emf.ownWidth : m.wmf.ownWidth;
    height = m.enhanced ? m.emf.ownHeight : m.wmf.ownHeight;
    if (!m.enhanced && !m.wmf.hasPicture) return MeasureInProgram(m.bytes, width, height, why);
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
    // An EMF whose bounds are empty draws nothing at all: no renderer is needed for that.
    if (m.enhanced && m.emf.emptyBounds) {
        for (int y = 0; y < h; ++y) put(y, nullptr);
        return;
    }
    if (!DrawInProgram(DrawRequest(m, int(w), int(h)), m.bytes, put, why)) progress.Abort(why);
}

} // namespace vardelo
