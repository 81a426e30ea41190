// What the PSD reader and writer share: header fields, colour modes, resource numbers, a reader
// that never passes the end of its section, and the channel rows in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/psd/psd.h"

namespace vardelo {

constexpr int kPsdHeaderSize = 26;
constexpr int kPsdMaxChannels = 24;
constexpr int kPsdColorTableSize = 768; // 256 red, 256 green, 256 blue

// Colour modes.
constexpr int kPsdBitmap = 0;
constexpr int kPsdGray = 1;
constexpr int kPsdIndexed = 2;
constexpr int kPsdRgb = 3;
constexpr int kPsdCmyk = 4;
constexpr int kPsdDuotone = 8;
constexpr int kPsdLab = 9;

// Channel compressions.
constexpr int kPsdRaw = 0;
constexpr int kPsdPackBits = 1;

// Image resource numbers.
constexpr uint16_t kPsdResResolution = 1005;
constexpr uint16_t kPsdResIptc = 1028;
constexpr uint16_t kPsdResThumbnail = 1036;
constexpr uint16_t kPsdResIcc = 1039;
constexpr uint16_t kPsdResTransparentIndex = 1047;
constexpr uint16_t kPsdResXmp = 1060;

constexpr int kPsdThumbnailHeaderSize = 28;

// Layer channel numbers besides the colour channels 0..n-1.
constexpr int kPsdChannelAlpha = -1;
constexpr int kPsdChannelMask = -2;

// The pixel format a mode and depth decode to; ieUndefined when they are not decoded.
TIEPixelFormat PsdPixelFormat(int mode, int depth);
// Colour channels a mode uses (the next one, when the file has it, is the alpha channel).
int PsdColorChannels(int mode);
// "RGB", "CMYK", "multichannel", ... for reasons the user reads.
std::string PsdModeName(int mode);
// Bytes of one uncoded row.
int64_t PsdRowBytes(int64_t width, int depth);

// Mode and depth the writer stores a pixel format as; false for formats it cannot store.
bool PsdModeOf(TIEPixelFormat format, int& mode, int& depth, int& channels);

// Big-endian reads from the stream that stop at `end` (a position) and at the stream's end.
// A read that cannot be served whole returns false and consumes nothing the caller relies on.
class TPsdInput {
public:
    TPsdInput(TStream& stream, int64_t end);
    // A part of `outer`: it ends at `end` or at the end of `outer`, whichever comes first.
    TPsdInput(TPsdInput& outer, int64_t end);
    int64_t Position() { return stream_.Position(); }
    int64_t End() const { return end_; }
    // Bytes that are both within the section and in the stream.
    int64_t Left();
    bool Bytes(void* out, size_t count);
    bool U8(int& v);
    bool U16(int& v);
    bool S16(int& v);
    bool U32(int64_t& v);
    bool S32(int64_t& v);
    bool Skip(int64_t count);
    // Moves to the end of the section (or of the stream when that comes first).
    void SkipToEnd();

private:
    TStream& stream_;
    int64_t end_;
};

// Puts one decoded row of channel `channel` (0.. colour, kPsdChannelAlpha alpha) into row `y`
// of `bitmap`, whose pixel format PsdPixelFormat gave for the file's mode and depth.
void PlacePsdRow(TIEBitmap& bitmap, int depth, int channel, int y, const uint8_t* row);

// Reads a row of `coded` bytes and decodes it into `row` (`rowBytes` long; a short PackBits row
// is padded with zeros and counted in `padded`, bytes beyond the row are dropped). False when
// the data ends first.
bool ReadPsdRow(TPsdInput& in, int compression, int coded, std::vector<uint8_t>& scratch,
                uint8_t* row, int64_t rowBytes, int64_t& padded);

// Tells the user of `padded` run-length rows of `rows` that were completed with zeros.
void WarnPaddedPsdRows(TProgressRecord& progress, std::string_view what, int64_t padded,
                       int64_t rows);

// The bytes of channel `channel` (0.. colour, kPsdChannelAlpha alpha) of row `y` as the file
// stores them at `depth`.
void PsdChannelRow(TIEBitmap& bitmap, int channel, int depth, int y, std::vector<uint8_t>& out);

// Writes the compression word, one row-count table and the PackBits rows of every channel of
// `channels` in turn (the merged image takes all of its channels at once, a layer one each).
// Returns the bytes written.
int64_t WritePsdChannels(TStream& stream, TIEBitmap& bitmap, std::span<const int> channels,
                         int depth);

// Image resources.
struct TPsdResourceInfo {
    int TransparentIndex = -1; // from resource 1047, for indexed images
    bool ThumbnailReplacesImage = false;
};
// Reads the resource blocks up to `in`'s end into the record. With ReadThumbnail set, a JPEG
// thumbnail is decoded into `bitmap` (when not null) as well.
void ReadPsdResources(TPsdInput& in, TIOParamsVals& params, TIEBitmap* bitmap,
                      TPsdResourceInfo& info);
// Writes the section (length, then the blocks) for a bitmap of `format`. A thumbnail the
// resource cannot describe is left out with a warning.
void WritePsdResources(TStream& stream, TIOParamsVals& params, TIEBitmap& bitmap,
                       TProgressRecord& progress);
// The kPsdThumbnailHeaderSize bytes before the JPEG of a thumbnail resource, for a `width` x
// `height` thumbnail of `jpegSize` bytes of JPEG. Its sizes are 32-bit fields: nullopt when the
// row bytes, the total bytes or the JPEG size do not fit them.
std::optional<std::vector<uint8_t>> PsdThumbnailHeader(int64_t width, int64_t height,
                                                       uint64_t jpegSize);

// Layers.
// Reads the layer and mask section whose bytes `in` bounds (after its length word). Layers are
// decoded into `layers` when the file has one, or several and `loadLayers` is set; otherwise the
// section is passed over. Layers without pixels go, with the mask layer after them.
void ReadPsdLayers(TPsdInput& in, int mode, int depth, TIELayerList& layers, bool loadLayers,
                   TProgressRecord& progress);

// A layer as the writer stores it: a bitmap it does not own, where it sits and how it shows,
// and the layer mask that follows it, if any (8-bit grey).
struct TPsdLayerOut {
    TIEBitmap* Bitmap = nullptr;
    int PosX = 0, PosY = 0;
    int Opacity = 255;
    bool Visible = true;
    std::string Name{};
    TIEBitmap* Mask = nullptr;
    int MaskX = 0, MaskY = 0;
};
// Writes the whole layer and mask section (its length first).
void WritePsdLayers(TStream& stream, std::span<const TPsdLayerOut> layers, int depth,
                    TProgressRecord& progress);

} // namespace vardelo
