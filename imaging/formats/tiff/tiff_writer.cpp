// The TIFF writer: the image's tags around its strips, then the directory and the header, or
// the directory linked into an existing file's chain when a page is appended.
#include <algorithm>
#include <span>
#include <vector>

#include "imaging/core/params.h"
#include "imaging/formats/common/tiff_exif_write.h"
#include "imaging/formats/common/tiff_tag_writer.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/tiff/tiff_layout.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"

namespace vardelo {

namespace {

// XPosition and YPosition in ten-thousandths, held inside the field.
uint32_t PositionNumerator(int position) {
    // Example: position 3 becomes 30000 over 10000; negatives clamp to 0 and large values to
    // UINT32_MAX.
    return uint32_t(std::clamp<int64_t>(int64_t(position) * 10000, 0, UINT32_MAX));
}

void WriteImageTags(TTiffTagWriter& w, TIEBitmap& bitmap, TIOParamsVals& p,
                    TProgressRecord& progress) {
    TTiffPlan plan;
    // The plan chooses the compression code, the photometric mode and the bitmap whose rows are
    // written.
    PrepareTiffPlan(bitmap, p, plan);
    TIEBitmap& b = *plan.Bitmap;
    w.Long(256, uint32_t(b.Width()));
    w.Long(257, uint32_t(b.Height()));
    w.Shorts(258, TiffBitsPerSampleOf(plan));
    w.Short(259, uint16_t(plan.Code));
    w.Short(262, uint16_t(plan.Mode));
    if (!p.TiffDocumentName.empty()) w.Ascii(269, p.TiffDocumentName);
    if (IsCcittCode(plan.Code)) {
        // Fax codes also write FillOrder (266), PlanarConfiguration 1 (284) and CleanFaxData 0
        // (327).
        w.Short(266, uint16_t(p.TiffFillOrder == 2 ? 2 : 1));
        w.Short(284, 1);
        w.Short(327, 0);
    }
    if (IsJpegCode(plan.Code))
        WriteTiffJpegStrip(w, plan, p, progress);
    else
        WriteTiffStrips(w, plan, p, progress);
    // A failed strip write stops before the remaining tags.
    if (w.Failed()) return;

    w.Short(277, uint16_t(TiffSamplesOf(plan)));
    // The colours are stored as they are, not multiplied by the alpha: unassociated alpha.
    if (plan.Alpha) w.Short(338, 2);
    if (plan.Predictor) w.Short(317, 2);
    if (!p.TiffPageName.empty()) w.Ascii(285, p.TiffPageName);
    if (p.TiffXPos != 0) w.Rational(286, PositionNumerator(p.TiffXPos), 10000);
    if (p.TiffYPos != 0) w.Rational(287, PositionNumerator(p.TiffYPos), 10000);
    if (plan.Code == kCodeG3) w.Long(292, plan.TwoDimensional ? 1 : 0);
    if (plan.Code == kCodeG4) w.Long(292, 0);
    if (plan.Code == kCodeG3 || plan.Code == kCodeG4) w.Long(293, 0);
    w.Long(254, 0);
    if (p.TiffPageNumber >= 0 || p.TiffPageCount >= 0) {
        const uint16_t page[2] = {uint16_t(std::max(p.TiffPageNumber, 0)),
                                  uint16_t(std::max(p.TiffPageCount, 0))};
        w.Shorts(297, page);
    }
    if (p.IptcInfo.Count() > 0) {
        std::vector<uint8_t> iptc = TiffIptcBlock(p.IptcInfo);
        if (!iptc.empty()) {
            // The IPTC block is padded to a multiple of 4 and counted in LONGs. Example: 10 bytes
            // become 12, with a count of 3.
            iptc.resize((iptc.size() + 3) / 4 * 4, 0);
            w.Add(33723, ttLong, uint32_t(iptc.size() / 4), iptc.data(), iptc.size());
        }
    }
    if (!p.XmpPacket.empty())
        w.Bytes(
            700, ttByte,
            std::span(reinterpret_cast<const uint8_t*>(p.XmpPacket.data()), p.XmpPacket.size()));
    if (p.ImagingAnnotations && p.ImagingAnnotations->HasData())
        w.Bytes(32932, ttByte, p.ImagingAnnotations->Data);
    if (p.InputICC && p.InputICC->IsValid() && !p.InputICC->Applied)
        w.Bytes(34675, ttUndefined, p.InputICC->Raw);
    if (plan.Mode == kModePalette) {
        const size_t n = plan.Palette.size();
        std::vector<uint16_t> map(3 * n);
        for (size_t i = 0; i < n; ++i) {
            // Colour map entries are scaled from 8 to 16 bits by 257 (255 becomes 65535) and laid
            // out as all reds, then all greens, then all blues.
            map[i] = uint16_t(plan.Palette[i].r * 257);
            map[n + i] = uint16_t(plan.Palette[i].g * 257);
            map[2 * n + i] = uint16_t(plan.Palette[i].b * 257);
        }
        w.Shorts(320, map);
    }
}

} // namespace

int WriteTiff(TStream& stream, bool append, TIEBitmap* bitmap, TProgressRecord& progress,
              TIOParamsVals& params) {
    InstallTiffLzwCodersOnce();
    // An empty bitmap aborts; a null bitmap still gets a directory holding only the Exif or
    // resolution tags.
    if (bitmap && bitmap->IsEmpty()) {
        progress.Abort("no image to write"); // no rows: nothing a reader could take for an image
        return 0;
    }
    TTiffInsertPoint insert;
    int pages = 1;
    int64_t headerAt = 0;
    if (append) {
        // When appending, the new page's data goes at the end of the existing file.
        if (!FindTiffInsertPoint(stream, params.ImageIndex(), insert)) {
            progress.Abort("the TIFF to append to cannot be read");
            return 0;
        }
        pages = insert.Pages + 1;
        stream.Seek(0, TSeekOrigin::End);
    } else {
        headerAt = stream.Position();
    }
    TTiffTagWriter w(stream, progress);
    if (!append) {
        // An 8-byte placeholder keeps the header's room until the directory offset is known.
        const uint8_t placeholder[8] = {};
        w.Write(placeholder, 8);
    }
    if (params.ExifPresent) {
        WriteTiffExifTags(w, params);
    } else {
        if (!params.TiffImageDescription.empty()) w.Ascii(270, params.TiffImageDescription);
        w.Rational(282, uint32_t(std::max(params.DpiX(), 0)), 1);
        w.Rational(283, uint32_t(std::max(params.DpiY(), 0)), 1);
        w.Short(296, 2);
    }
    if (bitmap && !w.Failed()) WriteImageTags(w, *bitmap, params, progress);
    if (w.Failed()) return pages;

    // An appended directory links to insert.Next, keeping the rest of the chain; 0 ends the chain
    // for a new file.
    const uint32_t ifd = w.WriteDirectory(append ? insert.Next : 0);
    if (w.Failed()) return pages;
    const int64_t end = stream.Position();
    if (append) {
        // The link at insert.Location is overwritten with the new directory's offset.
        stream.SetPosition(insert.Location);
        w.WriteU32(ifd);
    } else {
        stream.SetPosition(headerAt);
        // The header is little-endian "II", the value 42, then the first directory's offset.
        const uint8_t header[4] = {'I', 'I', 42, 0};
        w.Write(header, 4);
        w.WriteU32(ifd);
    }
    // The stream is left at the end of the written data, not at the patched link.
    stream.SetPosition(end);
    return pages;
}

void WriteTiffFile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress, const TIEMask* mask) {
    (void)mask; // alpha travels in the bitmap's own channel
    WriteTiff(stream, false, &bitmap, progress, params);
}

} // namespace vardelo
