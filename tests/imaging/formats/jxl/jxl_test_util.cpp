/*
 * Test helpers for JPEG XL: a one-time check that cjxl and djxl are on the path, a load of bytes
 * through the engine as JPEG XL (whole or header only), a djxl decode read back as samples, and
 * exiftool adding metadata to a JPEG.
 */
#include "tests/imaging/formats/jxl/jxl_test_util.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"
#include "tests/imaging/formats/netpbm_samples.h"

namespace vardelo::jxltest {

bool HaveJxlTools() {
    // A function-local static runs the shell check once per process, and later calls reuse its
    // answer.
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
    // A header-only read succeeds when nothing aborted. A full read also needs pixels in the
    // bitmap.
    return !io.Aborting() && (headerOnly || !bitmap.IsEmpty());
}

TSamples Djxl(const test::TTempDir& dir, const std::string& file) {
    const std::string out = dir.Path("djxl_out.pam");
    std::remove(out.c_str());
    if (!Shell("djxl '" + file + "' '" + out + "'")) return TSamples{};
    return ReadNetpbm(out);
}

bool AddJpegMetadata(const std::string& jpeg, const std::string& title) {
    const std::string icc = IccFile();
    return Shell("exiftool -q -overwrite_original -n -Orientation=6 -Artist=Vardelo "
                 "'-XMP-dc:Title=" +
                 title + "' " + (icc.empty() ? "" : "'-ICC_Profile<=" + icc + "' ") + "'" + jpeg +
                 "'");
}

} // namespace vardelo::jxltest
