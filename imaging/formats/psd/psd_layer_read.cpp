// Reading the layer records and their channels. Every length a record states is held against
// the section before anything is read or allocated by it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/image_limits.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/psd/psd_layout.h"

namespace vardelo {

namespace {

// Photoshop's own ceiling; more in a record means the record is damaged.
constexpr int kMaxLayerChannels = 56;

struct TChannelInfo {
    int Id = 0;
    int64_t Length = 0;
};

struct TRect {
    int64_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    int64_t Width() const { return std::max<int64_t>(Right - Left, 0); }
    int64_t Height() const { return std::max<int64_t>(Bottom - Top, 0); }
};

struct TRecord {
    TRect Rect;
    std::vector<TChannelInfo> Channels;
    int Opacity = 255;
    bool Hidden = false;
    std::string Name;
    TRect MaskRect;
};

bool ReadRect(TPsdInput& in, TRect& r) {
    return in.S32(r.Top) && in.S32(r.Left) && in.S32(r.Bottom) && in.S32(r.Right);
}

// One layer record; false when it does not fit in the section.
bool ReadRecord(TPsdInput& in, TRecord& rec, std::string& why) {
    int channels = 0;
    if (!ReadRect(in, rec.Rect) || !in.U16(channels)) return false;
    if (channels > kMaxLayerChannels) {
        why = "PSD layer with " + std::to_string(channels) + " channels";
        return false;
    }
    for (int c = 0; c < channels; ++c) {
        TChannelInfo ch;
        if (!in.S16(ch.Id) || !in.U32(ch.Length)) return false;
        rec.Channels.push_back(ch);
    }
    uint8_t blend[8];
    int clipping = 0, flags = 0, filler = 0;
    int64_t extra = 0;
    if (!in.Bytes(blend, sizeof blend) || !in.U8(rec.Opacity) || !in.U8(clipping) ||
        !in.U8(flags) || !in.U8(filler) || !in.U32(extra) || extra > in.Left())
        return false;
    rec.Hidden = (flags & 2) != 0;
    TPsdInput ex(in, in.Position() + extra);
    int64_t maskLength = 0, blendingLength = 0;
    if (!ex.U32(maskLength) || maskLength > ex.Left()) return false;
    const int64_t maskEnd = ex.Position() + maskLength;
    if (maskLength >= 16 && !ReadRect(ex, rec.MaskRect)) return false;
    if (!ex.Skip(maskEnd - ex.Position())) return false;
    if (!ex.U32(blendingLength) || !ex.Skip(blendingLength)) return false;
    // The name is optional in practice: a record may end before it.
    int nameLength = 0;
    if (ex.U8(nameLength)) {
        rec.Name.resize(size_t(nameLength));
        if (!ex.Bytes(rec.Name.data(), rec.Name.size())) rec.Name.clear();
    }
    // Additional layer information follows; none of it is used.
    ex.SkipToEnd();
    return true;
}

// Decodes one channel's data (after its compression word) into row after row of `target`.
bool DecodeChannel(TPsdInput& in, int compression, TIEBitmap& target, int depth, int channel,
                   std::string& why, TProgressRecord& progress) {
    const int w = target.Width(), h = target.Height();
    const int64_t rowBytes = PsdRowBytes(w, depth);
    std::vector<int> counts(static_cast<size_t>(h), int(rowBytes));
    if (compression == kPsdPackBits) {
        std::vector<uint8_t> table(size_t(h) * 2);
        if (!in.Bytes(table.data(), table.size())) {
            why = "PSD layer row table runs past its channel";
            return false;
        }
        for (int y = 0; y < h; ++y)
            counts[size_t(y)] = (table[2 * size_t(y)] << 8) | table[2 * size_t(y) + 1];
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), scratch;
    int64_t padded = 0;
    for (int y = 0; y < h; ++y) {
        if (!ReadPsdRow(in, compression, counts[size_t(y)], scratch, row.data(), rowBytes,
                        padded)) {
            why = "PSD layer channel data ends too soon";
            return false;
        }
        PlacePsdRow(target, depth, channel, y, row.data());
    }
    WarnPaddedPsdRows(progress, "PSD layer channel", padded, h);
    return true;
}

} // namespace

void ReadPsdLayers(TPsdInput& in, int mode, int depth, TIELayerList& layers, bool loadLayers,
                   TProgressRecord& progress) {
    int64_t infoLength = 0;
    if (!in.U32(infoLength)) return;
    if (infoLength > in.Left()) {
        progress.Abort("PSD layer information runs past the end of its section");
        return;
    }
    TPsdInput info(in, in.Position() + infoLength);
    int count = 0;
    const TIEPixelFormat format = PsdPixelFormat(mode, depth);
    // A negative count only says the merged image's first extra channel is its transparency.
    if (infoLength == 0 || !info.S16(count) || count == 0 || format == ieUndefined) return;
    count = std::abs(count);
    if (count > 1 && !loadLayers) return;

    // Records are kept as they are read, so a forged count costs nothing the data does not hold.
    std::vector<TRecord> records;
    std::string why;
    for (int i = 0; i < count; ++i) {
        TRecord rec;
        if (!ReadRecord(info, rec, why)) {
            progress.Abort(why.empty() ? "PSD layer records end too soon" : why);
            return;
        }
        records.push_back(std::move(rec));
    }
    const int colorChannels = PsdColorChannels(mode);
    TIELayerList read;
    for (int i = 0; i < count; ++i) {
        const TRecord& rec = records[size_t(i)];
        TIELayer layer;
        layer.PosX = int(std::clamp<int64_t>(rec.Rect.Left, INT32_MIN, INT32_MAX));
        layer.PosY = int(std::clamp<int64_t>(rec.Rect.Top, INT32_MIN, INT32_MAX));
        layer.Opacity = rec.Opacity;
        layer.Visible = !rec.Hidden;
        layer.Name = rec.Name;
        const int64_t lw = rec.Rect.Width(), lh = rec.Rect.Height();
        const bool empty = lw == 0 || lh == 0;
        if (!empty && !IECheckImageSize(lw, lh, "PSD layer", progress)) return;
        layer.Width = int(lw);
        layer.Height = int(lh);
        TIELayer mask;
        mask.IsMask = true;
        bool hasMask = false;
        int colorsRead = 0; // the colour channels the record gives pixels for
        for (const TChannelInfo& ch : rec.Channels) {
            if (ch.Length > info.Left()) {
                progress.Abort("PSD layer channel data runs past the end of its section");
                return;
            }
            TPsdInput data(info, info.Position() + ch.Length);
            int compression = 0;
            TIEBitmap* target = nullptr;
            int64_t tw = lw, th = lh;
            int channel = ch.Id;
            if (ch.Id == kPsdChannelMask) {
                tw = rec.MaskRect.Width();
                th = rec.MaskRect.Height();
            }
            const bool wanted = !empty && tw > 0 && th > 0 &&
                                (ch.Id == kPsdChannelAlpha || ch.Id == kPsdChannelMask ||
                                 (ch.Id >= 0 && ch.Id < colorChannels)) &&
                                !(depth == 1 && ch.Id < 0);
            // Channels of unknown numbers or compressions are passed over by their length, so
            // the ones after them are still read from where they start.
            if (wanted && data.U16(compression) &&
                (compression == kPsdRaw || compression == kPsdPackBits)) {
                const double pixelsPerByte =
                    (compression == kPsdPackBits ? 64.0 : 1.0) * 8.0 / double(depth);
                if (!IECheckDataHolds(tw, th, data.Left(), pixelsPerByte, "PSD layer channel",
                                      progress, tw + 2 * th))
                    return;
                if (ch.Id == kPsdChannelMask) {
                    if (!IECheckImageSize(tw, th, "PSD layer mask", progress)) return;
                    mask.Bitmap->Reallocate(int(tw), int(th), ie8g);
                    mask.Bitmap->FillAll(0);
                    mask.Bitmap->FillAll(0);
                    mask.PosX = int(std::clamp<int64_t>(rec.MaskRect.Left, INT32_MIN, INT32_MAX));
                    mask.PosY = int(std::clamp<int64_t>(rec.MaskRect.Top, INT32_MIN, INT32_MAX));
                    mask.Width = int(tw);
                    mask.Height = int(th);
                    target = mask.Bitmap.get();
                    channel = 0;
                    hasMask = true;
                } else {
                    // Channels the file leaves out stay 0.
                    if (layer.Bitmap->IsEmpty()) {
                        layer.Bitmap->Reallocate(int(lw), int(lh), format);
                        layer.Bitmap->FillAll(0);
                    }
                    target = layer.Bitmap.get();
                }
                if (!DecodeChannel(data, compression, *target, depth, channel, why, progress)) {
                    progress.Abort(why);
                    return;
                }
                if (ch.Id >= 0 && ch.Id < colorChannels) ++colorsRead;
            }
            data.SkipToEnd();
        }
        // Only layers shown as layers need their colours; a single layer read for the merged
        // image gives it its transparency alone.
        if (loadLayers && !layer.Bitmap->IsEmpty() && colorsRead < colorChannels)
            progress.Warn("PSD layer " + std::to_string(i + 1) + " holds " +
                          std::to_string(colorsRead) + " of its " + std::to_string(colorChannels) +
                          " colour channels; the others are left black");
        read.push_back(std::move(layer));
        if (hasMask) read.push_back(std::move(mask));
        ReportPercent(progress, int(int64_t(i) * 100 / count));
    }
    // Layers without pixels go, and so does the mask that belongs to them.
    for (size_t i = 0; i < read.size(); ++i) {
        TIELayer& l = read[i];
        if (l.IsMask) continue;
        if (l.Width == 0 || l.Height == 0 || l.Bitmap->IsEmpty()) {
            if (i + 1 < read.size() && read[i + 1].IsMask) ++i;
            continue;
        }
        layers.push_back(std::move(l));
        if (i + 1 < read.size() && read[i + 1].IsMask) layers.push_back(std::move(read[++i]));
    }
}

} // namespace vardelo
