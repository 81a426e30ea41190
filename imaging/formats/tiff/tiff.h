// TIFF reading: the content tests and the reader. The reader also parses the TIFF structure
// inside a JPEG file's EXIF block.
#pragma once

#include "imaging/core/bitmap.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

#include <string>
#include <vector>

namespace vardelo {

// Compression values of TiffCompression.
enum TIETiffCompression : int {
    tcNone = 0,
    tcCcittRle = 1,
    tcG3Fax1D = 2,
    tcG3Fax2D = 3,
    tcG4Fax = 4,
    tcLzw = 5,
    tcOldJpeg = 6,
    tcJpeg = 7,
    tcPackBits = 8,
    tcZip = 9,
    tcDeflate = 10,
    tcUnknown = 11,
};

// Photometric values of TiffPhotometric.
enum TIETiffPhotometric : int {
    tpWhiteIsZero = 0,
    tpBlackIsZero = 1,
    tpRGB = 2,
    tpPalette = 3,
    tpTransparencyMask = 4,
    tpCMYK = 5,
    tpYCbCr = 6,
    tpCIELab = 7,
};

// Options of one ReadTiff call besides the objects it works on.
struct TTiffReadOptions {
    bool ParamsOnly = false;      // fill the record, decode no pixels
    bool RelativeOffsets = false; // offsets count from the stream position at entry
    bool IgnoreAlpha = false;     // leave alpha samples out
    bool Thumbnail = false;       // EXIF thumbnail: refuse images over 400 x 400
};

// Reads directory ImageIndex (and TiffSubIndex) of the TIFF structure at the stream position
// into `params` and, unless ParamsOnly, its pixels into `bitmap`. `pageCount` receives the
// number of directories in the main chain. Alpha goes to `alphaMask` when one is given (it is
// then sized to the image and filled; a mask given for an image without alpha is left alone),
// otherwise into the bitmap's alpha channel. Failure sets progress's aborting flag; the rows
// decoded so far stay, rows not decoded hold white (bilevel) or zero samples.
void ReadTiff(TIEBitmap* bitmap, TStream& stream, int& pageCount, TIOParamsVals& params,
              TProgressRecord& progress, const TTiffReadOptions& options,
              TIEMask* alphaMask = nullptr);

// The codec table's TIFF reader: page ImageIndex of the stream, offsets counted from the
// stream's position; `preview` fills the record only.
void TiffReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                TProgressRecord& progress, bool preview, TIEMask* maskOut);

// A TIFF file: "II" or "MM", a first-directory offset inside the stream (for "MM" the byte
// after the header must not be 0xBA), and a first directory holding ImageWidth and ImageLength.
// Restores the position.
bool IsTiff(TStream& stream);
// A TIFF-structured camera raw file: a DNG version tag, a raw photometric interpretation, or
// sub-directories with a tiny preview-sized first image. Restores the position.
bool IsCameraRawTiff(TStream& stream);

// ---- writing

// Writes `bitmap` as a little-endian TIFF image. Not appending: a new file at the stream
// position. Appending: the stream holds a little-endian TIFF file, and the image becomes its
// page ImageIndex (the last page when ImageIndex is past the end). With no bitmap only the
// descriptive and EXIF tags are written. The layout actually written (samples, depth,
// photometric interpretation, compression) is stored back into `params`. Returns the number of
// pages afterwards: 1 when not appending, 0 when the file cannot take a page. Failures (short
// writes, a refused append) set the aborting flag.
int WriteTiff(TStream& stream, bool append, TIEBitmap* bitmap, TProgressRecord& progress,
              TIOParamsVals& params);

// The save dispatcher's call: a new file at the stream position.
void WriteTiffFile(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress, const TIEMask* mask);

// Inserts `bitmap` as page ImageIndex of the TIFF file `fileName` (a new file when there is
// none). The old file is replaced only when the whole new file was written. Returns the page
// count, 0 on failure (aborting flag set).
int InsertTiffPage(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress);

// The TIFF structure of an EXIF block: directory 0 with the record's EXIF fields and no pixels,
// and ExifThumbnail, when there is one, as directory 1 in old-style JPEG. Empty on failure.
std::vector<uint8_t> BuildTiffExifData(const TIOParamsVals& params);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kTiffFormat;
extern const TIEFormatDescriptor kCameraRawFormat;

} // namespace vardelo
