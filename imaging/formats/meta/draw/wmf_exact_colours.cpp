// The wrapped callbacks of libwmf's SVG device and the stream that writes exact colours.
#include "imaging/formats/meta/draw/wmf_exact_colours.h"

#include <string_view>

extern "C" {
#include <libwmf/macro.h>
}

namespace vardelo {

namespace {

using TState = TWmfExactColours::TState;

TState& StateOf(wmfAPI* api) {
    return *static_cast<TState*>(api->user_data);
}

// A record's colours: its brush fills, its pen strokes, text is filled with the text colour and
// a pixel or a flood with its own colour.
template <typename TArg> void TakeColours(TState& s, const TArg* arg) {
    if (wmfBrush* brush = WMF_DC_BRUSH(arg->dc)) s.fill = *WMF_BRUSH_COLOR(brush);
    if (wmfPen* pen = WMF_DC_PEN(arg->dc)) s.stroke = *WMF_PEN_COLOR(pen);
}
void TakeColours(TState& s, const wmfDrawText_t* arg) {
    s.fill = *WMF_DC_TEXTCOLOR(arg->dc);
    s.stroke = s.fill;
}
void TakeColours(TState& s, const wmfDrawPixel_t* arg) {
    s.fill = arg->color;
    s.stroke = arg->color;
}
void TakeColours(TState& s, const wmfFlood_t* arg) {
    s.fill = arg->color;
    s.stroke = arg->color;
}

// The device's own callback `Member`, run with its record's colours known to the stream.
template <auto Member, typename TArg> void Wrapped(wmfAPI* api, TArg* arg) {
    TState& s = StateOf(api);
    s.drawing = arg && arg->dc;
    if (s.drawing) TakeColours(s, arg);
    if (s.device.*Member) (s.device.*Member)(api, arg);
    s.drawing = false;
}

template <typename> struct TArgOf;
template <typename TArg> struct TArgOf<void (*wmfFunctionReference::*)(wmfAPI*, TArg*)> {
    using Type = TArg;
};

template <auto Member> void Wrap(wmfFunctionReference& device) {
    device.*Member = &Wrapped<Member, typename TArgOf<decltype(Member)>::Type>;
}

std::string Hex(const wmfRGB& c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (const unsigned char v : {c.r, c.g, c.b}) out += kDigits[v >> 4], out += kDigits[v & 15];
    return out;
}

// The device writes each colour in a piece of its own: "fill:NAME", "stroke:NAME",
// "style=\"fill:NAME; stroke:none\" " (a pixel), and "fill-opacity:0.5; " for a fill in
// transparent background mode. Those pieces get the exact colour and full opacity.
std::string Exact(const TState& s, std::string_view piece) {
    if (piece == "fill-opacity:0.5; ") return "fill-opacity:1.0; ";
    struct TPrefix {
        std::string_view text;
        bool stroke;
    };
    for (const TPrefix& p :
         {TPrefix{"fill:", false}, TPrefix{"stroke:", true}, TPrefix{"style=\"fill:", false}}) {
        if (piece.substr(0, p.text.size()) != p.text) continue;
        size_t end = p.text.size();
        while (end < piece.size() && piece[end] >= 'a' && piece[end] <= 'z') ++end;
        const std::string_view name = piece.substr(p.text.size(), end - p.text.size());
        if (name.empty() || name == "none") break;
        return std::string(p.text) + Hex(p.stroke ? s.stroke : s.fill) +
               std::string(piece.substr(end));
    }
    return std::string(piece);
}

int PutPiece(char* text, void* context) {
    auto& s = *static_cast<TState*>(context);
    if (!text) return 0;
    if (s.drawing)
        s.svg->append(Exact(s, text));
    else
        s.svg->append(text);
    return 0;
}

int Rewind(void* context) {
    static_cast<TState*>(context)->svg->clear();
    return 0;
}

} // namespace

TWmfExactColours::TWmfExactColours(wmfAPI* api, std::string& svg) : api_(api) {
    auto& device = *static_cast<wmfFunctionReference*>(api->function_reference);
    state_.device = device;
    state_.svg = &svg;
    api->user_data = &state_;
    Wrap<&wmfFunctionReference::flood_interior>(device);
    Wrap<&wmfFunctionReference::flood_exterior>(device);
    Wrap<&wmfFunctionReference::draw_pixel>(device);
    Wrap<&wmfFunctionReference::draw_pie>(device);
    Wrap<&wmfFunctionReference::draw_chord>(device);
    Wrap<&wmfFunctionReference::draw_arc>(device);
    Wrap<&wmfFunctionReference::draw_ellipse>(device);
    Wrap<&wmfFunctionReference::draw_line>(device);
    Wrap<&wmfFunctionReference::poly_line>(device);
    Wrap<&wmfFunctionReference::draw_polygon>(device);
    Wrap<&wmfFunctionReference::draw_polypolygon>(device);
    Wrap<&wmfFunctionReference::draw_rectangle>(device);
    Wrap<&wmfFunctionReference::draw_text>(device);
    Wrap<&wmfFunctionReference::region_frame>(device);
    Wrap<&wmfFunctionReference::region_paint>(device);
    stream_.context = &state_;
    stream_.sputs = &PutPiece;
    stream_.reset = &Rewind;
}

TWmfExactColours::~TWmfExactColours() {
    // The device's own callbacks back, in case the API outlives this.
    *static_cast<wmfFunctionReference*>(api_->function_reference) = state_.device;
    api_->user_data = nullptr;
}

} // namespace vardelo
