// The Photoshop format's descriptor.
#include "imaging/formats/psd/psd.h"

namespace vardelo {

// Lists PSD at detection rank 21 with ReadPsd and WritePsd. OpensFileFirst is set, and the writer
// takes the bitmap in its own pixel format.
constinit const TIEFormatDescriptor kPsdFormat{
    .Format = iffPSD,
    .Description = "Photoshop PSD",
    .Extensions = "PSD",
    .ContentTest = IsPsd,
    .DetectRank = 21,
    .Reader = ReadPsd,
    .OpensFileFirst = true,
    .Writer = WritePsd,
    .SaveExtensions = "psd",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "PSD",
};

} // namespace vardelo
