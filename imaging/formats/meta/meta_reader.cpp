// The metafile readers: the whole file checked, then drawn at its own size with transparency.
#include <algorithm>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/meta.h"

namespace vardelo {

namespace {

// Larger metafiles are not drawings a batch resizer meets; the bound keeps memory in check.
constexpr int64_t kMaxMetafileBytes = int64_t(256) << 20;

// Reads all remaining bytes into m and runs the format's check, which may rewrite the bytes and
// fills the layout; on failure, progress is aborted with the check's reason.
bool LoadMetafile(TStream& stream, bool enhanced, TMetafile& m, TProgressRecord& progress) {
    const int64_t length = BytesLeft(stream);
    // The size limit applies before any allocation.
    if (length > kMaxMetafileBytes) {
        progress.Abort("the metafile is larger than 256 MiB");
        return false;
    }
    m.enhanced = enhanced;
    // A negative length gives an empty buffer, and a short read trims it to the bytes actually
    // read.
    m.bytes.resize(size_t(std::max<int64_t>(length, 0)));
    m.bytes.resize(stream.Read(m.bytes.data(), m.bytes.size()));
    std::string why;
    const bool ok = enhanced ? CheckEmf(m.bytes, m.emf, why) : CheckWmf(m.bytes, m.wmf, why);
    if (!ok) progress.Abort(why);
    return ok;
}

void ReadMetafile(bool enhanced, TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress, bool preview) {
    TMetafile m;
    if (!LoadMetafile(stream, enhanced, m, progress)) return;
    // A preview fills only the size and format fields and leaves the bitmap as it is.
    if (preview) {
        std::string why;
        int w = 0, h = 0;
        if (!MetafileOwnSize(m, w, h, why)) return progress.Abort(why);
        params.FileType = enhanced ? iffEMF : iffWMF;
        params.Width = w;
        params.Height = h;
        params.BitsPerSample = 8;
        params.SamplesPerPixel = 3;
        return;
    }
    // The arguments -1, -1 draw the picture at its own size, on the background that
    // KeepMetafileBackground stored earlier.
    ImportMetafile(m, -1, -1, true, params.MetafileBackground, bitmap, params, progress);
}

} // namespace

void ReadWmf(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* /*maskOut*/) {
    ReadMetafile(false, stream, bitmap, params, progress, preview);
}

void ReadEmf(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* /*maskOut*/) {
    ReadMetafile(true, stream, bitmap, params, progress, preview);
}

void KeepMetafileBackground(TIOParamsVals& params, TRGB background) {
    // This must run before the read, since ReadMetafile takes the colour from params.
    params.MetafileBackground = background;
}

} // namespace vardelo
