/*
 * Helpers for the HEIF tests: a once-only check for the external tools, a PNG source for the
 * encoders, a reference tool's decode turned into samples, and loads through the engine.
 * TLoad::Read clears any earlier abort and sets the image index before dispatching, and counts a
 * read as done only when nothing aborted and, for a full load, the bitmap holds pixels.
 */
#include "tests/imaging/formats/heif/heif_test_util.h"

#include <cstdio>

#include "imaging/core/stream.h"

namespace vardelo::heiftest {

bool HaveHeifTools() {
    // Static, so the shell probe runs once per process and later calls return the cached answer.
    static const bool have =
        test::Shell("command -v heif-enc && command -v heif-convert && command -v avifenc && "
                    "command -v avifdec && command -v exiftool && command -v convert");
    return have;
}

std::string SourcePng(const test::TTempDir& dir, const std::string& kind, bool deep) {
    const std::string pam = test::MakeSource(dir, kind, deep);
    const std::string png = dir.Path(kind + (deep ? "16" : "") + ".png");
    return test::Convert("'" + pam + "' '" + png + "'") ? png : std::string();
}

std::vector<uint8_t> ToolDecode(const test::TTempDir& dir, const std::string& tool,
                                const std::string& file, bool alpha, std::string* size) {
    const std::string out = dir.Path("decoded.png");
    // Every call writes to the same path, so a file left by an earlier decode is removed first.
    std::remove(out.c_str());
    const std::string depth = tool == "avifdec" ? " -d 8" : "";
    if (!test::Shell(tool + depth + " '" + file + "' '" + out + "'")) return {};
    if (size) *size = test::Identify("%wx%h", out);
    return test::ToolPixels(out, alpha);
}

bool TLoad::Read(const TBytes& bytes, TIEFileFormat format, int index, bool headerOnly) {
    // Clears an abort left by a previous read on the same io, which the result check below would
    // otherwise see.
    io.SetAborting(false);
    io.Params().SetImageIndex(index);
    if (headerOnly) {
        TMemoryStream s(bytes);
        io.ParamsFromStreamAs(s, format);
    } else {
        io.LoadBuffer(bytes.data(), bytes.size(), format);
    }
    // A header-only read fills no bitmap, so only the abort flag decides it.
    return !io.Aborting() && (headerOnly || !bitmap.IsEmpty());
}

bool LoadPng(const std::string& file, TIEBitmap& bitmap, TImageIO& io) {
    io.LoadFile(file);
    return !io.Aborting() && !bitmap.IsEmpty();
}

} // namespace vardelo::heiftest
