// The JPEG 2000 family's formats: the JP2 file format and the bare code stream.
#include "imaging/formats/j2k/j2k.h"

namespace vardelo {

constinit const TIEFormatDescriptor kJp2Format{
    .Format = iffJP2,
    .Description = "JPEG2000",
    .Extensions = "JP2",
    .DialogPages = ppJ2000,
    .ContentTest = IsJp2,
    .DetectRank = 15,
    .Reader = ReadJ2k,
    .OpensFileFirst = true,
    .Writer = WriteJp2,
    .SaveExtensions = "jp2",
    .StreamTag = "JP2",
};

constinit const TIEFormatDescriptor kJ2kFormat{
    .Format = iffJ2K,
    .Description = "JPEG2000 Code Stream",
    .Extensions = "J2K;JPC;J2C",
    .DialogPages = ppJ2000,
    .ContentTest = IsJ2k,
    .DetectRank = 16,
    .Reader = ReadJ2k,
    .OpensFileFirst = true,
    .Writer = WriteJ2kCodeStream,
    .SaveExtensions = "j2k;jpc;j2c",
    .StreamTag = "J2K",
};

} // namespace vardelo
