#include "tests/imaging/formats/jxl/jxl_test_util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"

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
    TSamples s;
    const TBytes b = test::ReadFileBytes(file);
    size_t at = 0;
    auto token = [&]() {
        std::string t;
        while (at < b.size()) {
            const char ch = char(b[at]);
            if (ch == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(ch))) {
                if (!t.empty()) break;
                ++at;
            } else {
                t += ch;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic == "P5" || magic == "P6") {
        s.channels = magic == "P5" ? 1 : 3;
        s.width = std::atoi(token().c_str());
        s.height = std::atoi(token().c_str());
        s.maxval = std::atoi(token().c_str());
    } else if (magic == "P7") {
        for (std::string key = token(); !key.empty() && key != "ENDHDR"; key = token()) {
            if (key == "TUPLTYPE") {
                token();
                continue;
            }
            const int v = std::atoi(token().c_str());
            if (key == "WIDTH") s.width = v;
            if (key == "HEIGHT") s.height = v;
            if (key == "DEPTH") s.channels = v;
            if (key == "MAXVAL") s.maxval = v;
        }
    } else {
        return s;
    }
    ++at; // the one white-space byte before the samples
    const size_t n = size_t(s.width) * size_t(s.height) * size_t(s.channels);
    const size_t bytes = s.maxval > 255 ? 2 : 1;
    if (s.maxval <= 0 || b.size() < at + n * bytes) return TSamples{};
    s.values.resize(n);
    for (size_t i = 0; i < n; ++i)
        s.values[i] = bytes == 2 ? b[at + 2 * i] : uint8_t(b[at + i] * 255 / s.maxval);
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
