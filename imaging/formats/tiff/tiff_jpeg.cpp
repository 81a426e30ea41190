#include "imaging/formats/tiff/tiff_jpeg.h"

#include <algorithm>
#include <cstring>

#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {

// The bytes of one block, clipped to the stream: `count`, or the rest of the stream when it
// is missing, 0 or larger than the stream.
std::vector<uint8_t> ReadBlock(TStream& s, int64_t pos, const std::vector<uint32_t>& counts,
                               size_t i) {
    const int64_t size = s.Size();
    if (pos < 0 || pos >= size) return {};
    uint64_t count = uint64_t(size - pos);
    if (i < counts.size() && counts[i] != 0 && int64_t(counts[i]) <= size)
        count = std::min<uint64_t>(count, counts[i]);
    std::vector<uint8_t> b(static_cast<size_t>(count));
    s.SetPosition(pos);
    b.resize(s.Read(b.data(), b.size()));
    return b;
}

// Decodes one JPEG stream into `out` (ie24RGB). A scratch record takes what the JPEG reader
// reports, so the strip's own size and markers do not overwrite the TIFF image's record.
void DecodeJpeg(TStream& data, TStream* tables, TIEBitmap& out, TTiffJpegContext& ctx,
                TProgressRecord& progress, bool rgb) {
    TIOParamsVals scratch;
    scratch.JpegDctMethod = ctx.Params.JpegDctMethod;
    scratch.JpegScale = 1;
    scratch.NativePixelFormat = false;
    try {
        ReadJpegStream(data, tables, out, -1, false, false, false, false, false, false, progress,
                       scratch, rgb);
    } catch (const EIEException& e) {
        progress.Abort(e.what());
    }
}

// Copies `block` into `bitmap` at (x, y), clipped to the image.
void CopyBlock(TIEBitmap& block, TIEBitmap& bitmap, int x, int y) {
    if (block.IsEmpty() || block.PixelFormat() != ie24RGB || bitmap.PixelFormat() != ie24RGB)
        return;
    const int w = std::min(block.Width(), bitmap.Width() - x);
    const int h = std::min(block.Height(), bitmap.Height() - y);
    for (int r = 0; r < h; ++r) {
        const std::vector<uint8_t> row(block.RowPointer(r), block.RowPointer(r) + size_t(w) * 3);
        std::memcpy(bitmap.RowPointer(y + r) + size_t(x) * 3, row.data(), row.size());
    }
}

// A progress record for one of several blocks: no handler, the caller's aborting flag, reason
// and warnings (a block that libjpeg had to complete is news for the whole image).
TProgressRecord Quiet(const TProgressRecord& p) {
    TProgressRecord q;
    q.Aborting = p.Aborting;
    q.Reason = p.Reason;
    q.Warnings = p.Warnings;
    return q;
}

} // namespace

void ReadTiffJpegBlocks(TIEBitmap& bitmap, TTiffJpegContext& ctx,
                        const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& counts,
                        int blockWidth, int blockRows, bool tiled,
                        const std::vector<uint8_t>& tables, bool rgb) {
    if (blockWidth <= 0 || blockRows <= 0) return;
    int x = 0, y = 0;
    const size_t n = offsets.size();
    for (size_t i = 0; i < n && y < bitmap.Height() && !ctx.Progress.Aborted(); ++i) {
        TMemoryStream data(ReadBlock(ctx.Stream, ctx.Base + offsets[i], counts, i));
        TMemoryStream tableStream(tables.data(), tables.size());
        TIEBitmap block;
        TProgressRecord quiet = Quiet(ctx.Progress);
        DecodeJpeg(data, tables.empty() ? nullptr : &tableStream, block, ctx,
                   n == 1 ? ctx.Progress : quiet, rgb);
        if (!ctx.Progress.Aborted()) CopyBlock(block, bitmap, x, y);
        if (tiled) {
            x += blockWidth;
            if (x >= bitmap.Width()) x = 0, y += blockRows;
        } else {
            y += blockRows;
        }
        if (n > 1) {
            ctx.Progress.RowsDone = std::min(y, bitmap.Height());
            ctx.Progress.Report();
        }
    }
}

