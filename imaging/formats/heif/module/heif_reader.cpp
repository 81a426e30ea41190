// The HEIF and AVIF reader: our own look at the file's boxes first (sizes, grid tiles and coded
// bytes held against the pixel limit before anything is allocated), then libheif reads the
// structure through our stream and decodes the chosen top-level image with its properties
// applied (rotation, mirror, crop), as a viewer shows it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/library_settings.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/heif/heif.h"
#include "imaging/formats/heif/module/heif_codec.h"
#include "imaging/formats/heif/module/heif_colour.h"
#include "imaging/formats/heif/module/heif_glue.h"
#include "imaging/formats/heif/module/heif_layout.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {

// A metadata block or colour profile larger than this is no photo's metadata.
constexpr size_t kMaxMetadataBytes = size_t(16) << 20;
// The best ratios of pixels to coded bytes the codecs reach, with a wide margin: x265 codes a
// flat 4096x4096 picture in 3.6 KB (4,600 pixels a byte), aom in 127 bytes (132,000 a byte).
// A header alone may claim a megapixel.
constexpr double kHevcPixelsPerByte = double(1 << 16);
constexpr double kAv1PixelsPerByte = double(1 << 20);
constexpr int64_t kHeaderPixels = int64_t(1) << 20;

// Holds the boxes' promises against the pixel limit and the coded data.
bool CheckLayout(const THeifLayout& layout, const char* name, bool paramsOnly,
                 TProgressRecord& progress) {
    const bool av1 = layout.PrimaryType == HeifFourCC("av01");
    const double ratio = av1 ? kAv1PixelsPerByte : kHevcPixelsPerByte;
    if (layout.Grid) {
        if (!IECheckImageSize(layout.GridWidth, layout.GridHeight, name, progress)) return false;
        if (layout.TileWidth > 0 &&
            !IECheckImageSize(layout.TileWidth, layout.TileHeight, name, progress))
            return false;
        if (paramsOnly) return true;
        if (!IECheckDataHolds(layout.GridWidth, layout.GridHeight, layout.CodedBytes, ratio, name,
                              progress, kHeaderPixels))
            return false;
        // Every tile is decoded whole, whatever part of it the grid shows.
        const double tilePixels =
            double(layout.Tiles) * double(layout.TileWidth) * double(layout.TileHeight);
        if (tilePixels <= double(layout.CodedBytes) * ratio + double(kHeaderPixels)) return true;
        progress.Abort(std::string(name) + " grid of " + std::to_string(layout.Tiles) +
                       " tiles of " + std::to_string(layout.TileWidth) + "x" +
                       std::to_string(layout.TileHeight) + " pixels holds " +
                       std::to_string(layout.CodedBytes) + " bytes of image data");
        return false;
    }
    if (layout.Width < 0) return true; // no ispe: libheif refuses such an image
    if ((!paramsOnly || layout.Width > kMaxImageSide || layout.Height > kMaxImageSide) &&
        !IECheckImageSize(layout.Width, layout.Height, name, progress))
        return false;
    return paramsOnly || IECheckDataHolds(layout.Width, layout.Height, layout.CodedBytes, ratio,
                                          name, progress, kHeaderPixels);
}

// The top-level images in the order ImageIndex counts them: the primary first, then the others
// in the file's order.
std::vector<heif_item_id> ImageOrder(heif_context* ctx) {
    const int count = heif_context_get_number_of_top_level_images(ctx);
    std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
    if (ids.empty()) return ids;
    ids.resize(size_t(heif_context_get_list_of_top_level_image_IDs(ctx, ids.data(), count)));
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(ctx, &primary).code == heif_error_Ok) {
        const auto it = std::find(ids.begin(), ids.end(), primary);
        if (it != ids.end()) std::rotate(ids.begin(), it, it + 1);
    }
    return ids;
}

// The item's metadata blocks of one type ("Exif", or "mime" for XMP), each at most
// kMaxMetadataBytes; a larger one is left out with a warning.
std::vector<std::vector<uint8_t>> MetadataBlocks(const heif_image_handle* handle, const char* type,
                                                 const char* contentType, const char* name,
                                                 TProgressRecord& progress) {
    std::vector<std::vector<uint8_t>> blocks;
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (count <= 0) return blocks;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    ids.resize(
        size_t(heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count)));
    for (heif_item_id id : ids) {
        if (contentType &&
            std::string(heif_image_handle_get_metadata_content_type(handle, id)) != contentType)
            continue;
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size > kMaxMetadataBytes) {
            progress.Warn(std::string(name) + " " + type + " block of " + std::to_string(size) +
                          " bytes is too large and is left out");
            continue;
        }
        std::vector<uint8_t> data(size);
        std::string why;
        if (size == 0 || !HeifOk(heif_image_handle_get_metadata(handle, id, data.data()), why))
            continue;
        blocks.push_back(std::move(data));
    }
    return blocks;
}

