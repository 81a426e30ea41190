/*
 * Implements the image engine interface over one view, an input/output object and a processing
 * object, together with free functions that ask the engine's format registry about extensions and
 * formats. The view's bitmap is the working image. Loads fill it, processing changes it and
 * repaints the view, and TakeImage and ShowImage move it out to and back from a TBitmapImage. Load
 * and Probe reset the I/O record to its defaults before reading. The later steps (format change,
 * quality, metadata stripping, saving or encoding) then adjust that same record, so a file's steps
 * belong after its Load on the same adapter. Every free function that consults the registry first
 * registers the built-in formats.
 */
#include "app/engine_adapter.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "app/colour_convert.h"
#include "app/engine_steps.h"
#include "imaging/core/registry.h"
#include "imaging/io/detect.h"

#include "imaging/core/codec_module.h"
#include "imaging/core/file_name.h"
#include "imaging/core/safe_file.h"
#include "imaging/core/view.h"
#include "imaging/format_table.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"

namespace vardelo {
namespace {

struct TBitmapImage final : TEngineImage {
    TIEBitmap Bitmap;
};

class TEngineAdapter final : public IImageEngine {
public:
    // With no view given, the adapter makes and owns one. own_ is declared before view_, so it
    // exists by the time view_ binds to it, and io_ and proc_ are then bound to that view's
    // bitmap.
    explicit TEngineAdapter(TIEView* view)
        : own_(view ? nullptr : std::make_unique<TIEView>()), view_(view ? *view : *own_),
          io_(&view_.IEBitmap()), proc_(view_.IEBitmap()) {
        // The formats must be registered before any load or save looks one up.
        IERegisterBuiltInFormats();
        io_.SetAttachedView(&view_);
        proc_.SetAutoUndo(false);
        // Each change the processing object makes repaints the view, so the preview's view shows a
        // resample or crop as soon as it happens.
        proc_.OnImageChanged = [this] { view_.Update(); };
    }

    TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
        TIOParamsVals& p = io_.Params();
        // Without this, options that the previous file's load set on the shared record would carry
        // over to this file.
        p.SetDefaults();
        // A requested size counts only when both sides are positive; a size with a zero or
        // negative side is ignored, though the sample request below still applies.
        if (scale && scale->Width > 0 && scale->Height > 0) {
            p.JpegScale = 0;
            p.Width = scale->Width;
            p.Height = scale->Height;
        }
        if (scale) {
            p.JpegSampleWidth = scale->SampleWidth;
            p.JpegSampleHeight = scale->SampleHeight;
        }
        // The previous file's picture must never pass for this one's.
        view_.IEBitmap().Release();
        io_.SetAborting(false);
        // A name whose extension no format claims is read by what its content turns out to be
        // (only the batch program lists such files).
        if (KnownExtension(path))
            io_.LoadFile(path);
        else
            io_.LoadFileAuto(path);
        // The request is this load's alone; the record stays as a full decode leaves it.
        const bool sampled = p.JpegSampled;
        // The sampled flag was read just above, so the result can still report it after the
        // request is cleared for later loads.
        p.JpegSampleWidth = p.JpegSampleHeight = 0;
        p.JpegSampled = false;
        TLoadResult r;
        // The bitmap was released before the load, so an empty bitmap here means this load
        // produced nothing, even when nothing was aborted.
        r.Ok = !io_.Aborting() && !view_.IEBitmap().IsEmpty();
        if (!r.Ok) {
            r.Reason = io_.AbortReason().empty() ? "the file holds no image" : io_.AbortReason();
            return r;
        }
        // A file whose record reports 0 images still counts as one.
        r.ImageCount = std::max(p.ImageCount(), 1);
        r.Warnings = io_.Warnings();
        // The full size comes from the reader's full dimensions for a scaled decode (ScaleUsed
        // set, e.g. 2) or a sampled one (Sampled set); otherwise it is the loaded bitmap's own
        // size. A scale used of 1 falls through to the other two cases.
        if (scale && p.JpegScaleUsed > 1) {
            r.ScaleUsed = p.JpegScaleUsed;
            r.FullWidth = p.JpegFullWidth;
            r.FullHeight = p.JpegFullHeight;
        } else if (sampled) {
            r.Sampled = true;
            r.FullWidth = p.JpegFullWidth;
            r.FullHeight = p.JpegFullHeight;
        } else {
            r.FullWidth = view_.IEBitmap().Width();
            r.FullHeight = view_.IEBitmap().Height();
        }
        return r;
    }
    void SetJpegQuality(int quality) override { io_.Params().JpegQuality = quality; }
    void SetFormatOptions(const std::vector<TFormatSetting>& settings) override {
        ApplyFormatSettings(io_.Params(), settings);
    }
    void Resample(int width, int height, TFilterOrdinal filter) override {
        // The ordinal is cast straight to the engine's filter type; filter_names.cpp checks at
        // compile time that its name table matches the engine's count.
        proc_.Resample(width, height, static_cast<TResampleFilter>(filter));
    }
    TSaveOutcome Save(const std::string& path) override {
        // The format follows the target name's lower-cased extension, so "A.PNG" and "a.png" pick
        // the same writer, and NoWriter returns before anything is written.
        const TIEFileFormat format = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        if (format == iffUnknown || !IEHasSaver(format)) return TSaveResult::NoWriter;
        io_.SetAborting(false);
        io_.SaveFile(path);
        // Only the abort flag decides, and it was reset just above, so an earlier failure cannot
        // turn this save into a failure.
        if (!io_.Aborting()) return TSaveResult::Written;
        return {TSaveResult::Failed,
                io_.AbortReason().empty() ? "the image could not be written" : io_.AbortReason()};
    }
    void Clear() override {
        view_.IEBitmap().FillAll(static_cast<double>(view_.Background()));
        view_.IEBitmap().DropAlpha(); // blank is the background, not a transparent picture
        view_.Update();
    }
    // Returns null for an empty working image; otherwise a TBitmapImage whose bitmap is assigned
    // from the working one, which the adapter keeps.
    std::unique_ptr<TEngineImage> TakeImage() override {
        if (view_.IEBitmap().IsEmpty()) return nullptr;
        auto image = std::make_unique<TBitmapImage>();
        image->Bitmap.AssignFrom(view_.IEBitmap());
        return image;
    }
    void ShowImage(std::unique_ptr<TEngineImage> image) override {
        // A null image, or one of another TEngineImage type, fails the cast and leaves the view
        // unchanged.
        if (auto* bitmap = dynamic_cast<TBitmapImage*>(image.get())) {
            view_.IEBitmap().AssignFrom(bitmap->Bitmap);
            view_.Update();
        }
    }
    std::pair<int, int> ImageSize() override {
        return {view_.IEBitmap().Width(), view_.IEBitmap().Height()};
    }
    bool AutoRotate() override { return TurnUpright(view_.IEBitmap(), io_.Params()); }
    void PrepareFormatChange(const std::string& path, uint32_t background) override {
        const TIEFileFormat target = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        // The background is packed as 0xRRGGBB; for 0x336699 the shifts give red 0x33, green 0x66
        // and blue 0x99.
        const TRGB rgb =
            MakeRGB(uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background));
        ResetFormatOptions(view_.IEBitmap(), io_.Params(), target, TRGB2TColor(rgb));
    }
    std::string ConvertToSrgb() override {
        return vardelo::ConvertToSrgb(view_.IEBitmap(), io_.Params());
    }
    bool DropsProfile(const std::string& path) override {
        const TIOParamsVals& p = io_.Params();
        // Only a source that arrived with a non-empty profile can lose one.
        if (!p.InputICC || p.InputICC->IsEmpty()) return false;
        const TIEFileFormat target = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        // True when the format changes and the new writer does not embed profiles; a PNG source
        // with a profile saved as JPEG gives true, because JPEG differs from PNG and is not in
        // WritesProfile's list.
        return target != p.FileType && !WritesProfile(target);
    }
    void CropCentre(int width, int height) override {
        TIEBitmap& image = view_.IEBitmap();
        // Sizes are clamped to the current image, so the crop never enlarges it: 4000x3000 asked
        // for 5000x2000 becomes 4000x2000, and asking for 4000x3000 or more returns untouched.
        width = std::min(width, image.Width());
        height = std::min(height, image.Height());
        if (width == image.Width() && height == image.Height()) return;
        proc_.ImageResize(width, height, 1, 1);
    }
    int LossyQuality(const std::string& path) override {
        const TIOParamsVals& p = io_.Params();
        // A format's own quality when the user set one, else the JPEG quality the run set.
        auto Quality = [&](int own) { return own >= 0 ? own : p.JpegQuality; };
        // -1 stands for a lossless setting or a format without a quality. For WebP with
        // WebpQuality -1 and JpegQuality 85 the result is 85; with WebpQuality 70 it is 70.
        switch (IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)))) {
        case iffJPEG:
            return p.JpegQuality;
        case iffWEBP:
            return p.WebpLossless ? -1 : Quality(p.WebpQuality);
        case iffJXL:
            return p.JxlLossless ? -1 : Quality(p.JxlQuality);
        case iffHEIF:
        case iffAVIF:
            return p.HeifLossless ? -1 : Quality(p.HeifQuality);
        default:
            return -1;
        }
    }
    TSaveOutcome Encode(const std::string& path, int quality,
                        std::vector<uint8_t>& bytes) override {
        const TIEFileFormat format = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        if (format == iffUnknown || !IEHasSaver(format)) return TSaveResult::NoWriter;
        TIOParamsVals& p = io_.Params();
        // Only the per-format qualities already set (0 or more) are overwritten; the unset ones
        // fall back to JpegQuality, as in LossyQuality, so every lossy format is encoded at
        // `quality`.
        p.JpegQuality = quality;
        for (int* own : {&p.WebpQuality, &p.JxlQuality, &p.HeifQuality})
            if (*own >= 0) *own = quality;
        TMemoryStream stream;
        io_.SetAborting(false);
        io_.SaveStreamAs(stream, format);
        if (io_.Aborting())
            return {TSaveResult::Failed, io_.AbortReason().empty()
                                             ? "the image could not be encoded"
                                             : io_.AbortReason()};
        // `bytes` is replaced only on success; after a failure it holds whatever the caller passed
        // in.
        bytes = std::move(stream.Data());
        return TSaveResult::Written;
    }
    void StripMetadata(TStripLevel level) override { vardelo::StripMetadata(io_.Params(), level); }
    void MarkUnchanged(const std::string& source) override {
        io_.Params().UnchangedSource = source;
    }
    // Reads only the header's fields into the record, without decoding pixels.
    bool Probe(const std::string& path, int& width, int& height, bool& sidesSwap,
               std::string& reason) override {
        TIOParamsVals& p = io_.Params();
        p.SetDefaults();
        io_.SetAborting(false);
        // Content detection runs only for an extension no format claims; when it finds nothing,
        // the plain header read below is tried all the same.
        const TIEFileFormat format =
            KnownExtension(path) ? iffUnknown : DetectFileFormat(path, false);
        if (format != iffUnknown)
            io_.ParamsFromFileAs(path, format);
        else
            io_.ParamsFromFile(path);
        // An unknown type or a side of zero or less counts as unreadable, even when nothing was
        // aborted.
        if (io_.Aborting() || p.FileType == iffUnknown || p.Width <= 0 || p.Height <= 0) {
            reason = io_.AbortReason().empty() ? "the file's header could not be read"
                                               : io_.AbortReason();
            return false;
        }
        width = p.Width;
        height = p.Height;
        // Orientations 5 to 8 involve a quarter turn, so width and height trade places, the same
        // range for which TurnUpright returns true.
        sidesSwap = p.Orientation() >= 5 && p.Orientation() <= 8;
        return true;
    }

