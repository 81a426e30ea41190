// The TIFF structure of an EXIF block: the EXIF directory and its thumbnail page.
#include <vector>

#include "imaging/core/errors.h"
#include "imaging/formats/common/tiff_exif_write.h"
#include "imaging/formats/common/tiff_tag_writer.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

std::vector<uint8_t> BuildTiffExifData(const TIOParamsVals& params) {
    TMemoryStream s;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    {
        TTiffTagWriter w(s, progress);
        // Eight zero bytes hold the header's place until the directory's offset is known.
        const uint8_t placeholder[8] = {};
        w.Write(placeholder, 8);
        WriteTiffExifTags(w, params);
        const uint32_t ifd = w.WriteDirectory(0);
        // Goes back to write the little-endian header and directory offset, then returns to the
        // end so the thumbnail page follows.
        s.SetPosition(0);
        const uint8_t header[4] = {'I', 'I', 42, 0};
        w.Write(header, 4);
        w.WriteU32(ifd);
        s.Seek(0, TSeekOrigin::End);
    }
    // An abort while writing the tags yields an empty block.
    if (aborting) return {};
    TIEBitmap* thumb = params.ExifThumbnail.get();
    if (thumb && !thumb->IsEmpty()) {
        TIOParamsVals tp;
        tp.SetImageIndex(1);
        tp.TiffCompression = tcOldJpeg;
        // The bytes written so far are kept, so that if the thumbnail page throws, the block falls
        // back to them.
        const std::vector<uint8_t> before = s.Data();
        try {
            WriteTiff(s, true, thumb, progress, tp);
        } catch (const EIEException&) {
            aborting = true;
        }
        if (aborting) return before; // the EXIF fields without their thumbnail
    }
    return std::move(s.Data());
}

} // namespace vardelo
