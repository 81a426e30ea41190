#include "tests/imaging/formats/jxl/jxl_test_util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"
#include "tests/imaging/formats/netpbm_samples.h"

namespace vardelo::jxltest {

bool Shell(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

bool HaveJxlTools() {
    static const bool have = Shell("command -v cjxl && command -v djxl");
    return have;
}

bool TLoad::Read(const TBytes& bytes, bool headerOnly) {
    io.SetAborting(false);
    if (headerOnly) {
        TMemoryStream s(bytes);
        io.ParamsFromStreamAs(s, iffJXL);
    } else {
        io.LoadBuffer(bytes.data(), bytes.size(), iffJXL);
    }
    return !io.Aborting() && (headerOnly || !bitmap.IsEmpty());
}

std::string MakeSource(const test::TTempDir& dir, const std::string& kind, bool deep) {
    const int w = 61, h = 43;
    const int colour = kind.rfind("gray", 0) == 0 ? 1 : 3;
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
                if (!deep) v >>= 8;
                if (deep) out += char(v >> 8);
                out += char(v & 255);
            }
    const std::string file = dir.Path(kind + (deep ? "16" : "") + ".pam");
    test::WriteFileBytes(file, TBytes(out.begin(), out.end()));
    return file;
}

TSamples ReadNetpbm(const std::string& file) {
    const test::TNetpbmSamples n = test::ReadNetpbmSamples(file);
    TSamples s{n.width, n.height, n.channels, n.maxval, {}};
    s.values.reserve(n.values.size());
    for (const int v : n.values)
        s.values.push_back(uint8_t(n.maxval > 255 ? v >> 8 : v * 255 / n.maxval));
    return s;
}

TSamples Djxl(const test::TTempDir& dir, const std::string& file) {
    const std::string out = dir.Path("djxl_out.pam");
    std::remove(out.c_str());
    if (!Shell("djxl '" + file + "' '" + out + "'")) return TSamples{};
    return ReadNetpbm(out);
}

std::string IccFile() {
    const std::string file = "/usr/share/color/icc/ghostscript/a98.icc";
    return Shell("test -s " + file) ? file : std::string();
}

bool AddJpegMetadata(const std::string& jpeg, const std::string& title) {
    const std::string icc = IccFile();
    return Shell("exiftool -q -overwrite_original -n -Orientation=6 -Artist=Vardelo "
                 "'-XMP-dc:Title=" +
                 title + "' " + (icc.empty() ? "" : "'-ICC_Profile<=" + icc + "' ") + "'" + jpeg +
                 "'");
}

std::vector<uint8_t> BitmapSamples(TIEBitmap& bitmap, int channels) {
    std::vector<uint8_t> out;
    TIEBitmap* alpha = bitmap.HasAlpha() ? bitmap.AlphaBitmap() : nullptr;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB p = bitmap.GetPixelRGB(x, y);
            if (channels <= 2) {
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

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace vardelo::jxltest
