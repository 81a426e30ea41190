// The JPEG XL format's content test and descriptor, and the module that reads and writes it.
#include <cstring>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/jxl/jxl.h"

namespace vardelo {

bool IsJxl(TStream& stream) {
    // The container starts with its signature box: size 12, type "JXL ", then CR LF 0x87 LF.
    static constexpr uint8_t kContainer[12] = {0x00, 0x00, 0x00, 0x0C, 'J',  'X',
                                               'L',  ' ',  0x0D, 0x0A, 0x87, 0x0A};
    uint8_t head[12];
    const size_t got = PeekBytes(stream, head, sizeof head);
    if (got >= 2 && head[0] == 0xFF && head[1] == 0x0A) return true;
    return got == sizeof head && std::memcmp(head, kContainer, sizeof head) == 0;
}

constinit const TIECodecModule kJxlModule{
    .Name = "jxl",
    .Title = "JPEG XL",
    .Package = VARDELO_CODECS_PACKAGE,
};

constinit const TIEFormatDescriptor kJxlFormat{
    .Format = iffJXL,
    .Description = "JPEG XL",
    .Extensions = "JXL",
    .ContentTest = IsJxl,
    .DetectRank = 23,
    .Reader = IEModuleReader<iffJXL>,
    .Writer = IEModuleWriter<iffJXL>,
    .SaveExtensions = "jxl",
    .WriterInput = TIEWriterInput::AnyFormat,
    .WriterTakesMask = true,
    .StreamTag = "JXL",
    .Module = &kJxlModule,
};

} // namespace vardelo
