// Loading: the choice of reader and the sequence every reader runs in.
#include <optional>
#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/file_name.h"
#include "imaging/core/registry.h"
#include "imaging/core/stream.h"
#include "imaging/io/detect.h"
#include "imaging/io/image_io.h"
#include "imaging/io/stream_header.h"

namespace vardelo {

namespace {

constexpr char kInternetPrefix[] = "http://";

std::string NoReaderFor(const std::string& lowerCaseExt) {
    return lowerCaseExt.empty() ? "no reader for a file without extension"
                                : "no reader for files of type " + lowerCaseExt;
}

bool MaskFilled(const TIEMask& mask, TIEBitmap& bitmap) {
    return mask.width > 0 && mask.height > 0 && !mask.bits.empty() &&
           mask.width == bitmap.Width() && mask.height == bitmap.Height();
}

} // namespace

bool IEHasFileLoader(TIEFileFormat format) {
    const TIEFormatDescriptor* d = IEFindDescriptor(format);
    return d && d->Reader;
}

bool IEHasStreamLoader(TIEFileFormat format) {
    const TIEFormatDescriptor* d = IEFindDescriptor(format);
    return d && d->Reader && d->ReadsStreams;
}

// ---------------------------------------------------------------- the reader sequence

// From the moment the data is at hand: runs the reader and leaves bitmap and record as a load
// leaves them. `fileName` is "" for stream loads.
void TImageIO::RunReader(TStream& stream, TIEFileFormat format, const std::string& fileName) {
    TIEBitmap& bitmap = *IEBitmap();
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    bitmap.DropAlpha(false);
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    if (descriptor && descriptor->BeforeRead)
        descriptor->BeforeRead(params_, TColor2TRGB(Background()));

    TIEMask mask;
    try {
        if (descriptor && descriptor->Reader)
            descriptor->Reader(stream, bitmap, params_, progress, false, &mask);
        else
            progress.Abort("no reader for this format in this build");
    } catch (...) {
        Abort(IECurrentExceptionText());
        FinishWork();
        throw;
    }
    // A reader that ends without an image has failed, whether or not it said so; one that
    // failed without a word still gets a reason the user can read.
    if (!aborting_ && bitmap.IsEmpty()) Abort("the file holds no image");
    if (aborting_ && reason_.empty()) Abort("the file is damaged or not of the type its name says");

    // Some files say what the component's empty canvas looks like.
    if (TRGB canvas;
        descriptor && descriptor->CanvasColor && descriptor->CanvasColor(params_, canvas))
        SetBackground(TRGB2TColor(canvas));
    if (params_.DpiX() < 2) params_.SetDpiX(IEDefaultDpi());
    if (params_.DpiY() < 2) params_.SetDpiY(IEDefaultDpi());
    if (MaskFilled(mask, bitmap))
        if (TIEBitmap* alpha = bitmap.AlphaBitmap()) MaskToAlpha(*alpha, &mask);
    if (AutoAdjustDPI && !aborting_) ApplyAutoAdjustDpi(bitmap);

    params_.FileName = fileName;
    params_.FileType = format;
    NotifyView();
    FinishWork();
}

void TImageIO::LoadBuiltInFile(const std::string& fileName, TIEFileFormat format) {
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    if (!descriptor || !descriptor->Reader) {
        RefuseFormat(format, false);
        return;
    }
    if (descriptor->OpensFileFirst) {
        TFileStream file(fileName, TFileMode::Read);
        LoadBuiltInStream(file, format);
        params_.FileName = fileName;
        return;
    }
    aborting_ = true;
    if (!IEBitmap()) {
        FinishWork();
        return;
    }
    params_.ResetInfo();
    std::optional<TFileStream> file;
    try {
        file.emplace(fileName, TFileMode::Read);
    } catch (...) {
        FinishWork();
        throw;
    }
    RunReader(*file, format, fileName);
}

void TImageIO::LoadBuiltInStream(TStream& stream, TIEFileFormat format) {
    if (!HasReader(format)) {
        RefuseFormat(format, false);
        return;
    }
    aborting_ = true;
    if (!IEBitmap()) {
        FinishWork();
        return;
    }
    params_.ResetInfo();
    SkipStreamHeader(stream, format);
    RunReader(stream, format, std::string());
}

// Formats registered from outside: their reader is called through the entry, guarded so that
// its exceptions become the aborting flag (unless the caller asked to see them). `stream` null:
// open `fileName`.
void TImageIO::LoadExternal(TStream* stream, const std::string& fileName, const TFormatEntry& entry,
                            bool catchReaderErrors) {
    params_.FileName.clear();
    params_.FileType = iffUnknown;
    params_.ResetInfo();
    if (!entry.Reader) {
        Abort("no reader for this format");
        FinishWork();
        return;
    }
    aborting_ = true;
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) return;
    std::optional<TFileStream> file;
    if (!stream) {
        try {
            file.emplace(fileName, TFileMode::Read);
        } catch (...) {
            FinishWork();
            throw;
        }
        stream = &*file;
    }
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    params_.FileName = file ? fileName : std::string();
    params_.FileType = entry.FileType;
    try {
        entry.Reader(*stream, *bitmap, params_, false, progress);
    } catch (...) {
        Abort(IECurrentExceptionText());
        if (!catchReaderErrors) {
            file.reset();
            FinishWork();
            throw;
        }
    }
    if (!aborting_ && bitmap->IsEmpty()) Abort("the file holds no image");
    if (aborting_ && reason_.empty()) Abort("the file is damaged or not of the type its name says");
    if (!aborting_ && AutoAdjustDPI) ApplyAutoAdjustDpi(*bitmap);
    NotifyView();
    file.reset();
    FinishWork();
}

