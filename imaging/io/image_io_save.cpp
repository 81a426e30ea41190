// Saving: the choice of writer by extension, the pixel format each writer takes, and the
// replace-only-when-complete output file.
#include <optional>
#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/file_name.h"
#include "imaging/core/registry.h"
#include "imaging/core/safe_file.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "imaging/io/stream_header.h"

namespace vardelo {

namespace {

// An exception from a stream names the temporary file; report the file being saved instead.
[[noreturn]] void RethrowNamingTarget(const TIESafeFile& out) {
    // Must be called from inside a catch block, because the bare throw rethrows the exception
    // being handled. Any type other than EStreamError passes through unchanged.
    try {
        throw;
    } catch (const EStreamError& e) {
        throw EStreamError(Renamed(e.what(), out.TempName(), out.FileName()));
    }
}

} // namespace

// A format can be saved only when it has a descriptor with a writer function.
bool IEHasSaver(TIEFileFormat format) {
    const TIEFormatDescriptor* d = IEFindDescriptor(format);
    return d && d->Writer;
}

// Maps a lower-case extension through the save table; the result is iffUnknown when the table has
// no entry.
TIEFileFormat IESaveFormatOfExtension(const std::string& lowerCaseExtension) {
    const TIEFormatDescriptor* d = IEFindSaveDescriptor(lowerCaseExtension);
    return d ? d->Format : iffUnknown;
}

void TImageIO::PrepareForWriter(TIEBitmap& bitmap, TIEFileFormat format) {
    // Formats registered from outside take what most writers take.
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    const TIEWriterInput input = descriptor ? descriptor->WriterInput : TIEWriterInput::Rgb24Or1g;
    if (input == TIEWriterInput::AnyFormat || bitmap.IsEmpty()) return;
    const TIEPixelFormat pf = bitmap.PixelFormat();
    if (pf == ie24RGB || pf == ie1g) return;
    if (input == TIEWriterInput::Rgb24Or1gOrRgb48 && pf == ieRGB48) return;
    // The bitmap itself is converted, not a copy. An ie8g image saved with an Rgb24Or1g writer
    // becomes ie24RGB, while ieRGB48 is kept only for writers that accept it.
    bitmap.ConvertTo(ie24RGB);
}

void TImageIO::RunWriter(TStream& stream, TIEBitmap& bitmap, TIEFileFormat format,
                         TProgressRecord& progress) {
    const TIEFormatDescriptor* descriptor = Descriptor(format);
    // Without a writer the save ends through the progress record's abort rather than an exception.
    if (!descriptor || !descriptor->Writer) {
        progress.Abort("no writer for this format in this build");
        return;
    }
    // The EXIF block describes the picture as written: a resized photo must not claim the
    // size of its source. (Its thumbnail shows the same picture and stays.)
    if (params_.ExifPresent && !bitmap.IsEmpty()) {
        params_.ExifPixelXDimension = bitmap.Width();
        params_.ExifPixelYDimension = bitmap.Height();
    }
    // The mask is built only for writers that take one and only for images with alpha. It lives
    // until the writer returns.
    std::optional<TIEMask> mask;
    if (descriptor->WriterTakesMask && bitmap.HasAlpha()) {
        mask.emplace();
        AlphaToMask(bitmap, *mask);
    }
    descriptor->Writer(stream, bitmap, params_, progress, mask ? &*mask : nullptr);
}

// ---------------------------------------------------------------- file savers

void TImageIO::SaveBuiltInFile(const std::string& fileName, TIEFileFormat format) {
    if (!HasWriter(format)) {
        RefuseFormat(format, true);
        return;
    }
    // The save counts as failed until the writer is about to start, so each early return or throw
    // before SetAborting(false) leaves the abort flag set.
    aborting_ = true;
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) {
        FinishWork();
        return;
    }
    PrepareForWriter(*bitmap, format);
    std::optional<TIESafeFile> out;
    try {
        // The safe file writes under a temporary name. If it cannot be created, the work is still
        // finished before the exception leaves.
        out.emplace(fileName);
    } catch (...) {
        FinishWork();
        throw;
    }
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    try {
        RunWriter(out->Stream(), *bitmap, format, progress);
        // A writer that stopped without giving a reason gets a generic one here.
        if (aborting_ && reason_.empty()) Abort("the image could not be written");
        params_.FileName = fileName;
        params_.FileType = format;
        // Only a complete write replaces the target file. An aborted write is discarded, and any
        // existing file of that name stays as it was.
        if (!aborting_)
            out->Commit();
        else
            out->Discard();
    } catch (...) {
        // The exception text names the temporary file, so it is rewritten to name the target; then
        // FileName and FileType are recorded and the temporary is dropped.
        Abort(Renamed(IECurrentExceptionText(), out->TempName(), out->FileName()));
        params_.FileName = fileName;
        params_.FileType = format;
        out->Discard();
        FinishWork();
        RethrowNamingTarget(*out);
    }
    FinishWork();
}

