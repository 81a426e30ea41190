// The JPEG 2000 family's formats (the JP2 file format and the bare code stream) and the module
// that reads and writes them.
#include "imaging/formats/j2k/j2k.h"

namespace vardelo {

constinit const TIECodecModule kJpeg2000Module{
    .Name = "jpeg2000",
    .Title = "JPEG 2000",
    .Package = VARDELO_CODECS_PACKAGE,
};

constinit const TIEFormatDescriptor kJp2Format{
    .Format = iffJP2,
    .Description = "JPEG2000",
    .Extensions = "JP2",
    .DialogPages = ppJ2000,
    .ContentTest = IsJp2,
    .DetectRank = 15,
    .Reader = IEModuleReader<iffJP2>,
    .OpensFileFirst = true,
    .Writer = IEModuleWriter<iffJP2>,
    .SaveExtensions = "jp2",
    .StreamTag = "JP2",
    .Module = &kJpeg2000Module,
};

constinit const TIEFormatDescriptor kJ2kFormat{
    .Format = iffJ2K,
    .Description = "JPEG2000 Code Stream",
    .Extensions = "J2K;JPC;J2C",
    .DialogPages = ppJ2000,
    .ContentTest = IsJ2k,
    .DetectRank = 16,
    .Reader = IEModuleReader<iffJ2K>,
    .OpensFileFirst = true,
    .Writer = IEModuleWriter<iffJ2K>,
    .SaveExtensions = "j2k;jpc;j2c",
    .StreamTag = "J2K",
    .Module = &kJpeg2000Module,
};

} // namespace vardelo
