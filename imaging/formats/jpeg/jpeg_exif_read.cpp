// Reading the EXIF APP1 block: its TIFF structure goes through the TIFF reader twice, once for
// the tags of directory 0 and once for the thumbnail in directory 1.
#include <cstring>
#include <memory>

#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

bool ReadExifBlock(const uint8_t* payload, size_t length, TIOParamsVals& params) {
    static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!payload || length < 6 + 8 || std::memcmp(payload, kHeader, 6) != 0) return false;
    TMemoryStream tiff(payload + 6, length - 6);

    // Directory 0: the tags, without pixels, into a record of its own.
    TIOParamsVals tags;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TTiffReadOptions options;
    options.ParamsOnly = true;
    options.RelativeOffsets = true;
    int pages = 0;
    ReadTiff(nullptr, tiff, pages, tags, progress, options);
    if (aborting || pages == 0) return false;
    static_cast<TIEExifFields&>(params) = static_cast<const TIEExifFields&>(tags);
    params.ExifPresent = true;
    params.SetExifOrientation(tags.Orientation());

    // Directory 1: the thumbnail, small and upright.
    tiff.SetPosition(0);
    TIOParamsVals thumbParams;
    thumbParams.SetImageIndex(1);
    bool thumbAborting = false;
    TProgressRecord thumbProgress;
    thumbProgress.Aborting = &thumbAborting;
    TTiffReadOptions thumbOptions;
    thumbOptions.RelativeOffsets = true;
    thumbOptions.Thumbnail = true;
    auto thumb = std::make_unique<TIEBitmap>();
    ReadTiff(thumb.get(), tiff, pages, thumbParams, thumbProgress, thumbOptions);
    if (!thumbAborting && !thumb->IsEmpty()) {
        ApplyExifOrientation(*thumb, params.Orientation());
        params.ExifThumbnail = std::move(thumb);
    }
    return true;
}

} // namespace vardelo
