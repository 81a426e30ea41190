// The Targa format's descriptor.
#include "imaging/formats/tga/tga.h"

namespace vardelo {

// Reading accepts pix, while the save list has win in its place; WriterTakesMask matches the mask
// parameter WriteTga takes.
constinit const TIEFormatDescriptor kTgaFormat{
    .Format = iffTGA,
    .Description = "Targa Bitmap",
    .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    .DialogPages = ppTGA,
    .ContentTest = IsTga,
    .DetectRank = 12,
    .Reader = ReadTga,
    .Writer = WriteTga,
    .SaveExtensions = "tga;targa;vda;icb;vst;win",
    .WriterTakesMask = true,
    .StreamTag = "TGA",
};

} // namespace vardelo