void TImageIO::SaveExternal(TStream* stream, const std::string& fileName,
                            const TFormatEntry& entry) {
    // A file save starts from a set flag, a stream save from a clear one; either way it is clear
    // while the writer runs.
    aborting_ = stream == nullptr;
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) {
        FinishWork();
        return;
    }
    PrepareForWriter(*bitmap, entry.FileType);
    std::optional<TIESafeFile> out;
    // Only a file save gets a safe file and sets FileName. A stream save writes straight into the
    // caller's stream and leaves FileName as it was.
    if (!stream) {
        try {
            out.emplace(fileName);
        } catch (...) {
            FinishWork();
            throw;
        }
        params_.FileName = fileName;
    }
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    params_.FileType = entry.FileType;
    try {
        // Unlike RunWriter, this path hands the external writer no mask and does not update the
        // EXIF dimensions.
        entry.Writer(out ? out->Stream() : *stream, *bitmap, params_, progress);
        if (aborting_ && reason_.empty()) Abort("the image could not be written");
        if (out) {
            if (!aborting_)
                out->Commit();
            else
                out->Discard();
        }
    } catch (...) {
        // For a stream save the exception is rethrown as it is. For a file save it is renamed to
        // the target after the temporary is discarded.
        Abort(out ? Renamed(IECurrentExceptionText(), out->TempName(), out->FileName())
                  : IECurrentExceptionText());
        FinishWork();
        if (out) {
            out->Discard();
            RethrowNamingTarget(*out);
        }
        throw;
    }
    FinishWork();
}

void TImageIO::SaveFile(const std::string& fileName) {
    const std::string ext = IELowerCase(IEExtractFileExt(fileName));
    if (fileName.empty()) return;
    // Routing order: the save table's built-in writer first; then an external entry for an
    // extension the table does not know; then a built-in entry reached only by extension. Anything
    // else is refused below.
    const TIEFileFormat routed = IESaveFormatOfExtension(ext);
    if (routed != iffUnknown && HasWriter(routed)) {
        SaveBuiltInFile(fileName, routed);
        return;
    }
    const auto entry = FindFormatByExtension(ext);
    // An external entry is used only when the save table does not know the extension, so a
    // registered extension cannot take over one the table routes.
    if (routed == iffUnknown && entry && !entry->BuiltIn && entry->Writer) {
        SaveExternal(nullptr, fileName, *entry);
        return;
    }
    // A built-in entry reached by an extension the save routes do not list (.xif, .pix) saves
    // with its format's writer.
    if (routed == iffUnknown && entry && entry->BuiltIn && HasWriter(entry->FileType)) {
        SaveBuiltInFile(fileName, entry->FileType);
        return;
    }
    // Nothing can write this: no file, no notification.
    const TIEFileFormat named = routed != iffUnknown      ? routed
                                : entry && entry->BuiltIn ? entry->FileType
                                                          : iffUnknown;
    // A routed format whose writer is absent is refused with its descriptor's reason, not with the
    // extension message.
    if (const TIEFormatDescriptor* d = Descriptor(named))
        Abort(IENotSupportedReason(*d, true));
    else
        Abort(ext.empty() ? "no writer for a file without extension"
                          : "no writer for files of type " + ext);
}

// ---------------------------------------------------------------- stream savers

void TImageIO::SaveBuiltInStream(TStream& stream, TIEFileFormat format) {
    if (!HasWriter(format)) {
        RefuseFormat(format, true);
        return;
    }
    // As in the file save, the abort flag stays set until the writer is about to run.
    aborting_ = true;
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) {
        FinishWork();
        return;
    }
    PrepareForWriter(*bitmap, format);
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    try {
        // -1 marks that no header was written. With StreamHeaders set, the header goes first with
        // length 0 and is patched once the writer has finished.
        const int64_t header = StreamHeaders ? WriteStreamHeader(stream, format) : -1;
        RunWriter(stream, *bitmap, format, progress);
        if (header >= 0) PatchStreamHeader(stream, header);
    } catch (...) {
        // On an exception the header is not patched and keeps length 0.
        Abort(IECurrentExceptionText());
        params_.FileType = format;
        FinishWork();
        throw;
    }
    params_.FileType = format;
    FinishWork();
}

void TImageIO::SaveStreamAs(TStream& stream, TIEFileFormat format) {
    // Built-in writers take precedence; an external entry is used only for a format without one.
    if (HasWriter(format)) {
        SaveBuiltInStream(stream, format);
        return;
    }
    const auto entry = FindFormatByType(format);
    if (entry && !entry->BuiltIn && entry->Writer) {
        SaveExternal(&stream, std::string(), *entry);
        return;
    }
    // Nothing written, no notification.
    if (const TIEFormatDescriptor* d = Descriptor(format))
        Abort(IENotSupportedReason(*d, true));
    else
        Abort("no writer for this format");
}

} // namespace vardelo
