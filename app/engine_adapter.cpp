#include "app/engine_adapter.h"

#include <stdexcept>

#if __has_include("imaging/core/image_io.h") && __has_include("imaging/proc/image_proc.h")
#define VARDELO_HAVE_ENGINE 1
#include "imaging/core/image_io.h"
#include "imaging/core/view.h"
#include "imaging/proc/image_proc.h"
#endif

namespace vardelo {
namespace {

#ifdef VARDELO_HAVE_ENGINE

class TEngineAdapter final : public IImageEngine {
public:
    explicit TEngineAdapter(TIEView* view = nullptr)
        : own_(view ? nullptr : std::make_unique<TIEView>()), view_(view ? *view : *own_),
          io_(view_), proc_(view_.IEBitmap()) {
        proc_.SetAutoUndo(false);
    }

    TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
        TIOParamsVals& p = io_.Params();
        p.SetDefaults();
        if (scale) {
            p.JpegScale = 0;
            p.Width = scale->Width;
            p.Height = scale->Height;
        }
        io_.LoadFromFile(path);
        TLoadResult r;
        r.Ok = !io_.Aborting();
        r.ScaleUsed = p.JpegScaleUsed > 1 && scale ? p.JpegScaleUsed : 1;
        r.FullWidth = p.JpegFullWidth;
        r.FullHeight = p.JpegFullHeight;
        return r;
    }
    void SetJpegQuality(int quality) override { io_.Params().JpegQuality = quality; }
    void Resample(int width, int height, TFilterOrdinal filter) override {
        proc_.Resample(width, height, static_cast<TResampleFilter>(filter));
    }
    TSaveResult Save(const std::string& path) override {
        io_.SaveToFile(path);
        return io_.Aborting() ? TSaveResult::Failed : TSaveResult::Written;
    }
    void Clear() override { view_.IEBitmap().Fill(view_.Background()); }

private:
    std::unique_ptr<TIEView> own_;
    TIEView& view_;
    TImageIO io_;
    TImageProc proc_;
};

#else

// Until the engine's input/output object is built, every load raises a clear error.
class TEngineAdapter final : public IImageEngine {
public:
    explicit TEngineAdapter(TIEView* = nullptr) {}
    TLoadResult Load(const std::string&, const TLoadScale*) override {
        throw std::runtime_error("this build has no image engine");
    }
    void SetJpegQuality(int) override {}
    void Resample(int, int, TFilterOrdinal) override {}
    TSaveResult Save(const std::string&) override { return TSaveResult::NoWriter; }
    void Clear() override {}
};

#endif

} // namespace

std::unique_ptr<IImageEngine> MakeImageEngine() {
    return std::make_unique<TEngineAdapter>();
}

std::unique_ptr<IImageEngine> MakeImageEngine(TIEView& view) {
    return std::make_unique<TEngineAdapter>(&view);
}

bool ImageEngineAvailable() {
#ifdef VARDELO_HAVE_ENGINE
    return true;
#else
    return false;
#endif
}

} // namespace vardelo
