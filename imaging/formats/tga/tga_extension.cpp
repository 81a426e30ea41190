// The TGA 2.0 extension area (author, job name, time stamp, key colour, aspect ratio, gamma)
// and the footer that points to it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/tga/tga_layout.h"

namespace vardelo {

namespace {

constexpr int kAuthorAt = 2, kDateAt = 367, kJobAt = 379, kKeyColorAt = 470, kAspectAt = 474,
              kGammaAt = 478;
constexpr int kNameField = 41;

std::string FieldText(const uint8_t* field, size_t size) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, size));
    return std::string(reinterpret_cast<const char*>(field), end ? size_t(end - field) : size);
}

void PutText(uint8_t* field, const std::string& text) {
    // The last byte of the field stays zero, so a longer text is cut.
    std::memcpy(field, text.data(), std::min(text.size(), kTgaMaxNameText));
}

void Put16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool DateExists(int year, int month, int day) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days;
}

// A ratio stored with four decimals. Values the 16-bit numerator cannot hold at four decimals
// keep as many as fit instead of wrapping around; values that are not positive are stored as
// 0/0, which readers take as "not given".
void PutRatio(uint8_t* p, double value) {
    if (!(value > 0)) return;
    int denominator = 10000;
    while (denominator > 1 && value * denominator > 65535) denominator /= 10;
    const double numerator = std::min(std::trunc(value * denominator), 65535.0);
    Put16(p, int(numerator));
    Put16(p + 2, denominator);
}

bool GetRatio(const uint8_t* p, double& value) {
    const int numerator = GetU16LE(p), denominator = GetU16LE(p + 2);
    if (numerator == 0 || denominator == 0) return false;
    value = double(numerator) / double(denominator);
    return true;
}

} // namespace

void ReadTgaExtension(TStream& stream, int64_t start, TIOParamsVals& params) {
    params.TgaAuthor.clear();
    params.TgaImageName.clear();
    params.TgaDate = IECurrentDate();
    params.TgaBackground = TRGB{};
    params.TgaAspectRatio = 1.0;
    params.TgaGamma = 2.2;

    TIEPositionGuard guard(stream);
    const int64_t size = stream.Size();
    if (size - start < kTgaHeaderSize + kTgaFooterSize) return;
    uint8_t footer[kTgaFooterSize];
    stream.SetPosition(size - kTgaFooterSize);
    if (stream.Read(footer, sizeof footer) != sizeof footer) return;
    if (FieldText(footer + 8, 18) != kTgaSignature) return;
    const int64_t offset = GetU32LE(footer);
    // An offset that leaves no room for the area before the footer points at nothing.
    if (offset < kTgaHeaderSize || start + offset + kTgaExtensionSize > size - kTgaFooterSize)
        return;
    uint8_t area[kTgaExtensionSize];
    stream.SetPosition(start + offset);
    if (stream.Read(area, sizeof area) != sizeof area) return;

    params.TgaAuthor = FieldText(area + kAuthorAt, kNameField);
    params.TgaImageName = FieldText(area + kJobAt, kNameField);
    const uint8_t* d = area + kDateAt;
    const int month = GetU16LE(d), day = GetU16LE(d + 2), year = GetU16LE(d + 4),
              hour = GetU16LE(d + 6), minute = GetU16LE(d + 8), second = GetU16LE(d + 10);
    if (month && day && year && year < 2500 && month <= 12 && day <= 31 && hour < 24 &&
        minute < 60 && second < 60 && DateExists(year, month, day))
        params.TgaDate = TIEDateTime{year, month, day, hour, minute, second};
    const uint8_t* key = area + kKeyColorAt;
    params.TgaBackground = MakeRGB(key[1], key[2], key[3]);
    GetRatio(area + kAspectAt, params.TgaAspectRatio);
    GetRatio(area + kGammaAt, params.TgaGamma);
}

void WriteTgaExtension(TStream& stream, int64_t start, const TIOParamsVals& params) {
    const int64_t offset = stream.Position() - start;
    uint8_t area[kTgaExtensionSize] = {};
    Put16(area, kTgaExtensionSize);
    PutText(area + kAuthorAt, params.TgaAuthor);
    const TIEDateTime& t = params.TgaDate;
    const int date[6] = {t.Month, t.Day, t.Year, t.Hour, t.Minute, t.Second};
    for (int i = 0; i < 6; ++i) Put16(area + kDateAt + 2 * i, std::clamp(date[i], 0, 0xFFFF));
    PutText(area + kJobAt, params.TgaImageName);
    const TRGB key = params.TgaBackground;
    area[kKeyColorAt + 1] = key.r;
    area[kKeyColorAt + 2] = key.g;
    area[kKeyColorAt + 3] = key.b;
    PutRatio(area + kAspectAt, params.TgaAspectRatio);
    PutRatio(area + kGammaAt, params.TgaGamma);
    stream.WriteBuffer(area, sizeof area);

    uint8_t footer[kTgaFooterSize] = {};
    footer[0] = uint8_t(offset);
    footer[1] = uint8_t(offset >> 8);
    footer[2] = uint8_t(offset >> 16);
    footer[3] = uint8_t(offset >> 24);
    std::memcpy(footer + 8, kTgaSignature, sizeof kTgaSignature); // with its zero byte
    stream.WriteBuffer(footer, sizeof footer);
}

} // namespace vardelo
