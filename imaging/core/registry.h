// The format registry: which file-name extensions belong to which format code, and the
// reader, writer and content test of formats added from outside the engine.
//
// The built-in entries are made once, on first use; afterwards the list only changes through
// RegisterFormat and UnregisterFormat. Lookups hand out copies, so several threads may load
// and save while another registers a format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/file_format.h"

namespace vardelo {

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TProgressRecord;

// Slots of an external entry. The reader fills the bitmap and the parameters (preview: header
// only), the writer writes the bitmap; both report failure through the progress record.
using TIEReadFunction = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                 bool preview, TProgressRecord& progress);
using TIEWriteFunction = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                  TProgressRecord& progress);
// Answers whether the stream (at its current position) holds this format; restores the position.
using TIETryFunction = bool (*)(TStream& stream, TIEFileFormat format);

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

constexpr size_t kFormatTextLimit = 80; // description and extension list are cut to this

struct TFormatEntry {
    TIEFileFormat FileType = iffUnknown;
    std::string Description; // shown in file dialogs
    std::string Extensions;  // "TIF;TIFF;FAX": upper case, no dots, ";" between
    bool BuiltIn = false;    // registered by the engine itself
    uint16_t DialogPages = 0;
    // Built-in entries carry do-nothing placeholders here (none where the format cannot be
    // read or written): their codecs are reached by format code, never through these slots.
    TIEReadFunction Reader = nullptr;
    TIEWriteFunction Writer = nullptr;
    TIETryFunction ContentTest = nullptr;
};

// Appends a copy (description and extensions cut to 80 characters).
void RegisterFormat(const TFormatEntry& entry);
// Removes the first entry with this code; nothing when there is none.
void UnregisterFormat(TIEFileFormat format);

std::optional<TFormatEntry> FindFormatByType(TIEFileFormat format);
// `extension` with or without its leading dot, in any case. The first entry, in registry order,
// that lists it wins.
std::optional<TFormatEntry> FindFormatByExtension(std::string_view extension);
// Number of extensions of the first entry with this code (0 without one).
int FormatExtensionCount(TIEFileFormat format);
// Extension `index` of that entry, without a dot, as registered; "" when out of range.
std::string FormatExtension(TIEFileFormat format, int index);

// The whole list, in order.
std::vector<TFormatEntry> FormatEntries();

} // namespace vardelo
