// The PSD writer: the bitmap in its own pixel format as the merged image, the record's image
// resources, and one layer per layer (a plain image becomes one layer with its alpha channel),
// every channel PackBits-coded.
#include <algorithm>
#include <numeric>
#include <vector>

#include "imaging/formats/psd/psd.h"
#include "imaging/formats/psd/psd_layout.h"
#include "imaging/proc/resample.h"

namespace vardelo {

namespace {

// Row byte counts are 16-bit: Photoshop's own limit keeps every coded row within them.
constexpr int kMaxSide = 30000;

// Writes the 26-byte file header, big-endian: the signature, version 1, six reserved zero bytes,
// the channel count, height before width, the depth, then the colour mode.
void WriteHeader(TStream& stream, int channels, int width, int height, int depth, int mode) {
    stream.WriteString("8BPS");
    stream.WriteU16BE(1);
    const uint8_t reserved[6] = {};
    stream.WriteBuffer(reserved, sizeof reserved);
    stream.WriteU16BE(uint16_t(channels));
    stream.WriteU32BE(uint32_t(height));
    stream.WriteU32BE(uint32_t(width));
    stream.WriteU16BE(uint16_t(depth));
    stream.WriteU16BE(uint16_t(mode));
}

// Only ie8p bitmaps get colour mode data, a table laid out by plane: entry i's red at byte i,
// green at 256 + i, blue at 512 + i. Slots past the palette's length stay zero, and other formats
// write a zero length.
void WriteColorModeData(TStream& stream, TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie8p) {
        stream.WriteU32BE(0);
        return;
    }
    std::vector<uint8_t> table(kPsdColorTableSize, 0);
    const int n = std::min(bitmap.PaletteLength(), 256);
    for (int i = 0; i < n; ++i) {
        const TRGB c = bitmap.GetPaletteColor(i);
        table[size_t(i)] = c.r;
        table[size_t(256 + i)] = c.g;
        table[size_t(512 + i)] = c.b;
    }
    stream.WriteU32BE(kPsdColorTableSize);
    stream.WriteBuffer(table.data(), table.size());
}

// Brings a layer's bitmap to the merged image's pixel format and to the layer's stated size.
void FitLayer(TIELayer& layer, TIEPixelFormat format) {
    TIEBitmap& b = *layer.Bitmap;
    if (b.IsEmpty()) return;
    if (b.PixelFormat() != format) b.ConvertTo(format);
    // A stated size of zero or less keeps the bitmap's own dimension on that axis.
    const int w = layer.Width > 0 ? layer.Width : b.Width();
    const int h = layer.Height > 0 ? layer.Height : b.Height();
    if (w == b.Width() && h == b.Height()) return;
    TIEBitmap resized(w, h, b.PixelFormat());
    IEResampleBitmap(b, resized, rfNone, nullptr, nullptr);
    resized.MoveImageTo(b);
}

} // namespace

void WritePsdFile(TStream& stream, TIOParamsVals& params, TProgressRecord& progress,
                  TIELayerList& layers, TIEBitmap* bitmap) {
    // A non-empty bitmap argument wins; otherwise the first non-mask layer with pixels gives the
    // merged image its format, size and pixels.
    TIEBitmap* main = bitmap && !bitmap->IsEmpty() ? bitmap : nullptr;
    if (!main)
        for (TIELayer& l : layers)
            if (!l.IsMask && !l.Bitmap->IsEmpty()) {
                main = l.Bitmap.get();
                break;
            }
    if (!main) {
        progress.Abort("no image to write");
        return;
    }
    int mode = 0, depth = 0, channels = 0;
    // PsdModeOf yields the colour mode, depth and channel count from the pixel format. Every abort
    // in this function comes before the first write, so a refused image leaves nothing in the
    // stream.
    if (!PsdModeOf(main->PixelFormat(), mode, depth, channels)) {
        progress.Abort("PSD files cannot hold this pixel format");
        return;
    }
    if (main->Width() > kMaxSide || main->Height() > kMaxSide) {
        progress.Abort("PSD files hold at most 30000 pixels a side");
        return;
    }
    const TIEPixelFormat format = main->PixelFormat();
    // Picture layers are converted and resized before the checks below, so the side limit is
    // tested on the size each layer is written at; masks keep their own format and size.
    for (TIELayer& l : layers)
        if (!l.IsMask) FitLayer(l, format);

    std::vector<TPsdLayerOut> out;
    if (layers.empty()) {
        // With no layer list, the merged bitmap is written as the one layer.
        out.push_back(TPsdLayerOut{.Bitmap = main});
    } else {
        for (size_t i = 0; i < layers.size(); ++i) {
            TIELayer& l = layers[i];
            if (l.IsMask || l.Bitmap->IsEmpty()) continue;
            if (l.Bitmap->Width() > kMaxSide || l.Bitmap->Height() > kMaxSide) {
                progress.Abort("PSD files hold at most 30000 pixels a side");
                return;
            }
            TPsdLayerOut o{.Bitmap = l.Bitmap.get(),
                           .PosX = l.PosX,
                           .PosY = l.PosY,
                           .Opacity = l.Opacity,
                           .Visible = l.Visible,
                           .Name = l.Name};
            // A mask belongs to the layer just before it; a mask with no non-empty picture layer
            // right before it is not written.
            if (i + 1 < layers.size() && layers[i + 1].IsMask) {
                o.Mask = layers[i + 1].Bitmap.get();
                o.MaskX = layers[i + 1].PosX;
                o.MaskY = layers[i + 1].PosY;
            }
            out.push_back(std::move(o));
        }
    }

    // Sections go out in file order: header, colour mode data, image resources, layer data, and
    // last the merged image's channels.
    WriteHeader(stream, channels, main->Width(), main->Height(), depth, mode);
    WriteColorModeData(stream, *main);
    WritePsdResources(stream, params, *main, progress);
    WritePsdLayers(stream, out, depth, progress);
    // The merged image writes every channel in order; with three channels the list is 0, 1, 2.
    std::vector<int> all(static_cast<size_t>(channels));
    std::iota(all.begin(), all.end(), 0);
    WritePsdChannels(stream, *main, all, depth);
}

void WritePsd(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask) {
    (void)mask; // the layer takes the bitmap's own alpha channel
    TIELayerList none;
    WritePsdFile(stream, params, progress, none, &bitmap);
}

} // namespace vardelo
