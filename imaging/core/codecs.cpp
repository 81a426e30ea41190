#include "imaging/core/codecs.h"

#include "imaging/formats/bmp.h"
#include "imaging/formats/gif.h"
#include "imaging/formats/png.h"
#include "imaging/formats/tiff.h"
#include "imaging/jpeg/jpeg.h"

namespace vardelo {

namespace {

// One row per built-in codec: { format code, reader, writer }. TIFF's row serves .xif, TGA's
// .pix, the JPEG 2000 reader both iffJP2 and iffJ2K (two rows), the icon reader iffICO and
// iffCUR (the cursor row has no writer), the video-frame reader iffAVI.
constexpr TIECodecRow kBuiltInCodecs[] = {
    {iffTIFF, TiffReader, WriteTiffFile},
    {iffGIF, GifReader, GifWriter},
    {iffJPEG, ReadJpeg, WriteJpeg},
    {iffBMP, BmpReader, BmpWriter},
    {iffPNG, ReadPng, WritePng},
};

} // namespace

TIECodecTable BuiltInCodecs() {
    return kBuiltInCodecs;
}

const TIECodecRow* FindCodec(TIECodecTable table, TIEFileFormat format) {
    if (format == iffUnknown) return nullptr;
    for (const TIECodecRow& row : table)
        if (row.Format == format) return &row;
    return nullptr;
}

} // namespace vardelo
