#include "imaging/core/detect.h"

#include <cstring>
#include <exception>

#include "imaging/core/file_name.h"
#include "imaging/core/registry.h"
#include "imaging/core/stream.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/ico.h"
#include "imaging/formats/j2k.h"
#include "imaging/formats/media.h"
#include "imaging/formats/pcx.h"
#include "imaging/formats/png.h"
#include "imaging/formats/pnm.h"
#include "imaging/formats/psd.h"
#include "imaging/formats/tga.h"
#include "imaging/formats/tiff.h"
#include "imaging/jpeg/jpeg.h"

namespace vardelo {

namespace {

// The stream's first bytes read as a zero-terminated string of at most 5 characters: this is
// how the tag of a stream header ("JFIF", "PCX2", "TIFF") is recognised.
std::string TagString(const uint8_t* head, size_t got) {
    std::string s;
    for (size_t i = 0; i < 5 && i < got && head[i] != 0; ++i) s += char(head[i]);
    return s;
}

bool IsAvi(const uint8_t* head, size_t got) {
    return got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

// Tests 1-24, the engine's own formats.
TIEFileFormat DetectBuiltIn(TStream& stream, int64_t size) {
    uint8_t head[16] = {};
    const size_t got = PeekBytes(stream, head, sizeof head);
    const std::string tag = TagString(head, got);

    if (size > 12 && tag == "JFIF") return iffJPEG;
    if (size > 13 && got >= 3 && std::memcmp(head, "GIF", 3) == 0) return iffGIF;
    if (size > 12 && tag == "PCX2") return iffPCX;
    if (size > 4 && got >= 4 && head[0] == 'P' && head[1] == 'C' && head[2] == 'X' && head[3] == 0)
        return iffPCX;
    if (size > 14 && head[0] == 'B' && head[1] == 'M') return iffBMP;
    if (size > 128 && head[0] == 0x0A && head[1] <= 5) return iffPCX;
    if (size > 12 && tag == "TIFF") return iffTIFF;
    if (IsTiff(stream) && !IsCameraRawTiff(stream)) return iffTIFF;
    if (size > 8 && IsPng(stream)) return iffPNG;
    if (IsIco(stream)) return iffICO;
    if (IsCur(stream)) return iffCUR;
    if (IsTga(stream)) return iffTGA;
    if (IsPxm(stream)) return iffPXM;
    if (IsJpeg(stream)) return iffJPEG;
    if (IsJp2(stream)) return iffJP2;
    if (IsJ2k(stream)) return iffJ2K;
    if (IsAvi(head, got)) return iffAVI;
    if (IsDcx(stream)) return iffDCX;
    if (IsWmf(stream)) return iffWMF;
    if (IsEmf(stream)) return iffEMF;
    if (IsPsd(stream)) return iffPSD;
    // The view's own object and layer files are not built; nothing to recognise.
    return iffUnknown;
}

// Test 25: the content tests of formats registered from outside, in registry order.
TIEFileFormat DetectExternal(TStream& stream, int64_t start) {
    for (const TFormatEntry& e : FormatEntries()) {
        if (e.BuiltIn || !e.ContentTest) continue;
        stream.SetPosition(start);
        if (e.ContentTest(stream, e.FileType)) return e.FileType;
    }
    return iffUnknown;
}

} // namespace

TIEFileFormat DetectStreamFormat(TStream& stream) {
    TIEPositionGuard guard(stream);
    TIEFileFormat found = iffUnknown;
    try {
        const int64_t size = stream.Size() - guard.Start();
        found = DetectBuiltIn(stream, size);
        if (found == iffUnknown) found = DetectExternal(stream, guard.Start());
        stream.SetPosition(guard.Start());
        // Camera raw decoding is not built; of its many layouts only the TIFF-based ones are
        // recognised, by the same test that keeps them out of iffTIFF.
        if (found == iffUnknown && IsCameraRawTiff(stream)) found = iffRAW;
    } catch (const std::exception&) {
        // A stream that fails while being looked at is as good as unrecognised from there on.
    }
    return found;
}

TIEFileFormat DetectFileFormat(const std::string& fileName, bool verify) {
    TIEFileFormat content = iffUnknown;
    try {
        TFileStream file(fileName, TFileMode::Read);
        content = DetectStreamFormat(file);
    } catch (const std::exception&) {
        content = iffUnknown;
    }
    const auto entry = FindFormatByExtension(IEExtractFileExt(fileName));
    if (entry && entry->FileType == iffRAW && content == iffTIFF) return iffRAW;
    if (entry && !entry->BuiltIn) return entry->FileType;
    if (verify && content != iffUnknown) {
        if (!entry || content == iffICO || content == iffCUR)
            return entry ? entry->FileType : iffUnknown;
        if (entry->FileType != content) return iffUnknown;
    }
    return content;
}

} // namespace vardelo
