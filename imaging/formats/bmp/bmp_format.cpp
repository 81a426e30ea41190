// The Windows bitmap format's descriptor.
#include "imaging/formats/bmp/bmp.h"

namespace vardelo {

// Ties IsBmp, BmpReader and BmpWriter into the format table; BMP, DIB and RLE are the extensions
// it recognises, and their lower-case forms are the ones offered for saving.
constinit const TIEFormatDescriptor kBmpFormat{
    .Format = iffBMP,
    .Description = "Windows Bitmap",
    .Extensions = "BMP;DIB;RLE",
    .DialogPages = ppBMP,
    .ContentTest = IsBmp,
    .DetectRank = 5,
    .Reader = BmpReader,
    .OpensFileFirst = true,
    .Writer = BmpWriter,
    .SaveExtensions = "bmp;dib;rle",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "BMP",
};

} // namespace vardelo
