// The HEIF and AVIF formats' content tests and descriptors, and the module that reads and
// writes them.
#include <algorithm>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/heif/heif.h"

namespace vardelo {

namespace {

bool IsAvifBrand(uint32_t brand) {
    return brand == HeifFourCC("avif") || brand == HeifFourCC("avis");
}

bool IsHevcBrand(uint32_t brand) {
    for (uint32_t b :
         {HeifFourCC("heic"), HeifFourCC("heix"), HeifFourCC("hevc"), HeifFourCC("hevx"),
          HeifFourCC("heim"), HeifFourCC("heis"), HeifFourCC("hevm"), HeifFourCC("hevs")})
        if (brand == b) return true;
    return false;
}

bool IsGenericBrand(uint32_t brand) {
    return brand == HeifFourCC("mif1") || brand == HeifFourCC("msf1");
}

} // namespace

THeifKind HeifKindOf(TStream& stream) {
    // The ftyp box comes first: size, "ftyp", major brand, minor version, compatible brands.
    // Files list a handful of brands; the ones looked at are the first 30.
    uint8_t h[136];
    const size_t got = PeekBytes(stream, h, sizeof h);
    if (got < 16 || GetU32BE(h + 4) != HeifFourCC("ftyp")) return THeifKind::None;
    const uint32_t size = GetU32BE(h);
    if (size < 16 || size % 4 != 0) return THeifKind::None;
    const size_t end = std::min<size_t>(size, got);
    const uint32_t major = GetU32BE(h + 8);
    if (IsAvifBrand(major)) return THeifKind::Avif;
    if (IsHevcBrand(major)) return THeifKind::Heic;
    bool heif = IsGenericBrand(major);
    for (size_t at = 16; at + 4 <= end; at += 4) {
        const uint32_t brand = GetU32BE(h + at);
        if (IsAvifBrand(brand)) return THeifKind::Avif;
        heif = heif || IsHevcBrand(brand) || IsGenericBrand(brand);
    }
    return heif ? THeifKind::Heic : THeifKind::None;
}

bool IsHeic(TStream& stream) {
    return HeifKindOf(stream) == THeifKind::Heic;
}

bool IsAvif(TStream& stream) {
    return HeifKindOf(stream) == THeifKind::Avif;
}

constinit const TIECodecModule kHeifModule{
    .Name = "heif",
    .Title = "HEIF and AVIF",
    .Package = VARDELO_CODECS_PACKAGE,
};

// Both writers take any pixel format and the alpha channel as a mask: the encoder is handed
// 8-bit RGB rows with an alpha plane when there is transparency.
constinit const TIEFormatDescriptor kHeifFormat{
    .Format = iffHEIF,
    .Description = "HEIF (HEIC)",
    .Extensions = "HEIC;HEIF;HIF",
    .ContentTest = IsHeic,
    .DetectRank = 24,
    .Reader = IEModuleReader<iffHEIF>,
    .Writer = IEModuleWriter<iffHEIF>,
    .SaveExtensions = "heic;heif;hif",
    .WriterInput = TIEWriterInput::AnyFormat,
    .WriterTakesMask = true,
    .StreamTag = "HEIC",
    .Module = &kHeifModule,
};

constinit const TIEFormatDescriptor kAvifFormat{
    .Format = iffAVIF,
    .Description = "AVIF",
    .Extensions = "AVIF",
    .ContentTest = IsAvif,
    .DetectRank = 25,
    .Reader = IEModuleReader<iffAVIF>,
    .Writer = IEModuleWriter<iffAVIF>,
    .SaveExtensions = "avif",
    .WriterInput = TIEWriterInput::AnyFormat,
    .WriterTakesMask = true,
    .StreamTag = "AVIF",
    .Module = &kHeifModule,
};

} // namespace vardelo