private:
    static bool KnownExtension(const std::string& path) {
        const std::string ext = IELowerCase(IEExtractFileExt(path));
        // An extension counts as known when either an unregistered descriptor or the format table
        // claims it.
        return IEFindUnregisteredDescriptor(ext) || FindFormatByExtension(ext);
    }

    std::unique_ptr<TIEView> own_;
    TIEView& view_;
    TImageIO io_;
    TImageProc proc_;
};

} // namespace

std::unique_ptr<IImageEngine> MakeImageEngine() {
    return std::make_unique<TEngineAdapter>(nullptr);
}

std::unique_ptr<IImageEngine> MakeImageEngine(TIEView& view) {
    return std::make_unique<TEngineAdapter>(&view);
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    return IERemoveStaleTemporaries(folder);
}

namespace {

// The descriptor's own reason when the entry has one, else a sentence naming the format's
// description.
std::string NoReaderReason(const TFormatEntry& entry) {
    return entry.Descriptor ? IENotSupportedReason(*entry.Descriptor, false)
                            : "no reader for " + entry.Description + " files";
}

} // namespace

// Checks run in order: the unregistered descriptors by extension, then the format table by
// extension, and only then the file's content. Only the content case returns an extension; a name
// whose extension no format claims, but whose content is a readable format, gets ByContent and
// that format's first extension in lower case.
TSourceCheck CheckSource(const std::string& path) {
    IERegisterBuiltInFormats();
    const std::string ext = IELowerCase(IEExtractFileExt(path));
    if (const TIEFormatDescriptor* own = IEFindUnregisteredDescriptor(ext)) {
        if (own->Reader) return {TSourceKind::Readable, {}, {}};
        return {TSourceKind::NoReader, IENotSupportedReason(*own, false), {}};
    }
    if (const auto entry = FindFormatByExtension(ext)) {
        if (entry->CanRead()) return {TSourceKind::Readable, {}, {}};
        return {TSourceKind::NoReader, NoReaderReason(*entry), {}};
    }
    const TIEFileFormat found = DetectFileFormat(path, false);
    const auto entry = found == iffUnknown ? std::nullopt : FindFormatByType(found);
    if (!entry) return {TSourceKind::NotImage, "not an image file this program reads", {}};
    if (!entry->CanRead()) return {TSourceKind::NoReader, NoReaderReason(*entry), {}};
    return {TSourceKind::ByContent, {}, IELowerCase(FormatExtension(found, 0))};
}

