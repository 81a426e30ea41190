// TImageIO: loads files and streams into a bitmap and saves it, choosing the codec by file-name
// extension or by content. It owns the parameter record that readers fill and writers read.
//
// Results: loads and saves return nothing. Success means Aborting() is false afterwards;
// readers and writers set the flag on any failure. Files that cannot be opened or created raise
// EFOpenError / EFCreateError naming the file and the reason.
//
// One object serves one thread at a time; objects on different threads share nothing mutable
// (the format registry hands out copies).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/core/file_format.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/rgb.h"

namespace vardelo {

class TIEBitmap;
class TIEView;
class TStream;
struct TFormatEntry;

// A stand-in codec for one format, for tests: see TImageIO::SetCodecs.
struct TIECodecRow {
    TIEFileFormat Format = iffUnknown;
    TIEReader Reader = nullptr;
    TIEWriter Writer = nullptr;
};
using TIECodecTable = std::span<const TIECodecRow>;

class TImageIO {
public:
    // Works on a bitmap of its own.
    TImageIO();
    // Works on `bitmap` (not owned); null means no bitmap at all, which makes loads no-ops.
    explicit TImageIO(TIEBitmap* bitmap);
    ~TImageIO();
    TImageIO(const TImageIO&) = delete;
    TImageIO& operator=(const TImageIO&) = delete;

    // --- what it works on
    // The attached view's bitmap, else the bitmap given at construction (or its own); may be null.
    TIEBitmap* IEBitmap();
    TIEView* AttachedView() const { return view_; }
    // Loads go into the view's bitmap, the view receives the resolution and is refreshed after
    // each load; null detaches.
    void SetAttachedView(TIEView* view);

    TIOParamsVals& Params() { return params_; }
    const TIOParamsVals& Params() const { return params_; }

    // --- settings
    // With an attached view this is the view's background.
    TColor Background() const;
    void SetBackground(TColor color);
    bool NativePixelFormat() const { return params_.NativePixelFormat; }
    void SetNativePixelFormat(bool v) { params_.NativePixelFormat = v; }
    // Square pixels after a load: resample when DpiX and DpiY differ (filtered: smooth, on
    // ie24RGB).
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    // Write a 12-byte header before images saved to streams, so several can share one stream.
    bool StreamHeaders = false;

    // (sender, percent) during every load and save; sender is this object. Setting the aborting
    // flag from here stops the running reader or writer.
    TIEProgressEvent OnProgress;
    // (sender) at the end of every load and save, except where a failure is reported otherwise.
    std::function<void(void* sender)> OnFinishWork;

    bool Aborting() const { return aborting_; }
    // Clearing the flag also clears the reason and the warnings.
    void SetAborting(bool v) {
        aborting_ = v;
        if (!v) {
            reason_.clear();
            warnings_.clear();
        }
    }
    // Why the last load or save failed: empty when it did not, or when nothing said why.
    const std::string& AbortReason() const { return reason_; }
    // What the last load's reader passed over or made up while still giving an image ("Premature
    // end of JPEG file"), in the order said; empty for a clean file.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // Sets the flag with a reason (the first reason given since the flag was cleared wins).
    void Abort(std::string_view why);
    // Reports 100 % and raises OnFinishWork.
    void FinishWork();

    // --- loading
    // Reader chosen by the extension (".avi": a video frame, ImageIndex).
    void LoadFile(const std::string& fileName);
    // Reader chosen by content first, by extension when the content says nothing.
    void LoadFileAuto(const std::string& fileName);
    void LoadFileAs(const std::string& fileName, TIEFileFormat format);
    // Reader chosen by content, from the current position. Unrecognised data: nothing happens.
    void LoadStream(TStream& stream);
    void LoadStreamAs(TStream& stream, TIEFileFormat format);
    // `format` 0: choose by content.
    void LoadBuffer(const void* data, size_t length, TIEFileFormat format = iffUnknown);

    // Fill the parameter record from a header without decoding pixels. FileType becomes 0 when
    // that fails.
    void ParamsFromFile(const std::string& fileName);
    void ParamsFromFileAs(const std::string& fileName, TIEFileFormat format);
    void ParamsFromStream(TStream& stream);
    void ParamsFromStreamAs(TStream& stream, TIEFileFormat format);

    // Headerless pixels into a bitmap whose size and pixel format the caller has set, laid out
    // as RawPixelsBgr, RawPixelsPlanar, RawPixelsRowAlign and RawPixelsOffset say.
    void LoadRawPixels(TStream& stream);
    void LoadRawPixelsFile(const std::string& fileName);

    // --- saving
    // Writer chosen by the lower-cased extension. The target is replaced only by a complete file:
    // a failed save leaves an existing file as it was and no new file behind.
    void SaveFile(const std::string& fileName);
    void SaveStreamAs(TStream& stream, TIEFileFormat format);

    // --- for tests: these readers and writers instead of the built-in ones. The built-in
    // formats keep their descriptors; a format without a row has no reader or writer.
    void SetCodecs(TIECodecTable codecs);

private:
    std::pair<int, int> BitmapSize();
    TProgressRecord MakeProgress();
    void NotifyView();
    // The descriptor this object uses for a built-in format (SetCodecs' stand-ins included).
    const TIEFormatDescriptor* Descriptor(TIEFileFormat format) const;
    bool HasReader(TIEFileFormat format) const;
    bool HasWriter(TIEFileFormat format) const;
    // Fails a load or save of a built-in format this object has no reader or writer for.
    void RefuseFormat(TIEFileFormat format, bool writing);
    void ApplyAutoAdjustDpi(TIEBitmap& bitmap);

    // load steps
    void LoadBuiltInFile(const std::string& fileName, TIEFileFormat format);
    void LoadBuiltInStream(TStream& stream, TIEFileFormat format);
    void RunReader(TStream& stream, TIEFileFormat format, const std::string& fileName);
    void LoadExternal(TStream* stream, const std::string& fileName, const TFormatEntry& entry,
                      bool catchReaderErrors);
    bool ReadParams(TStream& stream, TIEFileFormat format);

    // save steps
    void PrepareForWriter(TIEBitmap& bitmap, TIEFileFormat format);
    void SaveBuiltInFile(const std::string& fileName, TIEFileFormat format);
    void SaveBuiltInStream(TStream& stream, TIEFileFormat format);
    void SaveExternal(TStream* stream, const std::string& fileName, const TFormatEntry& entry);
    void RunWriter(TStream& stream, TIEBitmap& bitmap, TIEFileFormat format,
                   TProgressRecord& progress);

    std::unique_ptr<TIEBitmap> ownBitmap_;
    TIEBitmap* bitmap_ = nullptr;
    TIEView* view_ = nullptr;
    TColor background_ = clBlack;
    bool aborting_ = false;
    std::string reason_;
    std::vector<std::string> warnings_;
    std::vector<TIEFormatDescriptor> standIns_; // SetCodecs: every built-in format, once
    TIOParamsVals params_;                      // last: its defaults look at the bitmap
};

// Whether the engine can read a built-in format from files / from streams, and write it.
bool IEHasFileLoader(TIEFileFormat format);
bool IEHasStreamLoader(TIEFileFormat format);
bool IEHasSaver(TIEFileFormat format);

// The built-in format a file name's extension saves as (".jpg" -> iffJPEG), whether or not it
// can be written; iffUnknown for extensions only the registry knows.
TIEFileFormat IESaveFormatOfExtension(const std::string& lowerCaseExtension);

} // namespace vardelo
