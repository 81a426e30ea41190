#include "app/engine_steps.h"

#include <cctype>
#include <string_view>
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

} // namespace

bool WritesProfile(TIEFileFormat format) {
    switch (format) {
    case iffTIFF:
    case iffPNG:
    case iffWEBP:
    case iffJXL:
    case iffHEIF:
    case iffAVIF:
        return true;
    default:
        return false;
    }
}

namespace {

// Deletes the markers of `code`, or only those whose data starts with `signature`.
void DeleteMarkers(TIEMarkerList& markers, uint8_t code, std::string_view signature = {}) {
    for (int i = markers.MarkerCount() - 1; i >= 0; --i) {
        if (markers.MarkerCode(i) == code && markers.MarkerStartsWith(i, signature))
            markers.DeleteMarker(i);
    }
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

std::string RemoveXmpLocation(std::string xmp) {
    constexpr std::string_view kPrefix = "exif:GPS";
    auto nameEnd = [&](size_t at) {
        while (at < xmp.size() && (std::isalnum(uint8_t(xmp[at])) || xmp[at] == '_')) ++at;
        return at;
    };
    size_t at = 0;
    while ((at = xmp.find(kPrefix, at)) != std::string::npos) {
        const size_t end = nameEnd(at + kPrefix.size());
        const std::string name = xmp.substr(at, end - at);
        if (at > 0 && xmp[at - 1] == '<') {
            // An element: up to its end tag, or the end of a tag that closes itself.
            const size_t close = xmp.find('>', end);
            if (close == std::string::npos) break;
            size_t stop = close + 1;
            if (xmp[close - 1] != '/') {
                const size_t endTag = xmp.find("</" + name, close);
                const size_t endClose =
                    endTag == std::string::npos ? endTag : xmp.find('>', endTag);
                if (endClose == std::string::npos) break;
                stop = endClose + 1;
            }
            xmp.erase(at - 1, stop - (at - 1));
            at -= 1;
        } else if (at > 0 && std::isspace(uint8_t(xmp[at - 1]))) {
            // An attribute: name="value" or name='value', with the blank before it.
            size_t eq = end;
            while (eq < xmp.size() && std::isspace(uint8_t(xmp[eq]))) ++eq;
            if (eq >= xmp.size() || xmp[eq] != '=') {
                at = end;
                continue;
            }
            size_t quote = eq + 1;
            while (quote < xmp.size() && std::isspace(uint8_t(xmp[quote]))) ++quote;
            if (quote >= xmp.size() || (xmp[quote] != '"' && xmp[quote] != '\'')) break;
            const size_t closing = xmp.find(xmp[quote], quote + 1);
            if (closing == std::string::npos) break;
            xmp.erase(at - 1, closing + 1 - (at - 1));
            at -= 1;
        } else {
            at = end;
        }
    }
    return xmp;
}

void StripMetadata(TIOParamsVals& params, TStripLevel level) {
    if (level == TStripLevel::None) return;
    if (level == TStripLevel::Location) {
        static_cast<TIEExifGpsFields&>(params) = TIEExifGpsFields{};
        params.XmpPacket = RemoveXmpLocation(std::move(params.XmpPacket));
        // A JPEG writer keeps the source's EXIF segment when it cannot build a new one; here
        // that segment would carry the location along, so it goes and only a rebuilt one stays.
        DeleteMarkers(params.JpegMarkers, kJpegAPP1, "Exif");
        return;
    }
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
    if (level == TStripLevel::All) {
        DeleteMarkers(markers, kJpegAPP2);
        params.InputICC.reset();
    }
}

} // namespace vardelo
