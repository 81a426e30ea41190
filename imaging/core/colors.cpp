#include "imaging/core/colors.h"

#include <cmath>

namespace vardelo {

namespace {
double Linearise(double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double LabF(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}
double LabFInverse(double f) {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}
double Compand(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
int8_t ToSignedByte(double v) {
    const int t = int(v); // truncation toward zero
    return int8_t(t < -128 ? -128 : t > 127 ? 127 : t);
}
uint8_t ToByte(double v) {
    const long r = std::lround(v * 255);
    return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}
} // namespace

TCIELab RGB2CIELAB(TRGB rgb) {
    const double r = Linearise(rgb.r / 255.0), g = Linearise(rgb.g / 255.0),
                 b = Linearise(rgb.b / 255.0);
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
    const double y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
    const double fx = LabF(x), fy = LabF(y), fz = LabF(z);
    const double l = y > 0.008856 ? 116 * fy - 16 : 903.3 * y;
    const int lByte = int(l * 2.5);
    return TCIELab{uint8_t(lByte < 0     ? 0
                           : lByte > 255 ? 255
                                         : lByte),
                   ToSignedByte(500 * (fx - fy)), ToSignedByte(200 * (fy - fz))};
}

TRGB CIELAB2RGB(TCIELab lab) {
    const double l = lab.l * 0.39215686275;
    const double fy = (l + 16) / 116;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const double x = LabFInverse(fx) * 0.95047, y = LabFInverse(fy), z = LabFInverse(fz) * 1.08883;
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double b = 0.0557 * x - 0.204 * y + 1.057 * z;
    return MakeRGB(ToByte(Compand(r)), ToByte(Compand(g)), ToByte(Compand(b)));
}

} // namespace vardelo
