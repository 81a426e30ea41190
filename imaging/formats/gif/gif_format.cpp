// The GIF format's descriptor.
#include "imaging/core/params.h"
#include "imaging/formats/gif/gif.h"

namespace vardelo {

namespace {

// A GIF says what its empty canvas looks like: the transparent colour when it has one, else the
// screen background.
bool GifCanvas(const TIOParamsVals& params, TRGB& color) {
    color = params.GifTransparent ? params.GifTransparentColor : params.GifBackground;
    return true;
}

} // namespace

constinit const TIEFormatDescriptor kGifFormat{
    .Format = iffGIF,
    .Description = "CompuServe Bitmap",
    .Extensions = "GIF",
    .DialogPages = ppGIF,
    .ContentTest = IsGif,
    .DetectRank = 2,
    .Reader = GifReader,
    .OpensFileFirst = true,
    .CanvasColor = GifCanvas,
    .Writer = GifWriter,
    .SaveExtensions = "gif",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "GIF",
};

} // namespace vardelo
