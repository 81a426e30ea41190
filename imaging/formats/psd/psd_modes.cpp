// Colour modes and depths, and the bounded reader the PSD sections are read through.
#include <algorithm>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/psd/psd_layout.h"

namespace vardelo {

// Grey and duotone both decode to grey pixels, bitmap mode only at depth 1 and indexed only at
// depth 8, while CMYK and Lab use one pixel format for both 8 and 16 bits; every other pair, such
// as RGB at depth 4, gives ieUndefined, which makes ReadComposite abort.
TIEPixelFormat PsdPixelFormat(int mode, int depth) {
    switch (mode) {
    case kPsdBitmap:
        return depth == 1 ? ie1g : ieUndefined;
    case kPsdGray:
    case kPsdDuotone:
        return depth == 8 ? ie8g : depth == 16 ? ie16gray : ieUndefined;
    case kPsdIndexed:
        return depth == 8 ? ie8p : ieUndefined;
    case kPsdRgb:
        return depth == 8 ? ie24RGB : depth == 16 ? ieRGB48 : ieUndefined;
    case kPsdCmyk:
        return depth == 8 || depth == 16 ? ieCMYK : ieUndefined;
    case kPsdLab:
        return depth == 8 || depth == 16 ? ieCIELab : ieUndefined;
    default:
        return ieUndefined;
    }
}

// Bitmap, grey, indexed, duotone and every unlisted mode count as one colour channel, so for them
// the second channel of the file is the one read as alpha.
int PsdColorChannels(int mode) {
    switch (mode) {
    case kPsdRgb:
    case kPsdLab:
        return 3;
    case kPsdCmyk:
        return 4;
    default:
        return 1;
    }
}

std::string PsdModeName(int mode) {
    // Modes 5 and 6 have no name of their own and read "mode 5" and "mode 6"; values outside 0..9
    // are spelled from the number.
    static const char* const names[] = {"bitmap", "grey",   "indexed",      "RGB",     "CMYK",
                                        "mode 5", "mode 6", "multichannel", "duotone", "Lab"};
    return mode >= 0 && mode <= 9 ? names[mode] : "mode " + std::to_string(mode);
}

// Bits are rounded up to whole bytes: width 10 at depth 1 gives (10 + 7) / 8 = 2 bytes, at depth
// 16 it gives 20.
int64_t PsdRowBytes(int64_t width, int depth) {
    return (width * depth + 7) / 8;
}

bool PsdModeOf(TIEPixelFormat format, int& mode, int& depth, int& channels) {
    switch (format) {
    case ie1g:
        mode = kPsdBitmap;
        break;
    case ie8p:
        mode = kPsdIndexed;
        break;
    case ie8g:
    case ie16gray:
        mode = kPsdGray;
        break;
    case ie24RGB:
    case ieRGB48:
        mode = kPsdRgb;
        break;
    case ieCMYK:
        mode = kPsdCmyk;
        break;
    case ieCIELab:
        mode = kPsdLab;
        break;
    default:
        return false;
    }
    // Depth comes out per channel: ieRGB48 has 3 channels and 48 bits, giving 16, and ie1g gives
    // 1; on the false path no output is written.
    channels = IEChannels(format);
    depth = IEBitsPerPixel(format) / channels;
    return true;
}

// ---------------------------------------------------------------- bounded input

TPsdInput::TPsdInput(TStream& stream, int64_t end) : stream_(stream), end_(end) {}

// The end is clamped to the outer one, so a nested section whose own length claims more still
// stops where its parent stops.
TPsdInput::TPsdInput(TPsdInput& outer, int64_t end)
    : stream_(outer.stream_), end_(std::min(end, outer.end_)) {}

int64_t TPsdInput::Left() {
    const int64_t pos = stream_.Position();
    // The stream's size caps the limit too, so a section running past a truncated file only offers
    // the bytes that exist, and a position already beyond the limit yields 0 rather than a
    // negative count.
    const int64_t limit = std::min(end_, stream_.Size());
    return limit > pos ? limit - pos : 0;
}

bool TPsdInput::Bytes(void* out, size_t count) {
    // The size check comes before reading, so a refused read leaves the position where it was.
    if (int64_t(count) > Left()) return false;
    return stream_.Read(out, count) == count;
}

bool TPsdInput::U8(int& v) {
    uint8_t b = 0;
    if (!Bytes(&b, 1)) return false;
    v = b;
    return true;
}

bool TPsdInput::U16(int& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    v = GetU16BE(b);
    return true;
}

bool TPsdInput::S16(int& v) {
    uint8_t b[2];
    if (!Bytes(b, 2)) return false;
    // Going through int16_t sign-extends: bytes FF FE give -2 instead of 65534.
    v = int16_t(GetU16BE(b));
    return true;
}

bool TPsdInput::U32(int64_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    v = GetU32BE(b);
    return true;
}

bool TPsdInput::S32(int64_t& v) {
    uint8_t b[4];
    if (!Bytes(b, 4)) return false;
    // As with S16, the cast sign-extends: bytes FF FF FF FF give -1.
    v = int32_t(GetU32BE(b));
    return true;
}

bool TPsdInput::Skip(int64_t count) {
    // Negative counts are refused, so Skip never moves backwards.
    if (count < 0 || count > Left()) return false;
    stream_.Seek(count, TSeekOrigin::Current);
    return true;
}

void TPsdInput::SkipToEnd() {
    // std::max keeps a position already past the end where it is, so this never rewinds.
    stream_.SetPosition(std::max(stream_.Position(), std::min(end_, stream_.Size())));
}

} // namespace vardelo
