// The PSD reader: header, colour table, image resources, layers when they are wanted, and the
// merged image of every mode and depth the bitmap's pixel formats hold, raw or PackBits.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/psd/psd_layout.h"

namespace vardelo {

namespace {

// Left still caps reads at the stream's size, so this limit just leaves the top-level reader
// bounded by the file alone.
constexpr int64_t kUnbounded = INT64_MAX;
// Both axes get this value before the image resources are read, since the header carries no
// resolution.
constexpr int kScreenDpi = 96;

struct THeader {
    int Version = 0, Channels = 0, Depth = 0, Mode = 0;
    int64_t Height = 0, Width = 0;
};

// Fields sit at fixed offsets: signature 0..3, version 4, channels 12, height 14, width 18, depth
// 22, mode 24; bytes 6..11 are not read. Depths 1..16 and modes 0..9 pass here even where the pair
// cannot be decoded, which PsdPixelFormat decides later.
bool CheckHeader(const uint8_t* h, THeader& hd, TProgressRecord& progress) {
    if (h[0] != '8' || h[1] != 'B' || h[2] != 'P' || h[3] != 'S') {
        progress.Abort("not a PSD file: the 8BPS signature is missing");
        return false;
    }
    hd.Version = GetU16BE(h + 4);
    hd.Channels = GetU16BE(h + 12);
    hd.Height = GetU32BE(h + 14);
    hd.Width = GetU32BE(h + 18);
    hd.Depth = GetU16BE(h + 22);
    hd.Mode = GetU16BE(h + 24);
    if (hd.Version == 2) {
        progress.Abort("large document (PSB) files are not supported");
        return false;
    }
    if (hd.Version != 1) {
        progress.Abort("unsupported PSD version " + std::to_string(hd.Version));
        return false;
    }
    if (hd.Channels < 1 || hd.Channels > kPsdMaxChannels) {
        progress.Abort("PSD file with " + std::to_string(hd.Channels) + " channels");
        return false;
    }
    if (hd.Depth < 1 || hd.Depth > 16) {
        progress.Abort("unsupported PSD depth of " + std::to_string(hd.Depth) + " bits");
        return false;
    }
    if (hd.Mode > 9) {
        progress.Abort("unknown PSD colour mode " + std::to_string(hd.Mode));
        return false;
    }
    return true;
}

// A section: its length word, then that many bytes, which must all be in the file.
bool OpenSection(TPsdInput& in, const char* what, int64_t& end, TProgressRecord& progress) {
    // Left counts only bytes actually present, so a length claiming more than remains aborts here
    // and the returned end never lies past the file.
    int64_t length = 0;
    if (!in.U32(length)) {
        progress.Abort(std::string("PSD file ends before its ") + what);
        return false;
    }
    if (length > in.Left()) {
        progress.Abort(std::string("PSD ") + what + " runs past the end of the file");
        return false;
    }
    end = in.Position() + length;
    return true;
}

void ReadComposite(TPsdInput& in, const THeader& hd, TIEBitmap& bitmap,
                   const std::vector<uint8_t>& colorTable, int transparentIndex,
                   TProgressRecord& progress) {
    // Mode and depth are rejected only here, so a file whose merged image is not read, because a
    // thumbnail or the layers stand in for it, still loads.
    const TIEPixelFormat format = PsdPixelFormat(hd.Mode, hd.Depth);
    if (format == ieUndefined) {
        progress.Abort("PSD " + PsdModeName(hd.Mode) + " images of " + std::to_string(hd.Depth) +
                       " bits per channel are not supported");
        return;
    }
    const int colorChannels = PsdColorChannels(hd.Mode);
    if (hd.Channels < colorChannels) {
        progress.Abort("PSD " + PsdModeName(hd.Mode) + " image with only " +
                       std::to_string(hd.Channels) + " channels");
        return;
    }
    if (!IECheckImageSize(hd.Width, hd.Height, "PSD", progress)) return;
    int compression = 0;
    if (!in.U16(compression)) {
        progress.Abort("PSD file ends before its image data");
        return;
    }
    if (compression != kPsdRaw && compression != kPsdPackBits) {
        progress.Abort("unsupported PSD compression " + std::to_string(compression));
        return;
    }
    const int w = int(hd.Width), h = int(hd.Height);
    // At most one channel past the colours is decoded: an RGB file with 5 channels reads 4 and
    // leaves the fifth untouched.
    const int used = std::min(hd.Channels, colorChannels + 1); // colours, then alpha
    const int64_t rowBytes = PsdRowBytes(w, hd.Depth);
    const bool packBits = compression == kPsdPackBits;
    // The PackBits table has 2 bytes per row for every channel of the file, not only the used
    // ones: 5 channels of 100 rows take 1000 bytes.
    if (packBits && int64_t(hd.Channels) * h * 2 > in.Left()) {
        progress.Abort("PSD row table runs past the end of the file");
        return;
    }
    // The most pixels one data byte may stand for: raw depth 8 gives 1.0 and depth 1 gives 8.0,
    // and PackBits allows 64 times as many.
    const double pixelsPerByte = (packBits ? 64.0 : 1.0) * 8.0 / double(hd.Depth);
    const int64_t dataBytes = in.Left() - (packBits ? int64_t(hd.Channels) * h * 2 : 0);
    if (!IECheckDataHolds(w, h, dataBytes, pixelsPerByte, "PSD", progress, w)) return;

    // Counts are channel-major, row y of channel c at c * h + y; raw rows all keep rowBytes.
    std::vector<int> counts(size_t(used) * size_t(h), int(rowBytes));
    if (packBits) {
        std::vector<uint8_t> table(size_t(hd.Channels) * size_t(h) * 2);
        // The check at 525 already ensured the table is present, so the result is not tested.
        in.Bytes(table.data(), table.size());
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = (table[2 * i] << 8) | table[2 * i + 1];
    }
    bitmap.Reallocate(w, h, format);
    bitmap.FillAll(0); // rows the data does not reach stay black
    // The colour table is planar: 256 reds, then 256 greens, then 256 blues.
    if (format == ie8p)
        for (int i = 0; i < 256; ++i)
            bitmap.SetPaletteColor(i, MakeRGB(colorTable[size_t(i)], colorTable[size_t(256 + i)],
                                              colorTable[size_t(512 + i)]));
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), scratch;
    const int64_t totalRows = int64_t(used) * h;
    int64_t padded = 0;
    for (int c = 0; c < used; ++c) {
        // With RGB, c = 3 is the alpha channel; with one-channel modes, c = 1.
        const int channel = c < colorChannels ? c : kPsdChannelAlpha;
        for (int y = 0; y < h; ++y) {
            if (!ReadPsdRow(in, compression, counts[size_t(c) * size_t(h) + size_t(y)], scratch,
                            row.data(), rowBytes, padded)) {
                // Rows placed so far are flushed before aborting, so a truncated file keeps its
                // decoded part and black below it.
                bitmap.FlushRows();
                progress.Abort("PSD image data ends too soon");
                return;
            }
            PlacePsdRow(bitmap, hd.Depth, channel, y, row.data());
            // Progress counts rows across all channels: for RGB with h = 100, channel 1 row 49
            // gives (100 + 50) * 100 / 300 = 50.
            ReportPercent(progress, int((int64_t(c) * h + y + 1) * 100 / totalRows));
        }
    }
    WarnPaddedPsdRows(progress, "PSD image", padded, totalRows);
    // The info default of -1 fails this test, so only an index read from the resources makes those
    // pixels clear, with alpha 0 there and 255 elsewhere.
    if (format == ie8p && transparentIndex >= 0 && transparentIndex < 256) {
        TIEBitmap* alpha = bitmap.AlphaBitmap();
        alpha->SetFull(false);
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = bitmap.RowPointer(y);
            uint8_t* a = alpha->RowPointer(y);
            for (int x = 0; x < w; ++x) a[x] = p[x] == transparentIndex ? 0 : 255;
        }
    }
    bitmap.FlushRows();
}

