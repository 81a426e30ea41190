#include "imaging/core/colors.h"

#include <array>
#include <cmath>

namespace vardelo {

namespace {

// sRGB byte -> linear light, once for all 256 values: the Lab conversion of every pixel
// would otherwise call pow three times.
const std::array<double, 256>& LinearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[i] = v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double LabFInverse(double f) {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}

// Linear light -> sRGB byte, rounded half to even and kept inside the byte.
uint8_t Compand(double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const double byte = std::nearbyint(v * 255.0);
    return uint8_t(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

// a and b leave the sRGB gamut's range only for rounding noise; clamp instead of wrapping.
int8_t SignedByte(double v) {
    const double t = std::trunc(v);
    return int8_t(t < -128 ? -128 : t > 127 ? 127 : t);
}

} // namespace

TCIELab RGB2CIELAB(TRGB rgb) {
    const auto& lin = LinearTable();
    const double r = lin[rgb.r], g = lin[rgb.g], b = lin[rgb.b];
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    const double l = y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * y;
    const double lByte = std::trunc(l * 2.5);
    TCIELab lab;
    lab.l = uint8_t(lByte < 0 ? 0 : lByte > 255 ? 255 : lByte);
    lab.a = SignedByte(500.0 * (fx - fy));
    lab.b = SignedByte(200.0 * (fy - fz));
    return lab;
}

TRGB CIELAB2RGB(TCIELab lab) {
    const double l = lab.l * 0.39215686275;
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const double x = LabFInverse(fx) * 0.95047;
    const double y = LabFInverse(fy);
    const double z = LabFInverse(fz) * 1.08883;
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double b = 0.0557 * x - 0.204 * y + 1.057 * z;
    return MakeRGB(Compand(r), Compand(g), Compand(b));
}

} // namespace vardelo
