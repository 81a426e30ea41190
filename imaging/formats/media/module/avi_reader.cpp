// The video reader: frame ImageIndex of the file's first video stream.
#include "imaging/formats/media/module/avi_file.h"

namespace vardelo {

void ReadAvi(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* /*maskOut*/) {
    TAviFile avi;
    if (OpenAviFile(avi, stream, params, progress) == 0) return;
    if (preview)
        AviStreamParams(avi, params);
    else
        LoadAviFrame(avi, params.ImageIndex(), bitmap, params, progress);
    CloseAviFile(avi);
}

} // namespace vardelo
