// libwmf's SVG device with every colour as the file gives it. The device writes each colour as
// the nearest of the 147 SVG colour names ((200,100,50) comes out as "chocolate") and fills with
// half opacity whenever the background mode is transparent, which GDI never does. Its drawing
// callbacks are wrapped: each tells the output stream the colours of the record being drawn,
// and the stream writes those, as #rrggbb, where the device writes a name.
#pragma once

#include <string>

extern "C" {
#include <libwmf/api.h>
#include <libwmf/ipa.h>
}

namespace vardelo {

class TWmfExactColours {
public:
    // `api` was made with libwmf's SVG device; the document is written into `svg`. Lives as
    // long as the API draws.
    TWmfExactColours(wmfAPI* api, std::string& svg);
    TWmfExactColours(const TWmfExactColours&) = delete;
    TWmfExactColours& operator=(const TWmfExactColours&) = delete;
    ~TWmfExactColours();

    // The stream the SVG device is to write to.
    wmfStream* Stream() { return &stream_; }

    // What the wrapped callbacks and the stream share.
    struct TState {
        wmfFunctionReference device{}; // the SVG device's own callbacks
        bool drawing = false;          // inside a wrapped callback
        wmfRGB fill{}, stroke{};       // that record's colours
        std::string* svg = nullptr;
    };

private:
    wmfAPI* api_;
    TState state_;
    wmfStream stream_{};
};

} // namespace vardelo