bool SameFileFormat(const std::string& a, const std::string& b) {
    IERegisterBuiltInFormats();
    const TIEFileFormat format = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(a)));
    // A first name whose extension maps to no format gives false, even when the second maps to
    // none either.
    return format != iffUnknown &&
           format == IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(b)));
}

bool HasWriterForExtension(const std::string& extension) {
    IERegisterBuiltInFormats();
    // The dot is added because the registry lookup takes the form IEExtractFileExt returns; "PNG"
    // is looked up as ".png".
    const TIEFileFormat format = IESaveFormatOfExtension("." + IELowerCase(extension));
    return format != iffUnknown && IEHasSaver(format);
}

std::string WritableExtensions() {
    IERegisterBuiltInFormats();
    std::string list;
    for (const TIEFormatDescriptor* d : IEBuiltInFormats()) {
        if (!d->Writer) continue;
        // Each descriptor's save extensions are split at ';', and each part is kept only when its
        // own lookup leads to a format with a saver.
        std::istringstream names(d->SaveExtensions);
        for (std::string name; std::getline(names, name, ';');)
            if (HasWriterForExtension(name)) list += (list.empty() ? "" : " ") + name;
    }
    return list;
}

std::vector<TFormatInfo> KnownFormats() {
    IERegisterBuiltInFormats(); // hands over the modules a build links in
    std::vector<TFormatInfo> formats;
    for (const TIEFormatDescriptor* d : IEFormatTable()) {
        TFormatInfo f{d->Description, IELowerCase(d->Extensions), d->Reader != nullptr,
                      d->Writer != nullptr, "built in"};
        std::replace(f.Extensions.begin(), f.Extensions.end(), ';', ' ');
        // Neither reader nor writer gives "not built"; a format a module brings gets the module's
        // name, with the package noted when the module is not installed; all others stay "built
        // in".
        if (!f.Reads && !f.Writes)
            f.Source = "not built";
        else if (d->Module)
            f.Source = std::string(d->Module->Name) + " module" +
                       (IEModuleInstalled(*d->Module)
                            ? ""
                            : std::string(": missing (") + d->Module->Package + ")");
        formats.push_back(std::move(f));
    }
    return formats;
}

} // namespace vardelo
