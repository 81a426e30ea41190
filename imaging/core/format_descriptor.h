// A format descriptor: the one place a file format is described. Each codec family defines the
// descriptors of its formats in its own folder; the format table lists them all; the registry,
// content detection, the load and save dispatch and the engine's extension lists read them.
// A format the engine recognises but cannot read or write has a descriptor without that
// reader or writer, and the dispatch says so ("not supported").
#pragma once

#include <cstdint>
#include <span>

#include "imaging/core/file_format.h"
#include "imaging/core/rgb.h"

namespace vardelo {

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TProgressRecord;
struct TIEMask;
struct TIECodecModule;

// Reads the image at the stream's current position into `bitmap` and the parameter record.
// `preview`: fill the parameters only, leave the bitmap alone. `maskOut` may be null; when it is
// not, a reader that finds transparency fills it and the dispatcher merges it into the alpha
// channel. Failure, including a file that turns out to hold no image: set the aborting flag
// with a short reason the user can read (progress.Abort("unsupported TIFF compression 34712"))
// and return.
//
// The dispatchers run the common steps around readers and writers (opening and creating files,
// ResetInfo, resolution defaults, alpha mask merging, FileName and FileType, progress end); a
// reader or writer does only its format's work on the stream it is given.
using TIEReader = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TProgressRecord& progress, bool preview, TIEMask* maskOut);
// Writes `bitmap` at the stream's position. `mask` is the alpha channel as a mask for the
// formats that take one (WriterTakesMask), else null. The writer does the whole
// format-specific part of a save, metadata refresh included, and works from the parameter
// record. Failure: progress.Abort(why).
using TIEWriter = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                           TProgressRecord& progress, const TIEMask* mask);
// A cheap look at the stream's first bytes; restores the position; false on short data.
using TIEContentTest = bool (*)(TStream& stream);

// Pages of the parameters dialog that apply to a format.
enum TIEDialogPage : uint16_t {
    ppJPEG = 1 << 0,
    ppTIFF = 1 << 1,
    ppGIF = 1 << 2,
    ppBMP = 1 << 3,
    ppPCX = 1 << 4,
    ppPNG = 1 << 5,
    ppTGA = 1 << 6,
    ppJ2000 = 1 << 7,
};

// The pixel formats a writer is handed; any other is converted to ie24RGB on the caller's
// bitmap before the writer runs.
enum class TIEWriterInput : uint8_t {
    AnyFormat,        // the writer handles every pixel format itself
    Rgb24Or1g,        // ie24RGB or ie1g
    Rgb24Or1gOrRgb48, // ie24RGB, ie1g or ieRGB48
};

// Detection runs the content tests by rank, lowest first. The tests of formats registered from
// outside run at this rank, after the built-in ones below it.
constexpr int kExternalDetectRank = 100;

struct TIEFormatDescriptor {
    TIEFileFormat Format = iffUnknown;

    // --- registry
    const char* Description = ""; // shown in file dialogs
    const char* Extensions = "";  // "TIF;TIFF;FAX": upper case, no dots, ";" between
    uint16_t DialogPages = 0;
    bool Registered = true; // false: no registry entry; loaded by its own extension only

    // --- detection
    TIEContentTest ContentTest = nullptr; // null: never recognised by content
    int DetectRank = 0;
    // Content of this other format counts as this one when the file name says this one (camera
    // raw files that are TIFF structures).
    TIEFileFormat NamedContent = iffUnknown;
    // Verified detection takes the format the name says when the content is this one: such
    // content never contradicts an extension (icons and cursors).
    bool ContentDefersToName = false;

    // --- loading
    TIEReader Reader = nullptr; // null: the format cannot be read
    bool ReadsStreams = true;   // false: the reader needs a file (loads from streams refuse)
    // The file is opened before anything else changes: a file that cannot be opened leaves the
    // bitmap and the record as they were.
    bool OpensFileFirst = false;
    // Called before the reader with the component's background (PNG composes onto it).
    void (*BeforeRead)(TIOParamsVals& params, TRGB background) = nullptr;
    // After a load: the colour the component's empty canvas takes, when the file names one.
    bool (*CanvasColor)(const TIOParamsVals& params, TRGB& color) = nullptr;

    // --- saving
    TIEWriter Writer = nullptr;      // null: the format cannot be written
    const char* SaveExtensions = ""; // "jpg;jpeg": lower case, no dots; what SaveFile routes here
    TIEWriterInput WriterInput = TIEWriterInput::Rgb24Or1g;
    bool WriterTakesMask = false;
    const char* StreamTag = ""; // tag of the header before images saved to shared streams

    // --- where the codec lives
    // Null: built in. Otherwise the module (codec_module.h) that brings this format's reader
    // and writer, or the program that draws it; the row's Reader and Writer then reach it.
    const TIECodecModule* Module = nullptr;
};

// The built-in formats, in registry order.
using TIEFormatTable = std::span<const TIEFormatDescriptor* const>;

} // namespace vardelo
