// The metafile formats. Loads from streams leave them alone: they are read from files only.
#include "imaging/formats/meta/draw_client.h"
#include "imaging/formats/meta/meta.h"

namespace vardelo {

// The drawing program, which holds the rendering libraries, comes with the codecs package.
constinit const TIECodecModule kMetafileModule{
    .Name = "metafile",
    .Title = "metafile",
    .Package = VARDELO_CODECS_PACKAGE,
    .ProgramInstalled = DrawProgramInstalled,
};

constinit const TIEFormatDescriptor kWmfFormat{
    .Format = iffWMF,
    .Description = "Windows Metafile",
    .Extensions = "WMF",
    .ContentTest = IsWmf,
    .DetectRank = 19,
    .Reader = ReadWmf,
    .ReadsStreams = false,
    .BeforeRead = KeepMetafileBackground,
    .Module = &kMetafileModule,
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
    .Module = &kMetafileModule,
};

} // namespace vardelo
