// The any-map reader: P1 to P6, plain and binary, maxval 1 to 65535.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/pnm/pnm.h"

namespace vardelo {

namespace {

constexpr int kMaxMaxval = 65535;

struct TPxmHeader {
    int kind = 0; // 1..6 for P1..P6
    int width = -1, height = -1;
    int maxval = 1;

    bool Bilevel() const { return kind == 1 || kind == 4; }
    bool Plain() const { return kind <= 3; }
    int Samples() const { return kind == 3 || kind == 6 ? 3 : 1; }
    bool Wide() const { return maxval > 255; } // binary samples are big-endian words
    const char* Name() const { return Bilevel() ? "PBM" : Samples() == 1 ? "PGM" : "PPM"; }
};

// A sample brought to 8 bits, rounded to nearest: a maxval-15 graymap must not show nearly
// black. Values above maxval count as maxval (the readers warn about them).
uint8_t Scaled8(int v, int maxval) {
    v = std::clamp(v, 0, maxval);
    return uint8_t((int64_t(v) * 255 + maxval / 2) / maxval);
}

uint16_t Scaled16(int v, int maxval) {
    v = std::clamp(v, 0, maxval);
    return uint16_t((int64_t(v) * 65535 + maxval / 2) / maxval);
}

// The header tokens; comments met on the way go to PxmComments. Returns a reason on failure.
std::optional<std::string> ReadHeader(TPxmTokenReader& reader, TPxmHeader& h,
                                      std::vector<std::string>& comments) {
    auto value = [&]() -> std::string {
        for (;;) {
            std::string t = reader.Next();
            if (t.empty() || t[0] != '#') return t;
            comments.push_back(t.substr(1));
        }
    };
    const std::string magic = value();
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return "not a PBM, PGM or PPM file";
    h.kind = magic[1] - '0';
    h.width = PxmNumber(value());
    h.height = PxmNumber(value());
    if (h.width <= 0 || h.height <= 0) return std::string(h.Name()) + " header has no valid size";
    if (!h.Bilevel()) {
        h.maxval = PxmNumber(value());
        if (h.maxval < 1 || h.maxval > kMaxMaxval)
            return std::string(h.Name()) + " maxval must be 1 to 65535";
    }
    return std::nullopt;
}

// Pixels per byte of data at best: the check that the file can fill the size it claims.
double PixelsPerByte(const TPxmHeader& h) {
    if (h.kind == 4) return 8;
    if (h.Plain()) return 1.0 / h.Samples(); // a character per sample at least
    return 1.0 / (h.Samples() * (h.Wide() ? 2 : 1));
}

// Reads the rows one by one; `row(y)` fills row y and returns false once the data has ended.
// Rows after the end are still produced (from no data), so that no pixel is left undefined.
template <typename RowFn>
bool ReadRows(TIEBitmap& bitmap, int height, TProgressRecord& progress, RowFn row) {
    bool complete = true;
    for (int y = 0; y < height; ++y) {
        if (progress.Aborted()) { // the rows not reached are black rather than undefined
            for (; y < height; ++y)
                std::memset(bitmap.RowPointer(y), 0, size_t(bitmap.RowLength()));
            return complete;
        }
        complete = row(y, complete) && complete;
        ReportPercent(progress, int(int64_t(y + 1) * 100 / height));
    }
    return complete;
}

// A plain sample that is not a number is damage, not a dark pixel: the load fails there.
void RefuseSample(const TPxmHeader& h, TProgressRecord& progress, int x, int y) {
    progress.Abort(std::string(h.Name()) + " sample at " + std::to_string(x) + "," +
                   std::to_string(y) + " is not a number");
}

// A sample above maxval is read as maxval; the file says more than it may, so the load says so.
void WarnAboveMaxval(const TPxmHeader& h, TProgressRecord& progress) {
    progress.Warn(std::string(h.Name()) + " samples above maxval " + std::to_string(h.maxval) +
                  " are read as maxval");
}

bool ReadPlainBits(TPxmTokenReader& reader, TIEBitmap& bitmap, const TPxmHeader& h,
                   TProgressRecord& progress) {
    const size_t rowBytes = size_t(bitmap.RowLength());
    return ReadRows(bitmap, h.height, progress, [&](int y, bool more) {
        uint8_t* out = bitmap.RowPointer(y);
        std::memset(out, 0, rowBytes); // black where the file has no pixel
        for (int x = 0; x < h.width && more;) {
            const int c = reader.NextChar();
            if (c < 0) {
                more = false;
            } else if (c == '#') { // a comment among the pixels: to the end of the line
                int d;
                do d = reader.NextChar();
                while (d >= 0 && d != '\n' && d != '\r');
            } else if (c == '0' || c == '1') {
                if (c == '0') out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                ++x;
            } else if (!IsPxmSpace(c)) {
                RefuseSample(h, progress, x, y);
                return false;
            }
        }
        return more;
    });
}

bool ReadPlainSamples(TPxmTokenReader& reader, TIEBitmap& bitmap, const TPxmHeader& h,
                      TProgressRecord& progress) {
    return ReadRows(bitmap, h.height, progress, [&](int y, bool more) {
        // Black where the file has no pixel.
        std::memset(bitmap.RowPointer(y), 0, size_t(bitmap.RowLength()));
        TRGB* out = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        for (int x = 0; x < h.width; ++x) {
            uint8_t s[3] = {};
            for (int k = 0; k < h.Samples() && more; ++k) {
                const std::string t = reader.NextSample();
                if (t.empty()) {
                    more = false;
                    break;
                }
                if (t.find_first_not_of("0123456789") != std::string::npos) {
                    RefuseSample(h, progress, x, y);
                    return false;
                }
                // Digits only: a number too long for an int is above any maxval.
                const int v = PxmNumber(t);
                if (v < 0 || v > h.maxval) WarnAboveMaxval(h, progress);
                s[k] = Scaled8(v < 0 ? h.maxval : v, h.maxval);
            }
            out[x] = h.Samples() == 1 ? MakeRGB(s[0], s[0], s[0]) : MakeRGB(s[0], s[1], s[2]);
        }
        return more;
    });
}

bool ReadBinary(TStream& stream, TIEBitmap& bitmap, const TPxmHeader& h,
                TProgressRecord& progress) {
    const int bytesPerSample = h.Wide() ? 2 : 1;
    const size_t rowBytes = h.kind == 4 ? size_t(h.width + 7) / 8
                                        : size_t(h.width) * size_t(h.Samples() * bytesPerSample);
    std::vector<uint8_t> buffer(rowBytes);
    const bool rgb48 = bitmap.PixelFormat() == ieRGB48;
    return ReadRows(bitmap, h.height, progress, [&](int y, bool more) {
        const size_t got = more ? stream.Read(buffer.data(), rowBytes) : 0;
        std::fill(buffer.begin() + std::ptrdiff_t(got), buffer.end(), 0);
        uint8_t* out = bitmap.RowPointer(y);
        if (h.kind == 4) {
            // 1 means black in the file and white in the bitmap; no data reads as black.
            for (size_t i = 0; i < rowBytes; ++i)
                out[i] = got > i ? uint8_t(~buffer[i]) : uint8_t(0);
            if (h.width % 8) out[rowBytes - 1] &= uint8_t(0xFF00 >> (h.width % 8));
            return got == rowBytes;
        }
        auto sample = [&](size_t i) {
            const int v = h.Wide() ? int(GetU16BE(buffer.data() + 2 * i)) : int(buffer[i]);
            if (v > h.maxval) WarnAboveMaxval(h, progress);
            return v;
        };
        for (int x = 0; x < h.width; ++x) {
            const size_t i = size_t(x) * size_t(h.Samples());
            if (rgb48) {
                uint16_t p[3];
                for (int k = 0; k < 3; ++k) p[k] = Scaled16(sample(i + size_t(k)), h.maxval);
                std::memcpy(out + size_t(x) * 6, p, 6);
            } else if (h.Samples() == 1) {
                const uint8_t v = Scaled8(sample(i), h.maxval);
                reinterpret_cast<TRGB*>(out)[x] = MakeRGB(v, v, v);
            } else {
                reinterpret_cast<TRGB*>(out)[x] =
                    MakeRGB(Scaled8(sample(i), h.maxval), Scaled8(sample(i + 1), h.maxval),
                            Scaled8(sample(i + 2), h.maxval));
            }
        }
        return got == rowBytes;
    });
}

} // namespace

void PxmReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut) {
    (void)maskOut; // no transparency in these formats
    params.PxmComments.clear();
    TPxmHeader h;
    std::optional<TPxmTokenReader> reader(std::in_place, stream);
    if (auto why = ReadHeader(*reader, h, params.PxmComments)) {
        progress.Abort(*why);
        return;
    }
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.Width = h.width;
    params.Height = h.height;
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    // A 16-bit pixmap says so, so that it is written back with 16-bit samples; a 16-bit
    // graymap is read as 8 bits and written back as such.
    params.BitsPerSample = h.Bilevel() ? 1 : h.kind == 6 && h.Wide() ? 16 : 8;
    params.SamplesPerPixel = h.Samples();
    progress.PercentPerRow = 100.0 / h.height;
    if (preview) return;

    const int64_t dataBytes = stream.Size() - reader->Position();
    if (!IECheckImageSize(h.width, h.height, h.Name(), progress) ||
        !IECheckDataHolds(h.width, h.height, dataBytes, PixelsPerByte(h), h.Name(), progress))
        return;
    const bool rgb48 = h.kind == 6 && h.Wide() && params.NativePixelFormat;
    bitmap.Reallocate(h.width, h.height, h.Bilevel() ? ie1g : rgb48 ? ieRGB48 : ie24RGB);

    bool complete;
    if (h.kind == 1) {
        complete = ReadPlainBits(*reader, bitmap, h, progress);
    } else if (h.Plain()) {
        complete = ReadPlainSamples(*reader, bitmap, h, progress);
    } else {
        reader.reset(); // leaves the stream at the first byte of pixel data
        complete = ReadBinary(stream, bitmap, h, progress);
    }
    bitmap.FlushRows();
    if (!complete) progress.Abort(std::string(h.Name()) + " pixel data ends too soon");
}

} // namespace vardelo