void ToRgb(TIEBitmap& bitmap) {
    const TIEPixelFormat f = bitmap.PixelFormat();
    // Every format but 1-bit and 24-bit becomes 24-bit RGB; an empty bitmap, where no merged image
    // was read, is left as is.
    if (!bitmap.IsEmpty() && f != ie24RGB && f != ie1g) bitmap.ConvertTo(ie24RGB);
}

} // namespace

void ReadPsdFile(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIELayerList* layers,
                 bool loadLayers, bool layersReplaceImage, TProgressRecord& progress) {
    ReportPercent(progress, 0);
    TPsdInput in(stream, kUnbounded);
    uint8_t raw[kPsdHeaderSize];
    if (!in.Bytes(raw, sizeof raw)) {
        progress.Abort("truncated PSD header");
        return;
    }
    THeader hd;
    if (!CheckHeader(raw, hd, progress)) return;
    // Header sizes are unsigned 32-bit, so they are clamped to fit int; the real size check is
    // IECheckImageSize in ReadComposite.
    params.Width = int(std::min<int64_t>(hd.Width, INT32_MAX));
    params.Height = int(std::min<int64_t>(hd.Height, INT32_MAX));
    params.BitsPerSample = hd.Depth;
    params.SamplesPerPixel = hd.Channels;
    params.SetDpiX(kScreenDpi);
    params.SetDpiY(kScreenDpi);

    int64_t end = 0;
    if (!OpenSection(in, "colour mode data", end, progress)) return;
    std::vector<uint8_t> colorTable;
    // The table is kept only when the section is exactly 768 bytes; any other length is skipped
    // unread.
    if (end - in.Position() == kPsdColorTableSize) {
        colorTable.resize(kPsdColorTableSize);
        in.Bytes(colorTable.data(), colorTable.size());
    }
    in.Skip(end - in.Position());
    if (hd.Mode == kPsdIndexed && colorTable.empty()) {
        progress.Abort("PSD indexed image without a 768-byte colour table");
        return;
    }
    if (hd.Mode == kPsdIndexed) {
        params.ColorMapCount = 256;
        params.ColorMap.resize(256);
        for (int i = 0; i < 256; ++i)
            params.ColorMap[size_t(i)] = MakeRGB(colorTable[size_t(i)], colorTable[size_t(256 + i)],
                                                 colorTable[size_t(512 + i)]);
    }

    if (!OpenSection(in, "image resources", end, progress)) return;
    TPsdResourceInfo info;
    {
        TPsdInput resources(in, end);
        ReadPsdResources(resources, params, bitmap, info);
    }
    // With no bitmap, as for previews, only the header and the resource parameters are read.
    if (!bitmap) return;

    if (!OpenSection(in, "layer and mask information", end, progress)) return;
    TIELayerList scratch;
    // The scratch list stands in when the caller has none, and loading of several layers is only
    // asked for when a list was given.
    TIELayerList& list = layers ? *layers : scratch;
    if (end > in.Position()) {
        TPsdInput section(in, end);
        ReadPsdLayers(section, hd.Mode, hd.Depth, list, loadLayers && layers, progress);
        if (progress.Aborted()) return;
        // Whatever ReadPsdLayers consumed, this leaves the reader at the section's end, where the
        // merged image data begins.
        section.SkipToEnd();
    }

    // A platform-backed bitmap holds only 1, 8 and 24-bit pixels: the image is decoded beside
    // it and handed over in a form it can hold.
    TIEBitmap work;
    const bool viaWork = bitmap->Location() == ieTBitmap;
    TIEBitmap& target = viaWork ? work : *bitmap;
    // Layers replace the merged image only when they were asked for and at least one was decoded.
    const bool layersInstead = layersReplaceImage && loadLayers && !list.empty();
    if (!info.ThumbnailReplacesImage && !layersInstead)
        ReadComposite(in, hd, target, colorTable, info.TransparentIndex, progress);
    if (!params.NativePixelFormat) {
        ToRgb(target);
        for (TIELayer& l : list)
            if (!l.IsMask) ToRgb(*l.Bitmap);
    }
    if (viaWork && !work.IsEmpty()) {
        const TIEPixelFormat f = work.PixelFormat();
        // This covers native pixel formats a platform bitmap cannot hold; without
        // NativePixelFormat ToRgb has already converted them.
        if (f == ieCMYK || f == ieRGB48 || f == ieCIELab) work.ConvertTo(ie24RGB);
        bitmap->AssignFrom(work);
    }
}

