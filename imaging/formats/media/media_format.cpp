// The video format's content test and descriptor, and the module that reads it.
#include <cstring>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/media/media.h"

namespace vardelo {

bool IsAvi(TStream& stream) {
    uint8_t head[12];
    // A stream holding fewer than twelve bytes fails the test here, before any comparison.
    if (PeekBytes(stream, head, sizeof head) != sizeof head) return false;
    // Bytes 4 to 7 hold the RIFF chunk size, which is not checked; only the tag at 0 and the form
    // type at 8 decide.
    return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

constinit const TIECodecModule kMediaModule{
    .Name = "media",
    .Title = "media",
    .Package = VARDELO_CODECS_PACKAGE,
};

// The descriptor's Reader and Module both lead to kMediaModule above, which does the reading.
constinit const TIEFormatDescriptor kAviFormat{
    .Format = iffAVI,
    .Description = "Video for Windows",
    .Extensions = "AVI",
    .Registered = false,
    .ContentTest = IsAvi,
    .DetectRank = 17,
    .Reader = IEModuleReader<iffAVI>,
    .ReadsStreams = false,
    .Module = &kMediaModule,
};

} // namespace vardelo
