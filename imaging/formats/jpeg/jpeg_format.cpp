// The JPEG format's descriptor.
#include "imaging/core/stream_peek.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {

// JPEG data may start anywhere in the first bytes, so this test runs late, after the formats
// with a fixed signature.
bool JpegContent(TStream& stream) {
    if (BytesLeft(stream) > 12 && PeekTag(stream) == "JFIF") return true;
    return IsJpeg(stream);
}

} // namespace

constinit const TIEFormatDescriptor kJpegFormat{
    .Format = iffJPEG,
    .Description = "JPEG Bitmap",
    .Extensions = "JPG;JPEG;JPE;JIF",
    .DialogPages = ppJPEG,
    .ContentTest = JpegContent,
    .DetectRank = 14,
    .Reader = ReadJpeg,
    .Writer = WriteJpeg,
    .SaveExtensions = "jpg;jpeg;jpe;jif",
    .StreamTag = "JFIF",
};

} // namespace vardelo
