// The format registry: which file-name extensions belong to which format code, the built-in
// formats' descriptors, and the reader, writer and content test of formats added from outside
// the engine.
//
// The registry is library-wide by design: formats registered from outside are seen by every
// component. The built-in entries come from the format table, installed once at start-up
// (IEInstallBuiltInFormats, called by IERegisterBuiltInFormats at the top of the engine);
// afterwards the list only changes through RegisterFormat and UnregisterFormat. Lookups hand out
// copies, so several threads may load and save while another registers a format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/core/file_format.h"
#include "imaging/core/format_descriptor.h"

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

constexpr size_t kFormatTextLimit = 80; // description and extension list are cut to this

struct TFormatEntry {
    TIEFileFormat FileType = iffUnknown;
    std::string Description; // shown in file dialogs
    std::string Extensions;  // "TIF;TIFF;FAX": upper case, no dots, ";" between
    bool BuiltIn = false;    // registered by the engine itself
    uint16_t DialogPages = 0;
    // Formats registered from outside: their reader, writer and content test. Built-in entries
    // leave these empty; their codecs are in their descriptor.
    TIEReadFunction Reader = nullptr;
    TIEWriteFunction Writer = nullptr;
    TIETryFunction ContentTest = nullptr;
    const TIEFormatDescriptor* Descriptor = nullptr; // built-in entries only

    bool CanRead() const { return Descriptor ? Descriptor->Reader != nullptr : Reader != nullptr; }
    bool CanWrite() const { return Descriptor ? Descriptor->Writer != nullptr : Writer != nullptr; }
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

// --- built-in formats

// Makes the table's formats the built-in ones: their entries go before any registered from
// outside, in table order (descriptors with Registered false get none). The first call counts;
// later ones change nothing. The table must outlive every use of the engine.
void IEInstallBuiltInFormats(TIEFormatTable table);
// The installed table; empty before IEInstallBuiltInFormats.
TIEFormatTable IEBuiltInFormats();
// The built-in descriptor of `format`, registered or not; null when there is none. Unaffected by
// UnregisterFormat.
const TIEFormatDescriptor* IEFindDescriptor(TIEFileFormat format);
// The built-in descriptor whose SaveExtensions list `extension` (with or without its dot, any
// case); null when none does.
const TIEFormatDescriptor* IEFindSaveDescriptor(std::string_view extension);
// The built-in descriptor that is not registered and lists `extension` among its Extensions.
const TIEFormatDescriptor* IEFindUnregisteredDescriptor(std::string_view extension);
// "reading PaintBrush files is not supported" and its writing twin: the reason a load or save
// gives for a built-in format without that codec.
std::string IENotSupportedReason(const TIEFormatDescriptor& format, bool writing);
// "no reader is registered for the PNG format" and its writing twin: the reason for a built-in
// format whose registry entry was taken away, named by its first extension.
std::string IENotRegisteredReason(const TIEFormatDescriptor& format, bool writing);

} // namespace vardelo
