// The WebP format's descriptor, its content test and the module that reads and writes it.
#include "imaging/core/stream_peek.h"
#include "imaging/formats/webp/webp.h"

namespace vardelo {

bool IsWebp(TStream& stream) {
    uint8_t h[12];
    if (PeekBytes(stream, h, sizeof h) != sizeof h) return false;
    return GetU32BE(h) == 0x52494646 /* RIFF */ && GetU32BE(h + 8) == 0x57454250 /* WEBP */;
}

constinit const TIECodecModule kWebpModule{
    .Name = "webp",
    .Title = "WebP",
    .Package = VARDELO_CODECS_PACKAGE,
};

// The writer takes any pixel format and the alpha channel as a mask, as PNG does: WebP keeps
// transparency, and rows of any format become its colours one at a time.
constinit const TIEFormatDescriptor kWebpFormat{
    .Format = iffWEBP,
    .Description = "WebP",
    .Extensions = "WEBP",
    .ContentTest = IsWebp,
    .DetectRank = 22,
    .Reader = IEModuleReader<iffWEBP>,
    .Writer = IEModuleWriter<iffWEBP>,
    .SaveExtensions = "webp",
    .WriterInput = TIEWriterInput::AnyFormat,
    .WriterTakesMask = true,
    .StreamTag = "WEBP",
    .Module = &kWebpModule,
};

} // namespace vardelo
