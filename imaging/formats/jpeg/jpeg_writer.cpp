// JPEG encoding of the bitmap with the options and markers of the parameter record.
#include <algorithm>
#include <memory>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jpeg/jpeg_glue.h"
#include "imaging/formats/jpeg/jpeg_xmp.h"
#include "imaging/proc/row_convert.h"

namespace vardelo {

namespace {

J_COLOR_SPACE JpegColorSpaceOf(int code) {
    switch (code) {
    case 1:
        return JCS_GRAYSCALE;
    case 2:
        return JCS_YCbCr;
    case 3:
        return JCS_CMYK;
    case 4:
        return JCS_YCCK;
    default:
        return JCS_RGB;
    }
}

// The density fields hold 16 bits; 0 (and nonsense below it) means the default resolution.
UINT16 DensityOf(int dpi) {
    if (dpi <= 0) return UINT16(IEDefaultDpi());
    return UINT16(std::min(dpi, 65535));
}

int IndexOfXmpMarker(const TIEMarkerList& markers) {
    for (int i = 0; i < markers.MarkerCount(); ++i)
        if (markers.MarkerCode(i) == kJpegAPP1 &&
            IsXmpMarker(markers.MarkerData(i), size_t(markers.MarkerLength(i))))
            return i;
    return -1;
}

// Replaces the marker at `index` (or appends when -1) with `block`. A block too long for one
// segment leaves the list as it was rather than losing the old block.
void PutMarker(TIEMarkerList& markers, int index, uint8_t code, const std::vector<uint8_t>& block) {
    if (block.size() > size_t(kMaxMarkerPayload)) return;
    if (index >= 0)
        markers.ReplaceMarker(index, code, int(block.size()), block.data());
    else
        markers.AddMarker(code, block.data(), int(block.size()));
}

} // namespace

void RefreshJpegMarkers(TIOParamsVals& params) {
    TIEMarkerList& markers = params.JpegMarkers;

    if (params.IptcInfo.UserChanged ||
        (params.IptcInfo.Count() > 0 && markers.MarkerCount() == 0)) {
        const std::vector<uint8_t> block = BuildIptcBlock(params.IptcInfo, true);
        const int index = markers.IndexOfMarker(kJpegAPP13);
        if (!block.empty())
            PutMarker(markers, index, kJpegAPP13, block);
        else if (index >= 0)
            markers.DeleteMarker(index);
    }

    if (params.ExifPresent) {
        const std::vector<uint8_t> block = BuildExifBlock(params);
        // Without a new block the old one stays: dropping it would lose the file's EXIF data.
        if (!block.empty() && block.size() <= size_t(kMaxMarkerPayload)) {
            const int index = markers.IndexOfMarker(kJpegAPP1, std::string_view("Exif", 4));
            if (index >= 0) markers.DeleteMarker(index);
            markers.AddMarker(kJpegAPP1, block.data(), int(block.size()));
        }
    }

    if (!params.XmpPacket.empty()) {
        const std::vector<uint8_t> block = BuildXmpBlock(params);
        if (block.size() <= size_t(kMaxMarkerPayload)) {
            const int index = IndexOfXmpMarker(markers);
            if (index >= 0) markers.DeleteMarker(index);
            markers.AddMarker(kJpegAPP1, block.data(), int(block.size()));
        }
    }
}

void WriteJpegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TProgressRecord& progress) {
    bool localAbort = false;
    bool* aborting = progress.Aborting ? progress.Aborting : &localAbort;

    if (bitmap.Width() == 0 || bitmap.Height() == 0) {
        *aborting = true;
        return;
    }
    // The encoder takes blue-green-red rows; other formats go through a private copy.
    std::unique_ptr<TIEBitmap> converted;
    TIEBitmap* source = &bitmap;
    if (bitmap.PixelFormat() != ie24RGB) {
        converted = std::make_unique<TIEBitmap>();
        converted->SetLocation(ieHeapMemory);
        converted->AssignFrom(bitmap);
        converted->ConvertTo(ie24RGB);
        source = converted.get();
    }
    const int width = source->Width(), height = source->Height();

    const int colorSpace = params.JpegColorSpace;
    const bool cmykOutput = colorSpace == 3 || colorSpace == 4;
    std::unique_ptr<uint8_t[]> cmykRow;
    if (cmykOutput) cmykRow = std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * 4);

    TJpegErrorMgr err;
    TJpegCompress c;
    TJpegStreamDest dest;
    jpeg_compress_struct& cinfo = c.cinfo;
    cinfo.err = InitJpegErrorMgr(err, aborting);
    c.created = true;
    JpegCall(err, [&] { jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo)); });
    JpegStreamDest(&cinfo, dest, stream, aborting);

    JpegCall(err, [&] {
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = cmykOutput ? 4 : 3;
        cinfo.in_color_space = cmykOutput ? JCS_CMYK : JCS_EXT_BGR;
        jpeg_set_defaults(&cinfo);
        jpeg_set_colorspace(&cinfo, JpegColorSpaceOf(colorSpace));
        cinfo.density_unit = 1;
        cinfo.X_density = DensityOf(params.DpiX());
        cinfo.Y_density = DensityOf(params.DpiY());
        cinfo.dct_method = JpegDctMethodOf(params.JpegDctMethod);
        cinfo.optimize_coding = params.JpegOptimalHuffman ? TRUE : FALSE;
        cinfo.smoothing_factor = std::clamp(params.JpegSmoothing, 0, 100);
        jpeg_set_quality(&cinfo, params.JpegQuality, TRUE);
        if (colorSpace == 3) cinfo.write_Adobe_marker = TRUE;
        if (params.JpegProgressive) jpeg_simple_progression(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
    });

    // The JFIF header and the Adobe marker are libjpeg's to write; the source's first APP0
    // never entered the list, and its APP14 described the source's transform, not ours.
    TIEMarkerList& markers = params.JpegMarkers;
    markers.SortMarkers();
    for (int i = 0; i < markers.MarkerCount(); ++i) {
        const uint8_t code = markers.MarkerCode(i);
        if (code == kJpegAPP14) continue;
        const JOCTET* data = markers.MarkerData(i);
        const unsigned length = unsigned(markers.MarkerLength(i));
        JpegCall(err, [&] { jpeg_write_marker(&cinfo, code, data, length); });
    }

    progress.PercentPerRow = 100.0 / height;
    progress.RowsDone = 0;
    for (int y = 0; y < height; ++y) {
        JSAMPROW row = source->RowPointer(y);
        if (cmykOutput) {
            // Complemented CMYK, the form Adobe CMYK files store.
            IEConvertColorFunction(row, rlBGR, cmykRow.get(), &params, width, rlCMYK);
            row = cmykRow.get();
        }
        JpegCall(err, [&] { jpeg_write_scanlines(&cinfo, &row, 1); });
        progress.RowsDone += 1;
        progress.Report();
        if (*aborting) break;
    }
    if (!*aborting) JpegCall(err, [&] { jpeg_finish_compress(&cinfo); });
}

void WriteJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    (void)mask; // JPEG carries no transparency
    // A JPEG XL file made from a JPEG, written unchanged: the JPEG its reader rebuilt is the
    // output, byte for byte, rather than a second generation of lossy coding.
    if (!params.UnchangedSource.empty() && !params.JxlJpegData.empty()) {
        stream.WriteBuffer(params.JxlJpegData.data(), params.JxlJpegData.size());
        return;
    }
    RefreshJpegMarkers(params);
    WriteJpegStream(stream, bitmap, params, progress);
}

} // namespace vardelo
