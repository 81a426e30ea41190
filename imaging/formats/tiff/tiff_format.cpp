// The TIFF family's formats: TIFF itself, and camera raw files built on TIFF's structure, which
// are recognised but not decoded.
#include "imaging/core/stream_peek.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

namespace {

bool TiffContent(TStream& stream) {
    if (BytesLeft(stream) > 12 && PeekTag(stream) == "TIFF") return true;
    return IsTiff(stream) && !IsCameraRawTiff(stream);
}

} // namespace

constinit const TIEFormatDescriptor kTiffFormat{
    .Format = iffTIFF,
    .Description = "TIFF Bitmap",
    .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
    .DialogPages = ppTIFF,
    .ContentTest = TiffContent,
    .DetectRank = 7,
    .Reader = TiffReader,
    .OpensFileFirst = true,
    .Writer = WriteTiffFile,
    .SaveExtensions = "tif;tiff;fax;g3f;g3n",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "TIFF",
};

// Tested after the formats registered from outside: only what nothing else claims is raw.
constinit const TIEFormatDescriptor kCameraRawFormat{
    .Format = iffRAW,
    .Description = "Camera RAW",
    .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
    .ContentTest = IsCameraRawTiff,
    .DetectRank = 2 * kExternalDetectRank,
    .NamedContent = iffTIFF,
    .OpensFileFirst = true,
};

} // namespace vardelo
