// The JPEG codec: content test, reader, writer and the metadata blocks they carry.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <cstdint>
#include <vector>

#include "imaging/core/errors.h"

namespace vardelo {

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TProgressRecord;
struct TIEMask;

// A libjpeg error, carrying libjpeg's own message. The reader turns it into the aborting flag;
// the writer lets it leave the save.
struct EIEJpegException : EIEException {
    using EIEException::EIEException;
};

// How far from the current position a JPEG start-of-image (FF D8 FF) may begin.
constexpr int kJpegStartSearch = 100;

// Position of the first FF D8 FF that starts within the next 100 bytes, or -1. The stream
// position is left as it was.
int64_t FindJpegStart(TStream& stream);
inline bool IsJpeg(TStream& stream) {
    return FindJpegStart(stream) >= 0;
}

// Decodes the JPEG data that starts within the first 100 bytes of the stream position into
// `bitmap` and fills the JPEG fields, markers and metadata of `params`. Failures set the
// aborting flag of `progress`; rows decoded before a failure stay in the bitmap.
//   tables      a stream holding only tables (JPEG in TIFF), or null
//   maxRows     rows to deliver, -1 for all
//   readIcc     assemble the APP2 ICC profile into InputICC
//   applyIcc    convert through that profile when colour management is on (it is not)
//   invertCmyk  complement CMYK samples before they become RGB
//   readMetadata parse IPTC, EXIF and XMP out of the kept markers
//   rawRows     3-component data goes into the rows without colour conversion (the file's
//               own components; RGB data still lands blue-green-red)
//   headerOnly  fill the record from the header, leave the bitmap alone
//   dataIsRgb   treat 3-component data as RGB whatever the file says (TIFF photometric RGB)
//   heedSampling decode only the pixels the record's JpegSampleWidth x JpegSampleHeight asks
//               for, where that size allows it (JpegSampled tells); for whole-file loads
void ReadJpegStream(TStream& stream, TStream* tables, TIEBitmap& bitmap, int maxRows, bool readIcc,
                    bool applyIcc, bool invertCmyk, bool readMetadata, bool rawRows,
                    bool headerOnly, TProgressRecord& progress, TIOParamsVals& params,
                    bool dataIsRgb = false, bool heedSampling = false);

// Collects the ICC_PROFILE chunks of the APP2 segments before the frame header into
// params.InputICC. The stream position is left as it was.
void ReadJpegIccProfile(TStream& stream, TIOParamsVals& params);

// Encodes `bitmap` (any pixel format; other than ie24RGB through a private copy) with the
// JPEG options of `params` and writes the markers of params.JpegMarkers (sorted first).
// libjpeg errors leave as EIEJpegException; short writes set the aborting flag.
void WriteJpegStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TProgressRecord& progress);

// Brings the metadata markers up to date with the record before a save: the IPTC block when
// the list was changed (or no markers were kept), the EXIF block when EXIF is present, the XMP
// block when there is a packet.
void RefreshJpegMarkers(TIOParamsVals& params);

// The loader's and saver's calls, in the shapes of the codec table.
void ReadJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool preview, TIEMask* maskOut);
void WriteJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

// The XMP APP1 payload: the namespace identifier and its zero byte, then the packet.
std::vector<uint8_t> BuildXmpBlock(const TIOParamsVals& params);

// The EXIF APP1 payload ("Exif" and two zero bytes, then a TIFF structure). Building it needs
// the TIFF directory writer; until that exists this returns an empty block, and the file's own
// EXIF marker travels in JpegMarkers unchanged.
std::vector<uint8_t> BuildExifBlock(const TIOParamsVals& params);

// Takes an EXIF APP1 payload into the record's EXIF fields and ExifThumbnail (turned upright by
// the EXIF orientation); true when the block held a TIFF structure.
bool ReadExifBlock(const uint8_t* payload, size_t length, TIOParamsVals& params);

// An EXIF block as the ISO base media formats hold it (a HEIF "Exif" item, a JPEG XL "Exif"
// box): a 4-byte big-endian offset from the end of that field to the TIFF header, then the
// block. Taken into the record as ReadExifBlock does; the offset is checked against the block
// and, when it points at no TIFF header, the places other writers use are tried. True when a
// TIFF structure was read.
bool ReadExifItem(const uint8_t* data, size_t size, TIOParamsVals& params);
// The offset field of such a block (at least 4 bytes).
uint32_t GetExifItemOffset(const uint8_t* data);
// Such a block for the record's EXIF fields, the TIFF header right after the field; empty when
// there are none.
std::vector<uint8_t> BuildExifItem(const TIOParamsVals& params);

// Turns `bitmap` upright for an EXIF/TIFF orientation code (1..8; others do nothing).
void ApplyExifOrientation(TIEBitmap& bitmap, int orientation);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kJpegFormat;

} // namespace vardelo