void ReadColour(const heif_image_handle* handle, TIOParamsVals& params, const char* name,
                TProgressRecord& progress) {
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle);
    if (iccSize > kMaxMetadataBytes) {
        progress.Warn(std::string(name) + " colour profile of " + std::to_string(iccSize) +
                      " bytes is too large and is left out");
    } else if (iccSize > 0) {
        std::vector<uint8_t> icc(iccSize);
        std::string why;
        if (HeifOk(heif_image_handle_get_raw_color_profile(handle, icc.data()), why))
            params.GetInputICC().LoadFromBuffer(icc.data(), icc.size());
        return;
    }
    heif_color_profile_nclx* raw = nullptr;
    std::string why;
    if (!HeifOk(heif_image_handle_get_nclx_color_profile(handle, &raw), why) || !raw) return;
    const THeifPtr<heif_color_profile_nclx> nclx(raw);
    std::string note;
    const std::vector<uint8_t> icc = IccFromNclx(*nclx, note);
    if (!icc.empty()) params.GetInputICC().LoadFromBuffer(icc.data(), icc.size());
    if (!note.empty()) progress.Warn(std::string(name) + ": " + note);
}

void ReadMetadata(const heif_image_handle* handle, TIOParamsVals& params, const char* name,
                  TProgressRecord& progress) {
    for (const std::vector<uint8_t>& exif :
         MetadataBlocks(handle, "Exif", nullptr, name, progress)) {
        if (ReadExifItem(exif.data(), exif.size(), params)) {
            // libheif has turned the picture by the file's own properties; the EXIF orientation
            // describes the same turn (or none a viewer honours), so the record says upright.
            params.SetOrientation(1);
            break;
        }
        progress.Warn(std::string(name) + " EXIF block is not valid");
    }
    for (const std::vector<uint8_t>& xmp :
         MetadataBlocks(handle, "mime", "application/rdf+xml", name, progress)) {
        params.XmpPacket.assign(xmp.begin(), xmp.end());
        break;
    }
}

// A sample of `bits` bits rounded to 8.
inline uint8_t To8(uint16_t v, int bits) {
    const int max = (1 << bits) - 1;
    return uint8_t((int(std::min<int>(v, max)) * 255 + max / 2) / max);
}

// The decoded planes (R, G, B and alpha; 8-bit samples, or 16-bit words holding `bits` bits)
// into the bitmap and its alpha channel. False when a plane is missing or smaller than the image.
bool CopyPixels(const heif_image* image, bool alpha, bool premultiplied, TIEBitmap& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height();
    const heif_channel kChannels[4] = {heif_channel_R, heif_channel_G, heif_channel_B,
                                       heif_channel_Alpha};
    const int channels = alpha ? 4 : 3;
    const uint8_t* planes[4] = {};
    int strides[4] = {}, bits[4] = {};
    for (int k = 0; k < channels; ++k) {
        planes[k] = heif_image_get_plane_readonly(image, kChannels[k], &strides[k]);
        const int storage = heif_image_get_bits_per_pixel(image, kChannels[k]);
        bits[k] = heif_image_get_bits_per_pixel_range(image, kChannels[k]);
        if (!planes[k] || (storage != 8 && storage != 16) || bits[k] < 1 || bits[k] > storage ||
            heif_image_get_width(image, kChannels[k]) < w ||
            heif_image_get_height(image, kChannels[k]) < h ||
            int64_t(strides[k]) < int64_t(w) * (storage / 8))
            return false;
        if (storage == 8) bits[k] = 0; // bytes as they are
    }
    TIEBitmap* a = nullptr;
    if (alpha) {
        a = bitmap.AlphaBitmap();
        a->SetFull(false);
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        uint8_t* arow = a ? a->RowPointer(y) : nullptr;
        const uint8_t* src[4];
        for (int k = 0; k < channels; ++k) src[k] = planes[k] + size_t(y) * size_t(strides[k]);
        for (int x = 0; x < w; ++x) {
            uint8_t c[4] = {0, 0, 0, 255};
            for (int k = 0; k < channels; ++k) {
                if (bits[k] == 0) {
                    c[k] = src[k][x];
                } else {
                    uint16_t v;
                    std::memcpy(&v, src[k] + size_t(x) * 2, 2);
                    c[k] = To8(v, bits[k]);
                }
            }
            if (alpha && premultiplied && c[3] > 0 && c[3] < 255)
                for (int k = 0; k < 3; ++k) c[k] = uint8_t(std::min(255, c[k] * 255 / c[3]));
            row[x] = MakeRGB(c[0], c[1], c[2]);
            if (arow) arow[x] = c[3];
        }
    }
    bitmap.FlushRows();
    if (a) a->FlushRows();
    return true;
}

} // namespace

