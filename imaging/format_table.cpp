#include "imaging/format_table.h"

#include "imaging/core/registry.h"
#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/heif/heif.h"
#include "imaging/formats/ico/ico.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jxl/jxl.h"
#include "imaging/formats/media/media.h"
#include "imaging/formats/meta/meta.h"
#include "imaging/formats/not_built/not_built.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/webp/webp.h"

namespace vardelo {

// The codec modules this build links in (linked_modules.cpp, written by the build).
void IELinkBuiltInModules();

namespace {

// Registry order: file dialogs list the formats so, and an extension two formats claim
// belongs to the first. Detection order is each descriptor's DetectRank.
constexpr const TIEFormatDescriptor* kFormats[] = {
    &kTiffFormat,
    &kGifFormat,
    &kJpegFormat,
    &kPcxFormat,
    &kBmpFormat,
    &kIcoFormat,
    &kCurFormat,
    &kPngFormat,
    &kWmfFormat,
    &kEmfFormat,
    &kTgaFormat,
    &kPxmFormat,
    &kWbmpFormat,
    &kJp2Format,
    &kJ2kFormat,
    &kPostScriptFormat,
    &kPdfFormat,
    &kDcxFormat,
    &kCameraRawFormat,
    &kPsdFormat,
    &kVectorObjectsFormat,
    &kLayersFormat,
    &kLayersAndObjectsFormat,
    &kAviFormat,
    &kWebpFormat,
    &kJxlFormat,
    &kHeifFormat,
    &kAvifFormat,
};

} // namespace

TIEFormatTable IEFormatTable() {
    return kFormats;
}

void IERegisterBuiltInFormats() {
    IELinkBuiltInModules();
    IEInstallBuiltInFormats(kFormats);
}

} // namespace vardelo
