// Channel rows: the file keeps each channel's rows apart (planar, big-endian samples); the
// bitmap keeps whole pixels. These move one row of one channel between the two.
#include <algorithm>
#include <cstring>

#include "imaging/formats/psd/psd_layout.h"
#include "imaging/formats/tiff/tiff_packbits.h"

namespace vardelo {

namespace {

// The sample of a 16-bit file channel that an 8-bit pixel keeps.
inline uint8_t Sample8(const uint8_t* row, int depth, int x) {
    // A 16-bit sample is big-endian, so its first byte is the high one, and an 8-bit pixel keeps
    // only that byte.
    return depth == 16 ? row[2 * x] : row[x];
}

} // namespace

void PlacePsdRow(TIEBitmap& bitmap, int depth, int channel, int y, const uint8_t* row) {
    const int w = bitmap.Width();
    // Alpha rows go to the alpha bitmap at one byte per pixel, whatever the pixel format is.
    if (channel == kPsdChannelAlpha) {
        // Bitmap-mode files carry no transparency the pixel formats could hold.
        if (depth == 1) return;
        TIEBitmap* alpha = bitmap.AlphaBitmap();
        // The channel's own values replace the opaque fill, so the opaque hint goes.
        alpha->SetFull(false);
        uint8_t* a = alpha->RowPointer(y);
        for (int x = 0; x < w; ++x) a[x] = Sample8(row, depth, x);
        return;
    }
    uint8_t* out = bitmap.RowPointer(y);
    switch (bitmap.PixelFormat()) {
    case ie1g: {
        // In the file a set bit is black; in the bitmap it is white.
        const int bytes = (w + 7) / 8;
        for (int i = 0; i < bytes; ++i) out[i] = uint8_t(~row[i]);
        break;
    }
    case ie8g:
    case ie8p:
        for (int x = 0; x < w; ++x) out[x] = Sample8(row, depth, x);
        break;
    case ie16gray:
        for (int x = 0; x < w; ++x) {
            // The file's big-endian word is swapped, so the bitmap holds it low byte first.
            out[2 * x] = row[2 * x + 1];
            out[2 * x + 1] = row[2 * x];
        }
        break;
    case ie24RGB:
        // The channel order is reversed inside the pixel: channel 0 lands at byte 2 and channel 2
        // at byte 0.
        for (int x = 0; x < w; ++x) out[3 * x + 2 - channel] = row[x];
        break;
    case ieRGB48:
        for (int x = 0; x < w; ++x) {
            // Each 6-byte pixel holds three low-byte-first words, in channel order.
            out[6 * x + 2 * channel] = row[2 * x + 1];
            out[6 * x + 2 * channel + 1] = row[2 * x];
        }
        break;
    case ieCMYK:
        for (int x = 0; x < w; ++x) out[4 * x + channel] = Sample8(row, depth, x);
        break;
    case ieCIELab: {
        // a and b are stored with 128 added; the bitmap holds them signed.
        const uint8_t shift = channel == 0 ? 0 : 128;
        // For example, a stored a of 200 becomes 72 and is read as +72 signed, while a stored 128
        // becomes 0.
        for (int x = 0; x < w; ++x) out[3 * x + channel] = uint8_t(Sample8(row, depth, x) - shift);
        break;
    }
    default:
        break;
    }
}

// Raw rows are read straight into row. A PackBits row reads its coded bytes into scratch and
// decodes them, and a row that decodes short is counted in padded instead of failing. False comes
// only when the input runs out.
bool ReadPsdRow(TPsdInput& in, int compression, int coded, std::vector<uint8_t>& scratch,
                uint8_t* row, int64_t rowBytes, int64_t& padded) {
    if (compression == kPsdRaw) return in.Bytes(row, size_t(rowBytes));
    scratch.resize(size_t(coded));
    if (!in.Bytes(scratch.data(), scratch.size())) return false;
    size_t pos = 0;
    // pos starts at 0 for each row, so each row's coded bytes are decoded on their own.
    if (PackBitsDecodeRow(scratch.data(), scratch.size(), pos, row, int(rowBytes)) < rowBytes)
        ++padded;
    return true;
}

void WarnPaddedPsdRows(TProgressRecord& progress, std::string_view what, int64_t padded,
                       int64_t rows) {
    // Nothing is reported when every row decoded in full. Otherwise one warning gives the total,
    // such as "3 of 512".
    if (padded == 0) return;
    progress.Warn(std::string(what) + ": " + std::to_string(padded) + " of " +
                  std::to_string(rows) +
                  " run-length rows end early; the rest of them is left blank");
}

void PsdChannelRow(TIEBitmap& bitmap, int channel, int depth, int y, std::vector<uint8_t>& out) {
    const int w = bitmap.Width();
    // The row starts zeroed, so pixel formats with no case here produce zero rows.
    out.assign(size_t(PsdRowBytes(w, depth)), 0);
    uint8_t* o = out.data();
    if (channel == kPsdChannelAlpha) {
        const uint8_t* a = bitmap.AlphaBitmap()->RowPointer(y);
        for (int x = 0; x < w; ++x) {
            if (depth == 16) {
                o[2 * x] = a[x]; // alpha x 257: the byte twice
                o[2 * x + 1] = a[x];
            } else {
                o[x] = a[x];
            }
        }
        return;
    }
    const uint8_t* p = bitmap.RowPointer(y);
    switch (bitmap.PixelFormat()) {
    case ie1g: {
        const int bytes = (w + 7) / 8;
        for (int i = 0; i < bytes; ++i) o[i] = uint8_t(~p[i]);
        // The bits past the last column stay clear.
        if (w % 8) o[bytes - 1] &= uint8_t(0xFF << (8 - w % 8));
        break;
    }
    case ie8g:
    case ie8p:
        std::memcpy(o, p, size_t(w));
        break;
    case ie16gray:
        for (int x = 0; x < w; ++x) {
            o[2 * x] = p[2 * x + 1];
            o[2 * x + 1] = p[2 * x];
        }
        break;
    case ie24RGB:
        for (int x = 0; x < w; ++x) o[x] = p[3 * x + 2 - channel];
        break;
    case ieRGB48:
        for (int x = 0; x < w; ++x) {
            o[2 * x] = p[6 * x + 2 * channel + 1];
            o[2 * x + 1] = p[6 * x + 2 * channel];
        }
        break;
    case ieCMYK:
        for (int x = 0; x < w; ++x) o[x] = p[4 * x + channel];
        break;
    case ieCIELab: {
        const uint8_t shift = channel == 0 ? 0 : 128;
        // Reverses the reader's shift: the signed a and b get 128 added back.
        for (int x = 0; x < w; ++x) o[x] = uint8_t(p[3 * x + channel] + shift);
        break;
    }
    default:
        break;
    }
}

// Writes the channels as one PackBits block: the compression word, then a table of 16-bit row
// lengths for every row of each channel in channel order, then the coded rows. The table is
// written as zeros first and rewritten once the lengths are known, so the stream must be able to
// seek. Returns the bytes written, compression word included, and leaves the stream at their end.
int64_t WritePsdChannels(TStream& stream, TIEBitmap& bitmap, std::span<const int> channels,
                         int depth) {
    const int h = bitmap.Height();
    const int64_t start = stream.Position();
    stream.WriteU16BE(kPsdPackBits);
    const int64_t tablePos = stream.Position();
    std::vector<uint8_t> table(channels.size() * size_t(h) * 2, 0);
    stream.WriteBuffer(table.data(), table.size());
    std::vector<uint8_t> row, coded;
    size_t entry = 0;
    for (const int channel : channels) {
        for (int y = 0; y < h; ++y, ++entry) {
            PsdChannelRow(bitmap, channel, depth, y, row);
            coded.clear();
            PackBitsEncodeRow(row.data(), int(row.size()), coded);
            // Each coded length goes into its row's table slot as a big-endian word.
            table[2 * entry] = uint8_t(coded.size() >> 8);
            table[2 * entry + 1] = uint8_t(coded.size());
            stream.WriteBuffer(coded.data(), coded.size());
        }
    }
    const int64_t end = stream.Position();
    stream.SetPosition(tablePos);
    stream.WriteBuffer(table.data(), table.size());
    stream.SetPosition(end);
    return end - start;
}

} // namespace vardelo