namespace {

// The one layer's transparency, placed where the layer sits; the canvas outside it is clear.
void LayerAlphaToImage(TIEBitmap& bitmap, TIELayer& layer) {
    TIEBitmap& lb = *layer.Bitmap;
    const int w = bitmap.Width(), h = bitmap.Height();
    const int lw = lb.Width(), lh = lb.Height();
    // Sums are taken in 64 bits so a large position plus width cannot overflow.
    const bool covers = layer.PosX <= 0 && layer.PosY <= 0 && int64_t(layer.PosX) + lw >= w &&
                        int64_t(layer.PosY) + lh >= h;
    // A layer without alpha covering the whole canvas leaves it opaque, so no alpha is made.
    if (!lb.HasAlpha() && covers) return;
    TIEBitmap* alpha = bitmap.AlphaBitmap();
    TIEBitmap* la = lb.ExistingAlpha();
    for (int y = 0; y < h; ++y) {
        uint8_t* a = alpha->RowPointer(y);
        const int64_t ly = int64_t(y) - layer.PosY;
        const bool rowIn = ly >= 0 && ly < lh;
        const uint8_t* src = rowIn && la ? la->RowPointer(int(ly)) : nullptr;
        for (int x = 0; x < w; ++x) {
            const int64_t lx = int64_t(x) - layer.PosX;
            const bool in = rowIn && lx >= 0 && lx < lw;
            // Outside the layer alpha is 0, inside it is the layer's alpha or 255 when it has
            // none: a layer at x = 10 leaves canvas columns 0..9 clear.
            a[x] = !in ? 0 : src ? src[lx] : 255;
        }
    }
    alpha->FlushRows();
    alpha->SetFull(false);
}

} // namespace

void ReadPsd(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut) {
    (void)maskOut; // transparency goes straight into the alpha channel
    TIELayerList layers;
    // No view here shows layers of its own, so the merged image is always read.
    ReadPsdFile(stream, preview ? nullptr : &bitmap, params, &layers, params.PsdLoadLayers, false,
                progress);
    // A thumbnail read in place of the image has no room for the layer.
    const bool canvas = bitmap.Width() == params.Width && bitmap.Height() == params.Height;
    // The alpha is only transferred when there is exactly one layer and the bitmap has the canvas
    // size.
    if (!preview && !progress.Aborted() && layers.size() == 1 && canvas)
        LayerAlphaToImage(bitmap, layers.front());
}

} // namespace vardelo
