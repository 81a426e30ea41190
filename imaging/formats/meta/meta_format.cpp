// The metafile formats. Loads from streams leave them alone: they are read from files only.
#include "imaging/formats/meta/meta.h"

namespace vardelo {

constinit const TIEFormatDescriptor kWmfFormat{
    .Format = iffWMF,
    .Description = "Windows Metafile",
    .Extensions = "WMF",
    .ContentTest = IsWmf,
    .DetectRank = 19,
    .Reader = ReadWmf,
    .ReadsStreams = false,
    .BeforeRead = KeepMetafileBackground,
};

constinit const TIEFormatDescriptor kEmfFormat{
    .Format = iffEMF,
    .Description = "Enhanced Windows Metafile",
    .Extensions = "EMF",
    .ContentTest = IsEmf,
    .DetectRank = 20,
    .Reader = ReadEmf,
    .ReadsStreams = false,
    .BeforeRead = KeepMetafileBackground,
};

} // namespace vardelo