namespace {

// Length of the JPEG stream starting at `start`: through the end-of-image marker, or to the
// end of the stream.
int64_t JpegLength(TStream& s, int64_t start) {
    const int64_t size = s.Size();
    s.SetPosition(start);
    int64_t pos = start;
    uint8_t b = 0;
    auto next = [&]() {
        if (s.Read(&b, 1) != 1) return false;
        ++pos;
        return true;
    };
    while (next()) {
        if (b != 0xFF) continue;
        if (!next()) break;
        const uint8_t marker = b;
        if (marker == 0xD9) return pos - start;
        if ((marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xFE)) {
            uint8_t len[2];
            if (s.Read(len, 2) != 2) break;
            const int64_t skip = (len[0] << 8) | len[1];
            pos += skip;
            if (pos > size) break;
            s.SetPosition(pos);
        }
    }
    return std::min(pos, size) - start;
}

} // namespace

void ReadTiffOldJpeg(TIEBitmap& bitmap, TTiffJpegContext& ctx, const std::vector<uint32_t>& offsets,
                     const std::vector<uint32_t>& counts, int64_t rowsPerStrip,
                     uint32_t interchangeFormat, uint32_t interchangeLength, bool sized) {
    TStream& s = ctx.Stream;
    const int64_t size = s.Size();
    if (!counts.empty() && !offsets.empty()) {
        // Tables (and headers) at JPEGInterchangeFormat, then each strip's scan.
        std::vector<uint8_t> head;
        if (interchangeFormat && ctx.Base + interchangeFormat < size) {
            head.resize(std::min<uint64_t>(interchangeLength,
                                           uint64_t(size - ctx.Base - interchangeFormat)));
            s.SetPosition(ctx.Base + interchangeFormat);
            head.resize(s.Read(head.data(), head.size()));
        }
        std::vector<uint8_t> firstSegment;
        const std::vector<uint8_t> strip0 = ReadBlock(s, ctx.Base + offsets[0], counts, 0);
        if (strip0.size() >= 4) {
            const size_t len =
                std::min<size_t>(strip0.size(), size_t((strip0[2] << 8) | strip0[3]) + 2);
            firstSegment.assign(strip0.begin(), strip0.begin() + long(len));
        }
        for (size_t i = 0; i < offsets.size() && !ctx.Progress.Aborted(); ++i) {
            TMemoryStream data;
            data.Write(head.data(), head.size());
            if (i > 0) data.Write(firstSegment.data(), firstSegment.size());
            const std::vector<uint8_t> strip =
                i == 0 ? strip0 : ReadBlock(s, ctx.Base + offsets[i], counts, i);
            data.Write(strip.data(), strip.size());
            data.SetPosition(0);
            TIEBitmap block;
            TProgressRecord quiet = Quiet(ctx.Progress);
            DecodeJpeg(data, nullptr, block, ctx, quiet, false);
            if (ctx.Progress.Aborted()) break;
            if (i == 0 && !sized && offsets.size() == 1) {
                bitmap.AssignFrom(block); // no size tags: the stream's own size
            } else {
                CopyBlock(block, bitmap, 0, int(rowsPerStrip * int64_t(i)));
            }
            ctx.Progress.RowsDone = 0;
            if (ctx.Progress.OnProgressHandler && *ctx.Progress.OnProgressHandler)
                (*ctx.Progress.OnProgressHandler)(ctx.Progress.Sender,
                                                  int(double(i) / double(offsets.size()) * 100));
        }
        return;
    }
    const int64_t start =
        ctx.Base + (interchangeFormat ? interchangeFormat : (offsets.empty() ? 0 : offsets[0]));
    if (start <= 0 || start >= size) return;
    const int64_t length = JpegLength(s, start);
    if (length <= 0 || length > size - start) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    s.SetPosition(start);
    bytes.resize(s.Read(bytes.data(), bytes.size()));
    TMemoryStream data(std::move(bytes));
    DecodeJpeg(data, nullptr, bitmap, ctx, ctx.Progress, false);
}

} // namespace vardelo
