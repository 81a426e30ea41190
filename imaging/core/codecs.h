// The built-in codec table: the one place that ties a format code to the engine's own reader
// and writer. Each codec adds its row to the table in codecs.cpp; a format without a row loads
// and saves with the aborting flag set (and nothing written).
//
// The dispatchers run the common steps around these functions (opening and creating files,
// ResetInfo, resolution defaults, alpha mask merging, FileName and FileType, progress end); a
// reader or writer does only its format's work on the stream it is given.
#pragma once

#include <span>

#include "imaging/core/file_format.h"

namespace vardelo {

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TProgressRecord;
struct TIEMask;

// Reads the image at the stream's current position into `bitmap` and the parameter record.
// `preview`: fill the parameters only, leave the bitmap alone. `maskOut` may be null; when it is
// not, a reader that finds transparency fills it and the dispatcher merges it into the alpha
// channel. Failure, including a file that turns out to hold no image: set the aborting flag
// with a short reason the user can read (progress.Abort("unsupported TIFF compression 34712"))
// and return. `progress.Sender` is the TImageIO running the load (readers that need its
// Background, such as the metafile import, take it from there).
using TIEReader = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TProgressRecord& progress, bool preview, TIEMask* maskOut);
// Writes `bitmap` at the stream's position. `mask` is the alpha channel as a mask for the
// formats that take one (PNG, TGA), else null. The writer does the whole format-specific part
// of a save, metadata refresh included (JPEG markers), and works from the parameter record: the
// icon writer takes its size and bit-count lists from there. Failure: progress.Abort(why).
using TIEWriter = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TProgressRecord& progress, const TIEMask* mask);
// A cheap look at the stream's first bytes; restores the position; false on short data.
using TIEContentTest = bool (*)(TStream& stream);

struct TIECodecRow {
    TIEFileFormat Format = iffUnknown;
    TIEReader Reader = nullptr; // null: the format cannot be read (yet)
    TIEWriter Writer = nullptr; // null: the format cannot be written (yet)
};

using TIECodecTable = std::span<const TIECodecRow>;

// The engine's own table, immutable.
TIECodecTable BuiltInCodecs();

// The row for `format` in `table`; null when the table has none.
const TIECodecRow* FindCodec(TIECodecTable table, TIEFileFormat format);

} // namespace vardelo
