// The PNG format's descriptor.
#include "imaging/core/params.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/png/png.h"

namespace vardelo {

namespace {

bool PngContent(TStream& stream) {
    return BytesLeft(stream) > 8 && IsPng(stream);
}

// A file without a background chunk keeps the component's background in the record.
void PngBackground(TIOParamsVals& params, TRGB background) {
    params.PngBackground = background;
}

} // namespace

constinit const TIEFormatDescriptor kPngFormat{
    .Format = iffPNG,
    .Description = "Portable Network Graphics",
    .Extensions = "PNG",
    .DialogPages = ppPNG,
    .ContentTest = PngContent,
    .DetectRank = 9,
    .Reader = ReadPng,
    .BeforeRead = PngBackground,
    .Writer = WritePng,
    .SaveExtensions = "png",
    .WriterInput = TIEWriterInput::AnyFormat,
    .WriterTakesMask = true,
    .StreamTag = "PNG",
};

} // namespace vardelo