// ---------------------------------------------------------------- public loads

void TImageIO::LoadFile(const std::string& fileName) {
    if (!IEBitmap()) return;
    if (fileName.empty()) {
        Abort("no file name");
        FinishWork();
        return;
    }
    // Downloading is not built: such a name fails like an unreadable one, without a file-open
    // error for a "file" that was never meant to be on disk.
    if (IELowerCase(fileName.substr(0, sizeof kInternetPrefix - 1)) == kInternetPrefix) {
        Abort("loading from the internet is not supported");
        FinishWork();
        return;
    }
    const std::string ext = IELowerCase(IEExtractFileExt(fileName));
    if (const TIEFormatDescriptor* own = IEFindUnregisteredDescriptor(ext)) {
        LoadBuiltInFile(fileName, own->Format);
        return;
    }
    const auto entry = FindFormatByExtension(ext);
    if (!entry) {
        Abort(NoReaderFor(ext));
        FinishWork();
        return;
    }
    if (entry->BuiltIn)
        LoadBuiltInFile(fileName, entry->FileType);
    else
        LoadExternal(nullptr, fileName, *entry, true);
}

void TImageIO::LoadFileAs(const std::string& fileName, TIEFileFormat format) {
    const auto entry = FindFormatByType(format);
    if (!entry) {
        // Built-in formats without an entry: those kept out of the registry by design are read
        // all the same, those taken out of it fail saying so. Unknown codes do nothing.
        const TIEFormatDescriptor* d = Descriptor(format);
        if (d && d->Registered)
            RefuseFormat(format, false);
        else if (d)
            LoadBuiltInFile(fileName, format);
        return;
    }
    if (!entry->BuiltIn)
        LoadExternal(nullptr, fileName, *entry, false);
    else if (HasReader(format))
        LoadBuiltInFile(fileName, format);
    else
        LoadFile(fileName);
}

void TImageIO::LoadFileAuto(const std::string& fileName) {
    const TIEFileFormat format = DetectFileFormat(fileName, false);
    if (format != iffUnknown)
        LoadFileAs(fileName, format);
    else
        LoadFile(fileName);
}

void TImageIO::LoadStream(TStream& stream) {
    const int64_t start = stream.Position();
    const TIEFileFormat format = DetectStreamFormat(stream);
    stream.SetPosition(start);
    LoadStreamAs(stream, format);
}

void TImageIO::LoadStreamAs(TStream& stream, TIEFileFormat format) {
    const auto entry = FindFormatByType(format);
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    if (!entry && (!descriptor || descriptor->Registered)) {
        // A built-in format taken out of the registry fails saying so; unknown codes do nothing.
        if (descriptor) RefuseFormat(format, false);
        return;
    }
    if (entry && !entry->BuiltIn) {
        LoadExternal(&stream, std::string(), *entry, true);
        return;
    }
    // Formats that are never read from streams leave everything alone; the others, even when
    // this build cannot read them, fail with a reason.
    if (descriptor && descriptor->ReadsStreams) LoadBuiltInStream(stream, format);
}

void TImageIO::LoadBuffer(const void* data, size_t length, TIEFileFormat format) {
    TMemoryStream stream(data, length);
    if (format == iffUnknown)
        LoadStream(stream);
    else
        LoadStreamAs(stream, format);
}

// ---------------------------------------------------------------- parameters only

// Runs the format's reader in header-only mode. False when there is no reader for it.
bool TImageIO::ReadParams(TStream& stream, TIEFileFormat format) {
    TIEBitmap scratch;
    TIEBitmap& bitmap = IEBitmap() ? *IEBitmap() : scratch;
    TProgressRecord progress = MakeProgress();
    const auto entry = FindFormatByType(format);
    if (entry && !entry->BuiltIn) {
        if (!entry->Reader) return false;
        entry->Reader(stream, bitmap, params_, true, progress);
        return true;
    }
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    if (!descriptor || !descriptor->Reader) {
        if (descriptor) Abort(IENotSupportedReason(*descriptor, false));
        return false;
    }
    if (entry) SkipStreamHeader(stream, format);
    descriptor->Reader(stream, bitmap, params_, progress, true, nullptr);
    return true;
}

void TImageIO::ParamsFromFileAs(const std::string& fileName, TIEFileFormat format) {
    params_.FileType = format;
    params_.ResetInfo();
    aborting_ = true;
    bool read = false;
    try {
        TFileStream file(fileName, TFileMode::Read);
        SetAborting(false);
        read = ReadParams(file, format);
    } catch (...) {
        read = false;
    }
    if (!read) aborting_ = true;
    if (aborting_) params_.FileType = iffUnknown;
    params_.FileName = fileName;
    FinishWork();
}

void TImageIO::ParamsFromFile(const std::string& fileName) {
    ParamsFromFileAs(fileName, DetectFileFormat(fileName, true));
}

void TImageIO::ParamsFromStreamAs(TStream& stream, TIEFileFormat format) {
    params_.FileType = format;
    params_.ResetInfo();
    SetAborting(false);
    bool read = false;
    try {
        read = ReadParams(stream, format);
    } catch (...) {
        read = false;
    }
    if (!read) aborting_ = true;
    if (aborting_) params_.FileType = iffUnknown;
    FinishWork();
}

void TImageIO::ParamsFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const TIEFileFormat format = DetectStreamFormat(stream);
    stream.SetPosition(start);
    ParamsFromStreamAs(stream, format);
}

} // namespace vardelo
