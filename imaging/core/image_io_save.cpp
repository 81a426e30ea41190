// Saving: the choice of writer by extension, the pixel format each writer takes, and the
// replace-only-when-complete output file.
#include <optional>
#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/file_name.h"
#include "imaging/core/image_io.h"
#include "imaging/core/registry.h"
#include "imaging/core/safe_file.h"
#include "imaging/core/stream.h"
#include "imaging/core/stream_header.h"

namespace vardelo {

namespace {

struct TSaveRoute {
    const char* extension; // lower case, with the dot
    TIEFileFormat format;
};

// Looked up top to bottom.
constexpr TSaveRoute kSaveRoutes[] = {
    {".jpg", iffJPEG}, {".jpeg", iffJPEG}, {".jpe", iffJPEG},  {".jif", iffJPEG}, {".jp2", iffJP2},
    {".j2k", iffJ2K},  {".jpc", iffJ2K},   {".j2c", iffJ2K},   {".pcx", iffPCX},  {".dcx", iffDCX},
    {".gif", iffGIF},  {".tif", iffTIFF},  {".tiff", iffTIFF}, {".fax", iffTIFF}, {".g3f", iffTIFF},
    {".g3n", iffTIFF}, {".png", iffPNG},   {".bmp", iffBMP},   {".dib", iffBMP},  {".rle", iffBMP},
    {".tga", iffTGA},  {".targa", iffTGA}, {".vda", iffTGA},   {".icb", iffTGA},  {".vst", iffTGA},
    {".win", iffTGA},  {".pxm", iffPXM},   {".pbm", iffPXM},   {".pgm", iffPXM},  {".ppm", iffPXM},
    {".ico", iffICO},  {".wbmp", iffWBMP}, {".ps", iffPS},     {".eps", iffPS},   {".pdf", iffPDF},
    {".psd", iffPSD},
};

// The pixel formats a writer is handed; anything else is converted to ie24RGB on the
// component's own bitmap first.
enum class TPrepare { None, Rgb24Or1g, Rgb24Or1gOr48 };

TPrepare PreparationFor(TIEFileFormat format) {
    switch (format) {
    case iffDCX:
    case iffGIF:
    case iffTIFF:
    case iffPNG:
    case iffBMP:
    case iffPSD:
        return TPrepare::None;
    case iffPXM:
        return TPrepare::Rgb24Or1gOr48;
    default:
        return TPrepare::Rgb24Or1g; // also formats registered from outside
    }
}

// Writers that take the alpha channel as a transparency mask.
bool TakesMask(TIEFileFormat format) {
    return format == iffPNG || format == iffTGA;
}

// An exception from a stream names the temporary file; report the file being saved instead.
[[noreturn]] void RethrowNamingTarget(const TIESafeFile& out) {
    try {
        throw;
    } catch (const EStreamError& e) {
        throw EStreamError(Renamed(e.what(), out.TempName(), out.FileName()));
    }
}

} // namespace

bool IEHasSaver(TIEFileFormat format) {
    switch (format) {
    case iffTIFF:
    case iffGIF:
    case iffJPEG:
    case iffPCX:
    case iffBMP:
    case iffICO:
    case iffPNG:
    case iffTGA:
    case iffPXM:
    case iffJP2:
    case iffJ2K:
    case iffWBMP:
    case iffPS:
    case iffPDF:
    case iffDCX:
    case iffPSD:
        return true;
    default:
        return false;
    }
}

TIEFileFormat IESaveFormatOfExtension(const std::string& lowerCaseExtension) {
    for (const TSaveRoute& r : kSaveRoutes)
        if (lowerCaseExtension == r.extension) return r.format;
    return iffUnknown;
}

void TImageIO::PrepareForWriter(TIEBitmap& bitmap, TIEFileFormat format) {
    const TPrepare prepare = PreparationFor(format);
    if (prepare == TPrepare::None || bitmap.IsEmpty()) return;
    const TIEPixelFormat pf = bitmap.PixelFormat();
    if (pf == ie24RGB || pf == ie1g) return;
    if (prepare == TPrepare::Rgb24Or1gOr48 && pf == ieRGB48) return;
    bitmap.ConvertTo(ie24RGB);
}

void TImageIO::RunWriter(TStream& stream, TIEBitmap& bitmap, TIEFileFormat format,
                         TProgressRecord& progress) {
    const TIECodecRow* codec = FindCodec(codecs_, format);
    if (!codec || !codec->Writer) {
        progress.Abort("no writer for this format in this build");
        return;
    }
    // The EXIF block describes the picture as written: a resized photo must not claim the
    // size of its source. (Its thumbnail shows the same picture and stays.)
    if (params_.ExifPresent && !bitmap.IsEmpty()) {
        params_.ExifPixelXDimension = bitmap.Width();
        params_.ExifPixelYDimension = bitmap.Height();
    }
    std::optional<TIEMask> mask;
    if (TakesMask(format) && bitmap.HasAlpha()) {
        mask.emplace();
        AlphaToMask(bitmap, *mask);
    }
    codec->Writer(stream, bitmap, params_, progress, mask ? &*mask : nullptr);
}

// ---------------------------------------------------------------- file savers

void TImageIO::SaveBuiltInFile(const std::string& fileName, TIEFileFormat format) {
    aborting_ = true;
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) {
        FinishWork();
        return;
    }
    PrepareForWriter(*bitmap, format);
    std::optional<TIESafeFile> out;
    try {
        out.emplace(fileName);
    } catch (...) {
        FinishWork();
        throw;
    }
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    try {
        RunWriter(out->Stream(), *bitmap, format, progress);
        if (aborting_ && reason_.empty()) Abort("the image could not be written");
        params_.FileName = fileName;
        params_.FileType = format;
        if (!aborting_)
            out->Commit();
        else
            out->Discard();
    } catch (...) {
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
        entry.Writer(out ? out->Stream() : *stream, *bitmap, params_, progress);
        if (aborting_ && reason_.empty()) Abort("the image could not be written");
        if (out) {
            if (!aborting_)
                out->Commit();
            else
                out->Discard();
        }
    } catch (...) {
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
    if (const TIEFileFormat format = IESaveFormatOfExtension(ext); format != iffUnknown) {
        SaveBuiltInFile(fileName, format);
        return;
    }
    const auto entry = FindFormatByExtension(ext);
    if (entry && !entry->BuiltIn && entry->Writer) {
        SaveExternal(nullptr, fileName, *entry);
        return;
    }
    // A built-in entry reached by an extension the table above does not list (.xif, .pix)
    // saves with its format's writer.
    if (entry && entry->BuiltIn && IEHasSaver(entry->FileType)) {
        SaveBuiltInFile(fileName, entry->FileType);
        return;
    }
    // Nothing can write this: no file, no notification.
    Abort(ext.empty() ? "no writer for a file without extension"
                      : "no writer for files of type " + ext);
}

// ---------------------------------------------------------------- stream savers

void TImageIO::SaveBuiltInStream(TStream& stream, TIEFileFormat format) {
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
        const int64_t header = StreamHeaders ? WriteStreamHeader(stream, format) : -1;
        RunWriter(stream, *bitmap, format, progress);
        if (header >= 0) PatchStreamHeader(stream, header);
    } catch (...) {
        Abort(IECurrentExceptionText());
        params_.FileType = format;
        FinishWork();
        throw;
    }
    params_.FileType = format;
    FinishWork();
}

void TImageIO::SaveStreamAs(TStream& stream, TIEFileFormat format) {
    if (IEHasSaver(format)) {
        SaveBuiltInStream(stream, format);
        return;
    }
    const auto entry = FindFormatByType(format);
    if (entry && !entry->BuiltIn && entry->Writer) {
        SaveExternal(&stream, std::string(), *entry);
        return;
    }
    aborting_ = true;
}

} // namespace vardelo
