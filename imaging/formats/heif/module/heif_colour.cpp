/*
 * Turns an nclx colour description into an ICC profile with Little CMS. The transfer becomes one
 * parametric tone curve used for all three channels, and the chromaticities from libheif become
 * the white point and primaries. A description naming both is added before the profile is
 * serialized. The unique_ptr deleters release every lcms2 object on each early return.
 */
#include "imaging/formats/heif/module/heif_colour.h"

#include <lcms2.h>

#include <memory>

namespace vardelo {

namespace {

// One deleter with an overload per lcms2 type. TProfile holds void because cmsHPROFILE is a void
// pointer.
struct TLcmsDeleter {
    void operator()(cmsHPROFILE p) const { cmsCloseProfile(p); }
    void operator()(cmsToneCurve* p) const { cmsFreeToneCurve(p); }
    void operator()(cmsMLU* p) const { cmsMLUfree(p); }
};
using TProfile = std::unique_ptr<void, TLcmsDeleter>;
using TCurve = std::unique_ptr<cmsToneCurve, TLcmsDeleter>;
using TMlu = std::unique_ptr<cmsMLU, TLcmsDeleter>;

// The transfer as an ICC parametric curve (type 4: (a·x + b)^g above d, c·x below), with the
// profile's name for it; false for transfers no such curve describes.
bool TransferCurve(heif_transfer_characteristics transfer, cmsFloat64Number (&p)[5],
                   const char*& name) {
    // p is {g, a, b, c, d}, with Y = (a·X + b)^g for X ≥ d and Y = c·X below d. For sRGB: g 2.4, a
    // 1/1.055, b 0.055/1.055, c 1/12.92, d 0.04045. The BT.709 family uses g 1/0.45 with d 0.081,
    // which is 4.5 × 0.018.
    switch (int(transfer)) {
    case 1:  // BT.709
    case 6:  // BT.601
    case 14: // BT.2020, 10 bit
    case 15: // BT.2020, 12 bit
        p[0] = 1 / 0.45, p[1] = 1 / 1.099, p[2] = 0.099 / 1.099, p[3] = 1 / 4.5, p[4] = 0.081;
        name = "BT.709 transfer";
        return true;
    case 2:  // unspecified: taken as sRGB
    case 13: // sRGB
        p[0] = 2.4, p[1] = 1 / 1.055, p[2] = 0.055 / 1.055, p[3] = 1 / 12.92, p[4] = 0.04045;
        name = "sRGB transfer";
        return true;
    case 4:
        // With c and d zero the curve is a pure power, so codes 4 and 5 are plain gammas and code
        // 8 (g 1) is the identity.
        p[0] = 2.2, p[1] = 1, p[2] = 0, p[3] = 0, p[4] = 0;
        name = "gamma 2.2";
        return true;
    case 5:
        p[0] = 2.8, p[1] = 1, p[2] = 0, p[3] = 0, p[4] = 0;
        name = "gamma 2.8";
        return true;
    case 8:
        p[0] = 1, p[1] = 1, p[2] = 0, p[3] = 0, p[4] = 0;
        name = "linear";
        return true;
    default:
        return false;
    }
}

const char* PrimariesName(heif_color_primaries primaries) {
    switch (int(primaries)) {
    case 1:
        return "BT.709 primaries";
    case 9:
        return "BT.2020 primaries";
    case 11:
        return "DCI-P3 primaries";
    case 12:
        return "Display P3 primaries";
    default:
        return "primaries";
    }
}

} // namespace

std::vector<uint8_t> IccFromNclx(const heif_color_profile_nclx& nclx, std::string& note) {
    const int primaries = int(nclx.color_primaries), transfer = int(nclx.transfer_characteristics);
    // Code 2 counts as sRGB for both primaries and transfer, so only these pairs are skipped.
    // BT.709 primaries with the BT.709 transfer still get a profile.
    const bool srgbPrimaries = primaries == 1 || primaries == 2;
    const bool srgbTransfer = transfer == 13 || transfer == 2;
    if (srgbPrimaries && srgbTransfer) return {};
    cmsFloat64Number params[5];
    const char* transferName = "";
    if (!TransferCurve(nclx.transfer_characteristics, params, transferName)) {
        note = "its colour transfer (nclx code " + std::to_string(transfer) +
               ") has no ICC profile; the samples are kept as they are";
        return {};
    }
    // libheif gives the primaries' and white point's chromaticities for every code point it
    // knows (sRGB's for unspecified ones).
    const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE rgb{
        {nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
        {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
        {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0},
    };
    // Failures from lcms2 come back as null and return an empty vector without setting a note.
    TCurve curve(cmsBuildParametricToneCurve(nullptr, 4, params));
    if (!curve) return {};
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    TProfile profile(cmsCreateRGBProfile(&white, &rgb, curves));
    if (!profile) return {};
    const std::string name = std::string(PrimariesName(nclx.color_primaries)) + ", " + transferName;
    TMlu description(cmsMLUalloc(nullptr, 1));
    // The description is optional: if it cannot be built, the profile is saved without it.
    if (description && cmsMLUsetASCII(description.get(), "en", "US", name.c_str()))
        cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, description.get());
    // The profile ID is computed after the last tag is written, since it is a hash of the
    // profile's content.
    cmsMD5computeID(profile.get());
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only asks for the size. The second fills the buffer and
    // reports the final size, and the vector is trimmed to it.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
    std::vector<uint8_t> icc(size);
    if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size)) return {};
    icc.resize(size);
    return icc;
}

} // namespace vardelo
