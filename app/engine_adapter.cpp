#include "app/engine_adapter.h"

#include <memory>

#include "imaging/core/file_name.h"
#include "imaging/core/image_io.h"
#include "imaging/core/view.h"
#include "imaging/proc/image_proc.h"

namespace vardelo {
namespace {

class TEngineAdapter final : public IImageEngine {
public:
    explicit TEngineAdapter(TIEView* view)
        : own_(view ? nullptr : std::make_unique<TIEView>()), view_(view ? *view : *own_),
          io_(&view_.IEBitmap()), proc_(view_.IEBitmap()) {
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
        io_.SetAborting(false);
        io_.LoadFile(path);
        TLoadResult r;
        r.Ok = !io_.Aborting();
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
    TSaveResult Save(const std::string& path) override {
        const TIEFileFormat format = IESaveFormatOfExtension(IELowerCase(IEExtractFileExt(path)));
        if (format == iffUnknown || !IEHasSaver(format)) return TSaveResult::NoWriter;
        io_.SetAborting(false);
        io_.SaveFile(path);
        return io_.Aborting() ? TSaveResult::Failed : TSaveResult::Written;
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

} // namespace vardelo
