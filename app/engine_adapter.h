// The real IImageEngine: a non-visual view owning the working image, with the engine's
// input/output and processing objects bound to it. The only file of the shell that names the
// engine's classes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/image_engine.h"

namespace vardelo {

class TIEView;

// A new working image with its own input/output and processing objects (undo off). Each
// thread that converts files needs its own.
std::unique_ptr<IImageEngine> MakeImageEngine();
// The same over the preview's view, which keeps the image and is told to repaint; the view must
// outlive the result.
std::unique_ptr<IImageEngine> MakeImageEngine(TIEView& view);

// Takes away what saves of an earlier run that was killed left in an output folder (hidden
// temporary files of processes no longer running). Returns how many files went.
int RemoveStaleTemporaryFiles(const std::string& folder);

// What the engine makes of a file by its extension, or by its content when no format claims the
// extension.
enum class TSourceKind {
    Readable,  // a format that has a reader claims the extension
    ByContent, // no format claims the extension; the content is a readable format's
    NoReader,  // the format is known but cannot be read (camera RAW, PostScript, PDF...)
    NotImage,  // no format claims the extension and the content is none the engine knows
};
struct TSourceCheck {
    TSourceKind Kind = TSourceKind::Readable;
    std::string Reason;    // NoReader, NotImage: why the file is left alone
    std::string Extension; // ByContent: the format's first extension, lower case, no dot
};
TSourceCheck CheckSource(const std::string& path);

// Both names' extensions route saves to one format.
bool SameFileFormat(const std::string& a, const std::string& b);
// Whether saving to a name with this extension (lower or upper case, no dot) has a writer.
bool HasWriterForExtension(const std::string& extension);
// The extensions that have a writer, separated by spaces, in registry order.
std::string WritableExtensions();

// A format the engine knows, as `vardelo-batch --formats` lists it.
struct TFormatInfo {
    std::string Name;       // as file dialogs show it
    std::string Extensions; // lower case, separated by spaces
    bool Reads = false, Writes = false;
    // "built in"; "media module" for a format a codec module brings, or "media module: missing
    // (vardelo-codecs)" when that module is not installed; "not built" for a format only named.
    std::string Source;
};
// Every format of the engine's table, in registry order.
std::vector<TFormatInfo> KnownFormats();

} // namespace vardelo
