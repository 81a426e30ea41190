#include "app/engine_steps.h"

#include <utility>

#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {
namespace {

// Formats whose writers keep an image's transparency; the others get it flattened.
bool StoresTransparency(TIEFileFormat format) {
    switch (format) {
    case iffPNG:
    case iffTGA:
    case iffTIFF:
    case iffICO:
    case iffPSD:
    case iffWEBP:
    case iffJXL:
    case iffHEIF:
    case iffAVIF:
        return true;
    default:
        return false;
    }
}

void DeleteMarkers(TIEMarkerList& markers, uint8_t code) {
    for (int i = markers.MarkerCount() - 1; i >= 0; --i)
        if (markers.MarkerCode(i) == code) markers.DeleteMarker(i);
}

} // namespace

bool TurnUpright(TIEBitmap& bitmap, TIOParamsVals& params) {
    const int code = params.Orientation();
    if (code < 2 || code > 8) return false;
    ApplyExifOrientation(bitmap, code);
    params.SetOrientation(1);
    return code >= 5;
}

void ResetFormatOptions(TIEBitmap& bitmap, TIOParamsVals& params, TIEFileFormat target,
                        TColor background) {
    if (target == iffUnknown || target == params.FileType) return;
    // What describes the picture rather than how a format stores it goes along.
    const TIEExifFields exif = params;
    const int orientation = params.Orientation();
    TIEIPTCInfoList iptc = params.IptcInfo;
    std::string xmp = std::move(params.XmpPacket);
    std::unique_ptr<TIEICC> icc = std::move(params.InputICC);
    const int dpiX = params.DpiX(), dpiY = params.DpiY();
    // The JPEG a JPEG XL file was made from is the picture itself, coded (see UnchangedSource).
    std::vector<uint8_t> jpeg = std::move(params.JxlJpegData);

    params.SetDefaults();
    static_cast<TIEExifFields&>(params) = exif;
    params.SetOrientation(orientation);
    params.IptcInfo = std::move(iptc);
    params.IptcInfo.UserChanged = params.IptcInfo.Count() > 0; // stored anew by the writer
    params.XmpPacket = std::move(xmp);
    params.InputICC = std::move(icc);
    params.SetDpiX(dpiX);
    params.SetDpiY(dpiY);
    params.JxlJpegData = std::move(jpeg);

    if (bitmap.HasAlpha() && !StoresTransparency(target)) bitmap.DropAlpha(true, background);
}

void StripMetadata(TIOParamsVals& params, bool icc) {
    params.ResetExif();
    params.ExifThumbnail.reset();
    params.IptcInfo.Clear();
    params.IptcInfo.UserChanged = true;
    params.XmpPacket.clear();
    params.ImagingAnnotations.reset();
    TIEMarkerList& markers = params.JpegMarkers;
    DeleteMarkers(markers, kJpegAPP1); // EXIF and XMP
    DeleteMarkers(markers, kJpegAPP13);
    DeleteMarkers(markers, kJpegCOM);
    params.GifComments.clear();
    params.PngTextKeys.clear();
    params.PngTextValues.clear();
    params.PxmComments.clear();
    params.TiffImageDescription.clear();
    params.TgaDescriptor.clear();
    params.TgaAuthor.clear();
    if (icc) {
        DeleteMarkers(markers, kJpegAPP2);
        params.InputICC.reset();
    }
}

} // namespace vardelo
