// libwmf glue: the metafile played through the library's SVG device into memory. (Its raster
// device keeps no transparency and leaves out filled ellipses; the SVG device's colours are
// made exact by TWmfExactColours.)
#include <algorithm>
#include <memory>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/svg.h>
}

#include "imaging/formats/meta/draw/metafile_svg.h"
#include "imaging/formats/meta/draw/wmf_exact_colours.h"

namespace vardelo {

namespace {

struct TWmfApiFree {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using TWmfApiPtr = std::unique_ptr<wmfAPI, TWmfApiFree>;

const char* ErrorText(wmf_error_t error) {
    switch (error) {
    case wmf_E_InsMem:
        return "out of memory";
    case wmf_E_BadFile:
        return "the file cannot be read";
    case wmf_E_BadFormat:
        return "the records are not a valid metafile";
    case wmf_E_EOF:
        return "the records end too early";
    case wmf_E_DeviceError:
        return "the drawing device failed";
    case wmf_E_Glitch:
        return "internal error";
    case wmf_E_Assert:
        return "internal check failed";
    default:
        return "unknown error";
    }
}

// The library's messages are off: its failures come back as error codes.
TWmfApiPtr OpenApi(const TMetafileBytes& bytes, void (*device)(wmfAPI*), std::string& why) {
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = device;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (const wmf_error_t err = wmf_api_create(&api, flags, &options); err != wmf_E_None) {
        if (api) wmf_api_destroy(api);
        why = std::string("libwmf: ") + ErrorText(err);
        return nullptr;
    }
    TWmfApiPtr owned(api);
    // The library reads but does not change the data.
    auto* data = const_cast<unsigned char*>(bytes.data());
    if (const wmf_error_t err = wmf_mem_open(api, data, long(bytes.size())); err != wmf_E_None) {
        why = std::string("libwmf: ") + ErrorText(err);
        return nullptr;
    }
    return owned;
}

// libwmf's document lacks the namespace declarations SVG readers need, and places images
// twice (by their position and again by a transform); both are mended here.
void MendSvg(std::string& svg) {
    if (const size_t at = svg.find("<svg "); at != std::string::npos)
        svg.insert(at + 5, "xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
    for (size_t at = svg.find("<image "); at != std::string::npos;
         at = svg.find("<image ", at + 1)) {
        const size_t end = svg.find('>', at);
        const size_t t = svg.find("transform=\"", at);
        if (t == std::string::npos || t > end) continue;
        const size_t close = svg.find('"', t + 11);
        if (close == std::string::npos || close > end) continue;
        svg.erase(t, close + 1 - t);
    }
}

// The drawing's extent, or the picture the file names, in the library's units.
bool PictureBox(wmfAPI* api, const TWmfLayout& layout, wmfD_Rect& box, std::string& why) {
    if (const wmf_error_t err = wmf_scan(api, 0, &box); err != wmf_E_None)
        return why = std::string("libwmf: ") + ErrorText(err), false;
    if (layout.hasPicture) {
        box.TL.x = float(layout.picture.left);
        box.TL.y = float(layout.picture.top);
        box.BR.x = float(layout.picture.right);
        box.BR.y = float(layout.picture.bottom);
    }
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y))
        return why = "the metafile draws nothing", false;
    return true;
}

} // namespace

bool WmfDrawingSize(const TMetafileBytes& bytes, int& width, int& height, std::string& why) {
    TWmfApiPtr api = OpenApi(bytes, wmf_svg_function, why);
    if (!api) return false;
    wmfD_Rect box{};
    if (const wmf_error_t err = wmf_scan(api.get(), 0, &box); err != wmf_E_None)
        return why = std::string("libwmf: ") + ErrorText(err), false;
    unsigned int w = 0, h = 0;
    wmf_display_size(api.get(), &w, &h, kMetafilePixelsPerInch, kMetafilePixelsPerInch);
    width = int(std::min(w, 1000000000u));
    height = int(std::min(h, 1000000000u));
    return true;
}

bool WmfToSvg(const TMetafileBytes& bytes, const TWmfLayout& layout, int width, int height,
              std::string& svg, std::string& why) {
    TWmfApiPtr api = OpenApi(bytes, wmf_svg_function, why);
    if (!api) return false;
    wmfD_Rect box{};
    if (!PictureBox(api.get(), layout, box, why)) return false;
    TWmfExactColours colours(api.get(), svg);
    wmf_svg_t* device = WMF_SVG_GetData(api.get());
    device->out = colours.Stream();
    device->width = unsigned(width);
    device->height = unsigned(height);
    device->bbox = box;
    device->flags |= WMF_SVG_INLINE_IMAGES;
    const wmf_error_t err = wmf_play(api.get(), 0, &box);
    device->out = nullptr;
    if (err != wmf_E_None) return why = std::string("libwmf: ") + ErrorText(err), false;
    if (svg.empty()) return why = "libwmf produced no drawing", false;
    MendSvg(svg);
    return true;
}

} // namespace vardelo
