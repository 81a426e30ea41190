#include "imaging/core/registry.h"

#include <memory>
#include <mutex>

#include "imaging/core/file_name.h"

namespace vardelo {

namespace {

// Built-in slots: never called by the dispatchers, present so that an entry "has" a reader or
// writer exactly where the engine can read or write the format.
void PlaceholderRead(TStream&, TIEBitmap&, TIOParamsVals&, bool, TProgressRecord&) {}
void PlaceholderWrite(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRecord&) {}
bool PlaceholderTest(TStream&, TIEFileFormat) {
    return false;
}

TFormatEntry BuiltIn(TIEFileFormat format, const char* description, const char* extensions,
                     uint16_t pages, bool canRead = true, bool canWrite = true) {
    TFormatEntry e;
    e.FileType = format;
    e.Description = description;
    e.Extensions = extensions;
    e.BuiltIn = true;
    e.DialogPages = pages;
    e.Reader = canRead ? PlaceholderRead : nullptr;
    e.Writer = canWrite ? PlaceholderWrite : nullptr;
    e.ContentTest = PlaceholderTest;
    return e;
}

using TEntryList = std::vector<TFormatEntry>;

TEntryList BuiltInEntries() {
    constexpr bool kNo = false, kYes = true;
    return {
        BuiltIn(iffTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ppTIFF),
        BuiltIn(iffGIF, "CompuServe Bitmap", "GIF", ppGIF),
        BuiltIn(iffJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ppJPEG),
        BuiltIn(iffPCX, "PaintBrush", "PCX", ppPCX),
        BuiltIn(iffBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP),
        BuiltIn(iffICO, "Windows Icon", "ICO", 0),
        BuiltIn(iffCUR, "Windows Cursor", "CUR", 0, kYes, kNo),
        BuiltIn(iffPNG, "Portable Network Graphics", "PNG", ppPNG),
        BuiltIn(iffWMF, "Windows Metafile", "WMF", 0, kYes, kNo),
        BuiltIn(iffEMF, "Enhanced Windows Metafile", "EMF", 0, kYes, kNo),
        BuiltIn(iffTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA),
        BuiltIn(iffPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0),
        BuiltIn(iffWBMP, "Wireless Bitmap", "WBMP", 0),
        BuiltIn(iffJP2, "JPEG2000", "JP2", ppJ2000),
        BuiltIn(iffJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000),
        BuiltIn(iffPS, "PostScript Level 2", "PS;EPS", 0, kNo, kYes),
        BuiltIn(iffPDF, "Adobe PDF", "PDF", 0, kNo, kYes),
        BuiltIn(iffDCX, "Multipage PCX", "DCX", ppPCX),
        BuiltIn(iffRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0,
                kYes, kNo),
        BuiltIn(iffPSD, "Photoshop PSD", "PSD", 0),
        BuiltIn(iffIEV, "Vectorial objects", "IEV", 0),
        BuiltIn(iffLYR, "Layers", "LYR", 0),
        BuiltIn(iffALL, "Layers and objects", "ALL", 0),
    };
}

// The list is replaced, never changed in place: a reader holding a snapshot keeps a consistent
// list however many formats are registered meanwhile.
struct TRegistry {
    std::mutex lock;
    std::shared_ptr<const TEntryList> entries =
        std::make_shared<const TEntryList>(BuiltInEntries());
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

std::shared_ptr<const TEntryList> Snapshot() {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.entries;
}

const TFormatEntry* FindIn(const TEntryList& list, TIEFileFormat format) {
    for (const TFormatEntry& e : list)
        if (e.FileType == format) return &e;
    return nullptr;
}

// Calls `f(extension)` for each item of a ";" list until it returns true.
template <class F> bool ForEachExtension(std::string_view list, F f) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (f(list.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void RegisterFormat(const TFormatEntry& entry) {
    TFormatEntry copy = entry;
    if (copy.Description.size() > kFormatTextLimit) copy.Description.resize(kFormatTextLimit);
    if (copy.Extensions.size() > kFormatTextLimit) copy.Extensions.resize(kFormatTextLimit);
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<TEntryList>(*r.entries);
    next->push_back(std::move(copy));
    r.entries = std::move(next);
}

void UnregisterFormat(TIEFileFormat format) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto next = std::make_shared<TEntryList>(*r.entries);
    for (auto it = next->begin(); it != next->end(); ++it) {
        if (it->FileType == format) {
            next->erase(it);
            r.entries = std::move(next);
            return;
        }
    }
}

std::optional<TFormatEntry> FindFormatByType(TIEFileFormat format) {
    const auto list = Snapshot();
    if (const TFormatEntry* e = FindIn(*list, format)) return *e;
    return std::nullopt;
}

std::optional<TFormatEntry> FindFormatByExtension(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    if (extension.empty()) return std::nullopt; // a name without extension names no format
    const auto list = Snapshot();
    for (const TFormatEntry& e : *list) {
        const bool listed = ForEachExtension(
            e.Extensions, [&](std::string_view item) { return IESameText(item, extension); });
        if (listed) return e;
    }
    return std::nullopt;
}

int FormatExtensionCount(TIEFileFormat format) {
    const auto list = Snapshot();
    const TFormatEntry* e = FindIn(*list, format);
    if (!e || e->Extensions.empty()) return 0;
    int count = 0;
    ForEachExtension(e->Extensions, [&](std::string_view) {
        ++count;
        return false;
    });
    return count;
}

std::string FormatExtension(TIEFileFormat format, int index) {
    const auto list = Snapshot();
    const TFormatEntry* e = FindIn(*list, format);
    if (!e || index < 0) return {};
    std::string found;
    int i = 0;
    ForEachExtension(e->Extensions, [&](std::string_view item) {
        if (i++ != index) return false;
        found = std::string(item);
        return true;
    });
    return found;
}

std::vector<TFormatEntry> FormatEntries() {
    return *Snapshot();
}

} // namespace vardelo
