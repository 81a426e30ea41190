// What the TIFF writer takes from the JPEG codec: JPEG-compressed strips and the IPTC block.
#include "imaging/core/params.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"

namespace vardelo {

void WriteTiffJpegData(TStream& out, TIEBitmap& bitmap, int quality, int colorSpace,
                       TProgressRecord& progress) {
    // A record of its own: only the quality and the colour space come from the TIFF options.
    TIOParamsVals jpeg;
    jpeg.JpegQuality = quality;
    jpeg.JpegColorSpace = colorSpace == 4 ? 0 : colorSpace;
    WriteJpegStream(out, bitmap, jpeg, progress);
}

std::vector<uint8_t> TiffIptcBlock(const TIEIPTCInfoList& list) {
    return BuildIptcBlock(list, false);
}

} // namespace vardelo
