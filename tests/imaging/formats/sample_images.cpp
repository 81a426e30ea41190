/*
 * Builds and reads sample pictures for codec tests. MakeSource writes a PAM picture into a temp
 * directory. ReadNetpbm reduces decoded Netpbm output to 8-bit samples, and BitmapSamples lays a
 * bitmap out in the same order so the two can be compared.
 */
#include "tests/imaging/formats/sample_images.h"

#include <algorithm>
#include <cstdlib>

#include "tests/imaging/formats/netpbm_samples.h"

namespace vardelo::test {

bool Shell(const std::string& command) {
    // The subshell lets the redirection silence the whole command; any nonzero status gives false.
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

std::string MakeSource(const TTempDir& dir, const std::string& kind, bool deep) {
    const int w = 61, h = 43;
    const int colour = kind.rfind("gray", 0) == 0 ? 1 : 3;
    // "graya" gives 1+1=2 channels and "rgb" gives 3, which is the index into kTuple.
    const int channels = colour + (kind.back() == 'a' ? 1 : 0);
    const int maxval = deep ? 65535 : 255;
    static const char* kTuple[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    std::string out = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                      "\nDEPTH " + std::to_string(channels) + "\nMAXVAL " + std::to_string(maxval) +
                      "\nTUPLTYPE " + kTuple[channels] + "\nENDHDR\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int v;
                if (c == colour) // alpha: opaque, a see-through band and a soft edge
                    v = y < 10 ? 65535 : y < 20 ? 0 : std::min(65535, x * 1100);
                else
                    v = x * 500 + y * 400 + c * 5000 + ((x / 8 + y / 8) % 2) * 5000;
                // 8-bit output keeps only the high byte, so both depths show the same picture.
                if (!deep) v >>= 8;
                // 16-bit samples are written high byte first.
                if (deep) out += char(v >> 8);
                out += char(v & 255);
            }
    const std::string file = dir.Path(kind + (deep ? "16" : "") + ".pam");
    WriteFileBytes(file, std::vector<uint8_t>(out.begin(), out.end()));
    return file;
}

TSamples ReadNetpbm(const std::string& file) {
    const TNetpbmSamples n = ReadNetpbmSamples(file);
    TSamples s{n.width, n.height, n.channels, n.maxval, {}};
    s.values.reserve(n.values.size());
    for (const int v : n.values)
        s.values.push_back(uint8_t(n.maxval > 255 ? v >> 8 : v * 255 / n.maxval));
    return s;
}

namespace {

std::string FirstFile(std::initializer_list<const char*> files) {
    for (const char* file : files)
        if (Shell(std::string("test -s ") + file)) return file;
    return {};
}

} // namespace

std::string IccFile() {
    return FirstFile({"/usr/share/color/icc/colord/AdobeRGB1998.icc",
                      "/usr/share/color/icc/ghostscript/a98.icc"});
}

std::string SrgbIccFile() {
    return FirstFile(
        {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/ghostscript/srgb.icc"});
}

std::vector<uint8_t> BitmapSamples(TIEBitmap& bitmap, int channels) {
    std::vector<uint8_t> out;
    TIEBitmap* alpha = bitmap.HasAlpha() ? bitmap.AlphaBitmap() : nullptr;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB p = bitmap.GetPixelRGB(x, y);
            if (channels <= 2) {
                // Gray output uses only the green component.
                out.push_back(p.g);
            } else {
                out.push_back(p.r);
                out.push_back(p.g);
                out.push_back(p.b);
            }
            if (channels == 2 || channels == 4)
                out.push_back(alpha ? alpha->Pixels_ie8(x, y) : uint8_t(255));
        }
    return out;
}

} // namespace vardelo::test