void ReadHeif(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool paramsOnly, TIEMask*) {
    const THeifKind kind = HeifKindOf(stream);
    const char* name = kind == THeifKind::Avif ? "AVIF" : "HEIF";
    if (kind == THeifKind::None) return progress.Abort("not a HEIF or AVIF file");
    std::string why;
    if (!HeifLibraryReady(why)) return progress.Abort("libheif could not be set up: " + why);

    const int64_t start = stream.Position();
    THeifLayout layout;
    if (!ScanHeifLayout(stream, layout, why))
        return progress.Abort(std::string(name) + " file is damaged: " + why);
    stream.SetPosition(start);
    if (!CheckLayout(layout, name, paramsOnly, progress)) return;

    const THeifPtr<heif_context> ctx(heif_context_alloc());
    if (!ctx) return progress.Abort("libheif context could not be created");
    // libheif's own limit is on each side; no side of an image within ours can be longer than
    // our pixel count or our longest side.
    const int64_t side = std::min<int64_t>({IEMaxImagePixels(), kMaxImageSide, INT_MAX - 1});
    heif_context_set_maximum_image_size_limit(ctx.get(), int(side + 1));
    const int threads = IECodecThreads();
    heif_context_set_max_decoding_threads(ctx.get(), threads > 1 ? threads : 0);
    THeifStreamReader reader(stream);
    if (!HeifOk(heif_context_read_from_reader(ctx.get(), THeifStreamReader::Functions(), &reader,
                                              nullptr),
                why))
        return progress.Abort(std::string(name) + " file cannot be read: " + why);

    const std::vector<heif_item_id> ids = ImageOrder(ctx.get());
    const int wanted = std::max(params.ImageIndex(), 0);
    if (ids.empty()) return progress.Abort(std::string(name) + " file holds no image");
    if (size_t(wanted) >= ids.size())
        return progress.Abort(std::string(name) + " file has " + std::to_string(ids.size()) +
                              " images, no image " + std::to_string(wanted + 1));
    heif_image_handle* rawHandle = nullptr;
    if (!HeifOk(heif_context_get_image_handle(ctx.get(), ids[size_t(wanted)], &rawHandle), why))
        return progress.Abort(std::string(name) + " image cannot be read: " + why);
    const THeifPtr<heif_image_handle> handle(rawHandle);

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!IECheckImageSize(width, height, name, progress)) return;
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const int bits = std::clamp(heif_image_handle_get_luma_bits_per_pixel(handle.get()), 1, 16);
    params.Width = width;
    params.Height = height;
    params.BitsPerSample = bits;
    params.SamplesPerPixel = alpha ? 4 : 3;
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.SetOrientation(1);
    params.SetImageCount(int(ids.size()));
    ReadColour(handle.get(), params, name, progress);
    ReadMetadata(handle.get(), params, name, progress);
    if (paramsOnly || progress.Aborted()) return;

    // Planar RGB: libheif 1.15 mirrors planes of 8-bit samples only, so an interleaved picture
    // (24 or 32 bits a pixel) with a mirror could not be decoded. (Deeper samples with a mirror
    // still cannot: libheif says so, and that is the reason given.)
    const THeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 0; // rounded here, as the other high-depth formats are
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                                 heif_chroma_444, options.get());
    if (!HeifOk(decoded, why))
        return progress.Abort(std::string(name) + " image cannot be decoded: " + why);
    const THeifPtr<heif_image> image(rawImage);
    const int w = heif_image_get_primary_width(image.get());
    const int h = heif_image_get_primary_height(image.get());
    if (w != width || h != height)
        return progress.Abort(std::string(name) + " image decodes to " + std::to_string(w) + "x" +
                              std::to_string(h) + " pixels, not the " + std::to_string(width) +
                              "x" + std::to_string(height) + " it declares");
    heif_error warnings[8];
    const int warned = heif_image_get_decoding_warnings(image.get(), 0, warnings, 8);
    for (int i = 0; i < warned; ++i)
        progress.Warn(std::string(name) + ": " +
                      (warnings[i].message ? warnings[i].message : "decoding warning"));

    bitmap.Reallocate(width, height, ie24RGB);
    if (!CopyPixels(image.get(), alpha, heif_image_handle_is_premultiplied_alpha(handle.get()) != 0,
                    bitmap))
        return progress.Abort(std::string(name) + " decoder gave no pixels");
    ReportPercent(progress, 100);
}

} // namespace vardelo
