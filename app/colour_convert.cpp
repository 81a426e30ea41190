#include "app/colour_convert.h"

#include <lcms2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "imaging/core/metadata.h"

namespace vardelo {
namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using TProfile = std::unique_ptr<void, ProfileCloser>;
using TTransform = std::unique_ptr<void, TransformDeleter>;

// A transform from one profile's bytes, or why there is none.
struct TCached {
    TTransform Transform;
    std::string Why;
    bool Srgb = false; // the profile is sRGB already: nothing to do
};

// The profile's description, as tools show it.
std::string Description(cmsHPROFILE profile) {
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return text;
}

TCached Build(const std::vector<uint8_t>& bytes, bool grey) {
    TCached c;
    TProfile source(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
    if (!source) {
        c.Why = "the colour profile could not be read; colours left as they are";
        return c;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    if (space != (grey ? cmsSigGrayData : cmsSigRgbData)) {
        c.Why = std::string("the colour profile describes ") +
                (space == cmsSigCmykData   ? "CMYK"
                 : space == cmsSigGrayData ? "grey"
                 : space == cmsSigRgbData  ? "RGB"
                                           : "other") +
                " colours, the picture is " + (grey ? "grey" : "RGB") +
                "; colours left as they are";
        return c;
    }
    const std::string description = Description(source.get());
    if (description.rfind("sRGB", 0) == 0) {
        c.Srgb = true;
        return c;
    }
    TProfile srgb(cmsCreate_sRGBProfile());
    // A grey picture stays grey: its profile's tones go to sRGB's tone curve.
    TProfile target;
    if (grey) {
        const double srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
        if (curve) target.reset(cmsCreateGrayProfile(cmsD50_xyY(), curve));
        cmsFreeToneCurve(curve);
        if (!target) {
            c.Why = "no grey sRGB profile could be made; colours left as they are";
            return c;
        }
    }
    c.Transform.reset(cmsCreateTransform(
        source.get(), grey ? TYPE_GRAY_8 : TYPE_BGR_8, grey ? target.get() : srgb.get(),
        grey ? TYPE_GRAY_8 : TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
    if (!c.Transform) c.Why = "no colour transform from this profile; colours left as they are";
    return c;
}

// Transforms by profile bytes and pixel kind, built once and used by every thread (Little CMS
// transforms may run on several threads at once).
const TCached& Cached(const std::vector<uint8_t>& bytes, bool grey) {
    static std::mutex mutex;
    static std::map<std::pair<std::vector<uint8_t>, bool>, std::unique_ptr<TCached>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[{bytes, grey}];
    if (!slot) slot = std::make_unique<TCached>(Build(bytes, grey));
    return *slot;
}

// The start of a JPEG APP2 segment holding (part of) an ICC profile.
constexpr std::string_view kIccPrefix{"ICC_PROFILE\0", 12};

} // namespace

const std::vector<uint8_t>& SrgbProfile() {
    static const std::vector<uint8_t> bytes = [] {
        TProfile srgb(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(srgb.get(), nullptr, &size);
        std::vector<uint8_t> out(size);
        cmsSaveProfileToMem(srgb.get(), out.data(), &size);
        return out;
    }();
    return bytes;
}

std::string ConvertToSrgb(TIEBitmap& bitmap, TIOParamsVals& params) {
    if (!params.InputICC || params.InputICC->IsEmpty() || params.InputICC->Applied) return {};
    const TIEPixelFormat format = bitmap.PixelFormat();
    if (format != ie24RGB && format != ie8g && format != ie8p) return {};
    const bool grey = format == ie8g;
    const TCached& c = Cached(params.InputICC->Raw, grey);
    if (c.Srgb) return {};
    if (!c.Transform) return c.Why;
    if (format == ie8p) {
        // The palette's colours, each once.
        const int n = bitmap.PaletteLength();
        for (int i = 0; i < n; ++i) {
            TRGB colour = bitmap.GetPaletteColor(i);
            cmsDoTransform(c.Transform.get(), &colour, &colour, 1);
            bitmap.SetPaletteColor(i, colour);
        }
    } else {
        const int width = bitmap.Width();
        for (int y = 0; y < bitmap.Height(); ++y) {
            uint8_t* row = bitmap.RowPointer(y);
            cmsDoTransform(c.Transform.get(), row, row, cmsUInt32Number(width));
        }
    }
    if (grey) {
        // A grey picture carries no RGB profile: none rather than a wrong one.
        params.InputICC.reset();
    } else {
        params.InputICC->LoadFromBuffer(SrgbProfile().data(), SrgbProfile().size());
    }
    // A JPEG keeps its source's profile as segments: they go, and sRGB's takes their place.
    TIEMarkerList& markers = params.JpegMarkers;
    bool hadProfile = false;
    for (int i = markers.MarkerCount() - 1; i >= 0; --i)
        if (markers.MarkerCode(i) == kJpegAPP2 && markers.MarkerStartsWith(i, kIccPrefix)) {
            markers.DeleteMarker(i);
            hadProfile = true;
        }
    if (hadProfile && !grey) {
        // One segment: "ICC_PROFILE", a zero, then part 1 of 1.
        std::vector<uint8_t> segment(kIccPrefix.begin(), kIccPrefix.end());
        segment.push_back(1);
        segment.push_back(1);
        segment.insert(segment.end(), SrgbProfile().begin(), SrgbProfile().end());
        markers.AddMarker(kJpegAPP2, segment);
    }
    return {};
}

} // namespace vardelo
