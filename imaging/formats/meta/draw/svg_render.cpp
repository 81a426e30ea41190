// librsvg glue: an SVG document drawn through cairo in bands of rows, so that a tall picture
// never needs a canvas of its full size.
#include <algorithm>
#include <memory>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "imaging/formats/meta/draw/metafile_svg.h"

namespace vardelo {

namespace {

// Pixels drawn at once: the canvas is made a band at a time so that a tall picture needs no
// canvas of its full size.
constexpr int64_t kBandPixels = int64_t(1) << 22;

struct TGObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct TSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TCairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct TErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string Message(GError* error, const char* fallback) {
    std::unique_ptr<GError, TErrorFree> owned(error);
    return std::string("librsvg: ") + (error && error->message ? error->message : fallback);
}

} // namespace

bool RenderSvg(const std::string& svg, const TSvgPlacement& placement, int width, int height,
               const std::function<bool(int y, const uint32_t* argb)>& row, std::string& why) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, TGObjectFree> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) return why = Message(error, "cannot read the drawing"), false;
    double docWidth = 0, docHeight = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &docWidth, &docHeight) ||
        !(docWidth > 0) || !(docHeight > 0))
        return why = "the drawing has no size", false;

    const int band = int(std::clamp<int64_t>(kBandPixels / width, 1, height));
    for (int y0 = 0; y0 < height; y0 += band) {
        const int rows = std::min(band, height - y0);
        std::unique_ptr<cairo_surface_t, TSurfaceFree> surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return why = "out of memory for the drawing", false;
        std::unique_ptr<cairo_t, TCairoFree> cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), placement.offsetX, placement.offsetY - y0);
        cairo_scale(cr.get(), placement.scaleX, placement.scaleY);
        // The document's own size as the viewport: user units map one to one.
        const RsvgRectangle viewport{0, 0, docWidth, docHeight};
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
            return why = Message(error, "cannot draw the picture"), false;
        cairo_surface_flush(surface.get());
        const uint8_t* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < rows; ++y)
            if (!row(y0 + y, reinterpret_cast<const uint32_t*>(data + int64_t(y) * stride)))
                return why = "the drawing cannot be handed back", false;
    }
    return true;
}

} // namespace vardelo
