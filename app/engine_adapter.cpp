#include "app/engine_adapter.h"

#include <algorithm>
#include <memory>

#include "imaging/core/file_name.h"
#include "imaging/core/safe_file.h"
#include "imaging/core/view.h"
#include "imaging/format_table.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"

namespace vardelo {
namespace {

class TEngineAdapter final : public IImageEngine {
public:
    explicit TEngineAdapter(TIEView* view)
        : own_(view ? nullptr : std::make_unique<TIEView>()), view_(view ? *view : *own_),
          io_(&view_.IEBitmap()), proc_(view_.IEBitmap()) {
        IERegisterBuiltInFormats();
        io_.SetAttachedView(&view_);
        proc_.SetAutoUndo(false);
        proc_.OnImageChanged = [this] { view_.Update(); };
    }

    TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
        TIOParamsVals& p = io_.Params();
        p.SetDefaults();
        if (scale) {
            p.JpegScale = 0;
            p.Width = scale->Width;
            p.Height = scale->Height;
        }
        // The previous file's picture must never pass for this one's.
        view_.IEBitmap().Release();
        io_.SetAborting(false);
        io_.LoadFile(path);
        TLoadResult r;
        r.Ok = !io_.Aborting() && !view_.IEBitmap().IsEmpty();
        if (!r.Ok) {
            r.Reason = io_.AbortReason().empty() ? "the file holds no image" : io_.AbortReason();
            return r;
        }
        r.ImageCount = std::max(p.ImageCount(), 1);
        if (scale && p.JpegScaleUsed > 1) {
            r.ScaleUsed = p.JpegScaleUsed;
            r.FullWidth = p.JpegFullWidth;
            r.FullHeight = p.JpegFullHeight;
        }
        return r;
    }
    void SetJpegQuality(int quality) override { io_.Params().JpegQuality = quality; }
    void Resample(int width, int height, TFilterOrdinal filter) override {
        proc_.Resample(width, height, static_cast<TResampleFilter>(filter));
    }
    TSaveOutcome Save(const std::string& path) override {
        const TIEFileFormat format = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        if (format == iffUnknown || !IEHasSaver(format)) return TSaveResult::NoWriter;
        io_.SetAborting(false);
        io_.SaveFile(path);
        if (!io_.Aborting()) return TSaveResult::Written;
        return {TSaveResult::Failed,
                io_.AbortReason().empty() ? "the image could not be written" : io_.AbortReason()};
    }
    void Clear() override {
        view_.IEBitmap().FillAll(static_cast<double>(view_.Background()));
        view_.Update();
    }

private:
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

} // namespace vardelo
