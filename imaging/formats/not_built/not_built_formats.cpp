// Descriptors of the formats that are named but not built. They have no content test: nothing
// is recognised as one of them by its bytes; none would be read from a stream.
#include "imaging/formats/not_built/not_built.h"

namespace vardelo {

constinit const TIEFormatDescriptor kWbmpFormat{
    .Format = iffWBMP,
    .Description = "Wireless Bitmap",
    .Extensions = "WBMP",
    .ReadsStreams = false,
    .SaveExtensions = "wbmp",
    .StreamTag = "WBMP",
};

constinit const TIEFormatDescriptor kPostScriptFormat{
    .Format = iffPS,
    .Description = "PostScript Level 2",
    .Extensions = "PS;EPS",
    .ReadsStreams = false,
    .SaveExtensions = "ps;eps",
    .StreamTag = "PS",
};

constinit const TIEFormatDescriptor kPdfFormat{
    .Format = iffPDF,
    .Description = "Adobe PDF",
    .Extensions = "PDF",
    .ReadsStreams = false,
    .SaveExtensions = "pdf",
    .StreamTag = "PDF",
};

constinit const TIEFormatDescriptor kVectorObjectsFormat{
    .Format = iffIEV,
    .Description = "Vectorial objects",
    .Extensions = "IEV",
    .ReadsStreams = false,
};

constinit const TIEFormatDescriptor kLayersFormat{
    .Format = iffLYR,
    .Description = "Layers",
    .Extensions = "LYR",
    .ReadsStreams = false,
};

constinit const TIEFormatDescriptor kLayersAndObjectsFormat{
    .Format = iffALL,
    .Description = "Layers and objects",
    .Extensions = "ALL",
    .ReadsStreams = false,
};

} // namespace vardelo
