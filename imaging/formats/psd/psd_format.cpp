// The Photoshop format's descriptor.
#include "imaging/formats/psd/psd.h"

namespace vardelo {

constinit const TIEFormatDescriptor kPsdFormat{
    .Format = iffPSD,
    .Description = "Photoshop PSD",
    .Extensions = "PSD",
    .ContentTest = IsPsd,
    .DetectRank = 21,
    .OpensFileFirst = true,
    .SaveExtensions = "psd",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "PSD",
};

} // namespace vardelo
