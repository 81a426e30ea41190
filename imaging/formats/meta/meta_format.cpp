// The metafile formats. Playing a metafile needs a file, so they are not read from streams.
#include "imaging/formats/meta/meta.h"

namespace vardelo {

constinit const TIEFormatDescriptor kWmfFormat{
    .Format = iffWMF,
    .Description = "Windows Metafile",
    .Extensions = "WMF",
    .ContentTest = IsWmf,
    .DetectRank = 19,
    .ReadsStreams = false,
};

constinit const TIEFormatDescriptor kEmfFormat{
    .Format = iffEMF,
    .Description = "Enhanced Windows Metafile",
    .Extensions = "EMF",
    .ContentTest = IsEmf,
    .DetectRank = 20,
    .ReadsStreams = false,
};

} // namespace vardelo
