// The portable any-map format's descriptor (PBM, PGM, PPM).
#include "imaging/formats/pnm/pnm.h"

namespace vardelo {

constinit const TIEFormatDescriptor kPxmFormat{
    .Format = iffPXM,
    .Description = "Portable Pixmap, GrayMap, BitMap",
    .Extensions = "PXM;PPM;PGM;PBM",
    .ContentTest = IsPxm,
    .DetectRank = 13,
    .Reader = PxmReader,
    .Writer = PxmWriter,
    .SaveExtensions = "pxm;pbm;pgm;ppm",
    .WriterInput = TIEWriterInput::Rgb24Or1gOrRgb48,
    .StreamTag = "PXM",
};

} // namespace vardelo
