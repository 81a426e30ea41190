/*
 * Decides whether a bitmap's pixel format suits an operation and, when allowed, converts it.
 * IEGatePixelFormat first tries the fixed preference list for the current format. It then tries
 * every format from ieCIELab down to ieUndefined. The first accepted format that the bitmap's
 * storage can hold is chosen. Only that one conversion is attempted, and the resulting format
 * decides the outcome.
 */
#include "imaging/proc/format_gate.h"

namespace vardelo {

std::span<const TIEPixelFormat> IEGateCandidates(TIEPixelFormat current) {
    static constexpr TIEPixelFormat k1g[] = {ie8g, ie16gray, ie32f, ie24RGB};
    static constexpr TIEPixelFormat k8p[] = {ie24RGB, ieCMYK, ieRGB48, ieCIELab};
    static constexpr TIEPixelFormat k8g[] = {ie16gray, ie32f, ie24RGB, ieCMYK, ieRGB48};
    static constexpr TIEPixelFormat k16gray[] = {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK};
    static constexpr TIEPixelFormat k24RGB[] = {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16gray, ie8g};
    static constexpr TIEPixelFormat k32f[] = {ie16gray, ie8g, ie24RGB, ieRGB48, ieCIELab};
    static constexpr TIEPixelFormat kCMYK[] = {ie24RGB, ieRGB48, ieCIELab, ie8g};
    static constexpr TIEPixelFormat kRGB48[] = {ie24RGB, ieCMYK, ieCIELab, ie16gray};
    static constexpr TIEPixelFormat kCIELab[] = {ie24RGB, ieCMYK, ieRGB48, ie8g};
    switch (current) {
    case ie1g:
        return k1g;
    case ie8p:
        return k8p;
    case ie8g:
        return k8g;
    case ie16gray:
        return k16gray;
    case ie24RGB:
        return k24RGB;
    case ie32f:
        return k32f;
    case ieCMYK:
        return kCMYK;
    case ieRGB48:
        return kRGB48;
    case ieCIELab:
        return kCIELab;
    default:
        // Formats without a list go straight to the downward scan in IEGatePixelFormat.
        return {};
    }
}

namespace {

bool Reachable(TIEBitmap& bitmap, TIEPixelFormat f) {
    // Only images stored in a platform bitmap limit the targets.
    if (bitmap.Location() != ieTBitmap) return true;
    return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB;
}

bool ConvertAndCheck(TIEBitmap& bitmap, TIEPixelFormat f) {
    bitmap.ConvertTo(f);
    // Success is judged by the format the bitmap reports after conversion.
    return bitmap.PixelFormat() == f;
}

} // namespace

bool IEGatePixelFormat(TIEBitmap& bitmap, TIEPixelFormatSet accepted, bool autoConvert) {
    const TIEPixelFormat current = bitmap.PixelFormat();
    if (accepted.Empty() || accepted.Contains(current)) return true;
    if (!autoConvert) return false;
    for (TIEPixelFormat f : IEGateCandidates(current))
        if (accepted.Contains(f) && Reachable(bitmap, f)) return ConvertAndCheck(bitmap, f);
    // This applies when no candidate matched. E.g. an ie24RGB image with only ieRGB48 missing from
    // the set still finds ieRGB48 through its list, while an unlisted format with accepted {ie8g,
    // ie16gray} converts to whichever of the two has the higher number.
    for (int f = ieCIELab; f >= ieUndefined; --f) {
        const auto format = TIEPixelFormat(f);
        if (accepted.Contains(format) && Reachable(bitmap, format))
            return ConvertAndCheck(bitmap, format);
    }
    return false;
}

} // namespace vardelo
