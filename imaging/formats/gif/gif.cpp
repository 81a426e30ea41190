/*
 * Reads and writes GIF streams. GifReadFrame walks the blocks after the header, gathering comments
 * and the graphic control extension that precedes the wanted frame, and counting every image; it
 * skips each other frame's data and passes the wanted one to ReadWantedFrame, which fills the
 * parameters and decodes the indices into a bitmap and an optional mask. GifLoad calls
 * GifReadFrame once per frame, each time from the same start position, and for an animated file
 * composes frames 0 to the wanted one onto a canvas, applying each earlier frame's disposal; a
 * still file's frame is kept as decoded. GifWriteStream maps the pixels to indices, reserving a
 * transparent entry when there is alpha, then writes the header, the global table, one graphic
 * control extension, one image, the comments and the trailer. GifWriteFile writes to a fresh
 * temporary name beside the target and renames it into place.
 */
#include "imaging/formats/gif/gif.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <unistd.h>
#include <vector>

#include "imaging/core/errors.h"
#include "imaging/core/image_limits.h"
#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/common/missing_data.h"
#include "imaging/formats/gif/gif_lzw.h"
#include "imaging/proc/exact_palette.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

namespace {

// Block introducers and extension labels tested by the reader and written by the writer; the
// reader ignores any other introducer byte.
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageIntroducer = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kCommentLabel = 0xFE;

// Little-endian 16-bit field; the caller must supply two readable bytes. For example, bytes 0x40
// 0x01 give 320.
uint16_t U16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// A colour table of `count` entries, stored red, green, blue, read into TRGB order. Entries a
// short file does not deliver stay black, and the user is told.
std::vector<TRGB> ReadColorTable(TStream& stream, int count, TProgressRecord& progress) {
    // The buffer starts zeroed, so entries a short read leaves out stay black. got / 3 counts
    // whole colours delivered: 700 of 768 bytes reports 233 colours.
    std::vector<uint8_t> raw(size_t(count) * 3, 0);
    const size_t got = stream.Read(raw.data(), raw.size());
    if (got < raw.size())
        progress.Warn(EndsAfter("GIF colour table", int64_t(got / 3), count, "colours"));
    std::vector<TRGB> table(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        table[size_t(i)] =
            MakeRGB(raw[size_t(i) * 3], raw[size_t(i) * 3 + 1], raw[size_t(i) * 3 + 2]);
    return table;
}

// Each length byte is followed by that many bytes; a zero length or a failed read of the length
// byte ends the run. Seek is not checked against the stream size.
void SkipSubBlocks(TStream& stream) {
    for (;;) {
        uint8_t len = 0;
        if (stream.Read(&len, 1) != 1 || len == 0) return;
        stream.Seek(len, TSeekOrigin::Current);
    }
}

// The most pixels GIF LZW data can stand for: a code names a string of at most 4096 pixels and
// takes 12 bits once the table is that long (shorter codes name shorter strings).
constexpr int64_t kLzwPixelsPerCode = 4096;
// 4096 * 8 / 12 = 2730 pixels per byte at most, the ceiling IECheckDataHolds uses to reject
// dimensions the data present could never fill.
constexpr int64_t kLzwPixelsPerByte = kLzwPixelsPerCode * 8 / 12;

// The bytes of image data that follow (the LZW minimum code size, then sub-blocks up to the
// terminator or the end of the stream), counted without moving the stream.
int64_t LzwDataBytes(TStream& stream) {
    // The position is restored at the end, so the decoder still starts at the minimum code size
    // byte.
    const int64_t start = stream.Position();
    int64_t total = 0;
    // Skip the LZW minimum code size byte, which is not counted.
    stream.Seek(1, TSeekOrigin::Current);
    for (;;) {
        uint8_t len = 0;
        if (stream.Read(&len, 1) != 1 || len == 0) break;
        const int64_t here = stream.Position();
        // A block cut short by the end of the stream counts only the bytes present: a length of
        // 255 with 100 bytes left adds 100 and ends the count.
        const int64_t got = std::min<int64_t>(len, stream.Size() - here);
        total += std::max<int64_t>(got, 0);
        if (got < len) break;
        stream.Seek(len, TSeekOrigin::Current);
    }
    stream.SetPosition(start);
    return total;
}

// Calls `take` with each sub-block up to the terminator or the end of the stream.
template <typename F> void ForEachSubBlock(TStream& stream, F take) {
    // 255 is the largest length a single byte can announce, so a block always fits.
    uint8_t block[255];
    for (;;) {
        uint8_t len = 0;
        if (stream.Read(&len, 1) != 1 || len == 0) return;
        const size_t got = stream.Read(block, len);
        // take receives the bytes actually read, fewer than len at the end of the stream, after
        // which the walk stops.
        take(block, got);
        if (got < len) return;
    }
}

// The graphic control body as read: packed holds the disposal in bits 2 to 4 and the transparency
// flag in bit 0, the two fields ReadWantedFrame extracts.
struct TGraphicControl {
    uint8_t packed = 0;
    uint16_t delay = 0;
    uint8_t transparentIndex = 0;
};

// Image descriptor fields. The low three bits of packed give the local table's size as 2 to the
// power (n + 1): packed 0x87 means a local table of 8 bits, 256 entries.
struct TImageDescriptor {
    int left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
    bool HasLocalTable() const { return packed & 0x80; }
    bool Interlaced() const { return packed & 0x40; }
    int LocalBits() const { return (packed & 7) + 1; }
};

// Step 5 of the frame reader: the wanted frame's parameters and pixels.
void ReadWantedFrame(TStream& stream, TIEBitmap& bitmap, const TImageDescriptor& desc,
                     const std::vector<TRGB>& globalTable, int globalBits,
                     const std::vector<TRGB>& localTable, const TGraphicControl& gce,
                     bool wantAlpha, TIEMask* alphaOut, bool headerOnly, int frame,
                     TProgressRecord& progress, TIOParamsVals& params) {
    // The parameters are filled before the headerOnly return, so a preview gets the frame's
    // geometry, timing and colour map without decoding pixels.
    ReportPercent(progress, 30);
    if (progress.Aborted()) return;

    const bool local = desc.HasLocalTable();
    const std::vector<TRGB>& table = local ? localTable : globalTable;
    const int bits = local ? desc.LocalBits() : globalBits;
    const int transparentIndex = gce.transparentIndex;
    // An index beyond the table reports black; the colour is reported even when the transparency
    // flag is clear.
    params.GifTransparentColor =
        transparentIndex < int(table.size()) ? table[size_t(transparentIndex)] : TRGB{};
    params.GifXPos = desc.left;
    params.GifYPos = desc.top;
    params.Width = desc.width;
    params.Height = desc.height;
    params.GifDelayTime = gce.delay;
    params.GifTransparent = gce.packed & 1;
    params.GifDisposal = (gce.packed >> 2) & 7;
    params.GifInterlaced = desc.Interlaced();

    // Colour map: the table in use, as many entries as its size field announces.
    params.BitsPerSample = bits;
    // For example, 3 bits give 8 entries; entries the table lacks stay black.
    params.ColorMapCount = 1 << bits;
    params.ColorMap.assign(size_t(params.ColorMapCount), TRGB{});
    std::copy_n(table.begin(), std::min(table.size(), params.ColorMap.size()),
                params.ColorMap.begin());
    if (headerOnly) return;

    const int w = desc.width, h = desc.height;
    // Only a two-entry table of exactly black then white is read as bilevel, so index 1 becomes a
    // set bit in ie1g.
    const bool bilevel = bits == 1 && table.size() == 2 && table[0] == MakeRGB(0, 0, 0) &&
                         table[1] == MakeRGB(255, 255, 255);
    // An empty frame still has its data in the stream; skipping the code size byte and the
    // sub-blocks leaves the stream at the next block and the bitmap untouched.
    if (w == 0 || h == 0) {
        stream.Seek(1, TSeekOrigin::Current); // LZW minimum code size
        SkipSubBlocks(stream);
        return;
    }
    // The claimed size must pass the general limits and be fillable by the LZW bytes present at no
    // more than 2730 pixels per byte; if either check fails, the frame is left unread and nothing
    // is allocated.
    if (!IECheckImageSize(w, h, "GIF", progress) ||
        !IECheckDataHolds(w, h, LzwDataBytes(stream), kLzwPixelsPerByte, "GIF", progress,
                          kLzwPixelsPerCode))
        return;
    std::vector<uint8_t> indices(size_t(w) * size_t(h), 0);
    // With no decoder available the data counts as damaged.
    const TGifLzwDecoder decode = EffectiveGifLzwDecoder(params.GifLzwDecoder);
    const int64_t before = stream.Position();
    const TGifLzwEnd end =
        decode ? decode(stream, h, w, indices.data(), desc.Interlaced()) : TGifLzwEnd::Damaged;
    // A decoder that leaves the position unchanged consumed nothing, which also counts as damaged
    // and aborts; an early end or a bad code only warns.
    if (end == TGifLzwEnd::Damaged || stream.Position() == before) {
        progress.Abort("damaged GIF image data");
        return;
    }
    // The pixels no code reached keep index 0: the frame is kept, and the user told.
    const std::string which = "GIF frame " + std::to_string(frame + 1);
    if (end == TGifLzwEnd::DataEnded) progress.Warn(which + ": the LZW data ends early");
    if (end == TGifLzwEnd::BadCode) progress.Warn(which + ": the LZW data holds a bad code");
    // The maximum covers every pixel, the zero-filled ones included; w and h are both positive
    // here, so indices is not empty.
    const int highest = *std::max_element(indices.begin(), indices.end());
    if (highest >= int(table.size()))
        progress.Warn(BeyondPalette(which, highest, int64_t(table.size())));
    ReportPercent(progress, 70);
    if (progress.Aborted()) return;

    // An index beyond the table shows black.
    TRGB colors[256] = {};
    // colors has 256 entries, so every byte index stays inside it: with a 4-entry table, index 9
    // reads black.
    std::copy_n(table.begin(), std::min<size_t>(table.size(), 256), colors);
    if (bilevel) {
        // Each row is zeroed first because bits are ORed in, most significant first: x = 10 sets
        // mask 0x20 in byte 1.
        bitmap.Reallocate(w, h, ie1g);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bitmap.RowPointer(y);
            std::memset(row, 0, size_t(bitmap.RowLength()));
            const uint8_t* in = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                if (in[x] == 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    } else if (params.NativePixelFormat) {
        // The indices are kept as they are: all 256 palette slots are set, and ColorCount is the
        // announced size 1 << bits.
        bitmap.Reallocate(w, h, ie8p);
        for (int i = 0; i < 256; ++i) bitmap.SetPaletteColor(i, colors[i]);
        bitmap.ColorCount = 1 << bits;
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap.RowPointer(y), indices.data() + size_t(y) * size_t(w), size_t(w));
    } else {
        bitmap.Reallocate(w, h, ie24RGB);
        for (int y = 0; y < h; ++y) {
            TRGB* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
            const uint8_t* in = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) row[x] = colors[in[x]];
        }
    }
    bitmap.FlushRows();

    // A mask is built only when the caller asks for one, supplies a place for it and the frame's
    // transparency flag is set. Pixels holding the transparent index get 0 and all others 255;
    // alphaOut is assigned only if at least one pixel is clear, otherwise it is left as it was.
    if (wantAlpha && alphaOut && params.GifTransparent) {
        TIEMask mask;
        mask.Allocate(w, h, 8);
        bool anyTransparent = false;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = mask.ScanLine(y);
            const uint8_t* in = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                const bool clear = in[x] == transparentIndex;
                row[x] = clear ? 0 : 255;
                anyTransparent |= clear;
            }
        }
        if (anyTransparent) {
            FinishMask(mask);
            *alphaOut = std::move(mask);
        }
    }
}

struct TRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Fills the part of `r` inside the canvas with `color` and its alpha with `alpha`.
void FillCanvasRect(TIEBitmap& canvas, const TRect& r, TRGB color, uint8_t alpha) {
    // The rectangle may reach past any edge; it is clipped to the canvas, and an empty
    // intersection changes nothing.
    const int x1 = std::max(r.x, 0), y1 = std::max(r.y, 0);
    const int x2 = std::min(r.x + r.w, canvas.Width()), y2 = std::min(r.y + r.h, canvas.Height());
    if (x1 >= x2 || y1 >= y2) return;
    TIEBitmap* a = canvas.AlphaBitmap();
    for (int y = y1; y < y2; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(canvas.RowPointer(y));
        std::fill(row + x1, row + x2, color);
        uint8_t* arow = a->RowPointer(y);
        std::fill(arow + x1, arow + x2, alpha);
    }
    canvas.FlushRows();
    a->FlushRows();
}

// A canvas of at least `w` x `h`: the old one at the top left, new area background, opaque.
void EnlargeCanvas(std::unique_ptr<TIEBitmap>& canvas, int w, int h, TRGB background) {
    // Callers pass sizes at least as large as the old canvas. Rows are copied three bytes per
    // pixel, so the old canvas must be ie24RGB; the new area gets alpha 255.
    auto bigger = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    bigger->FillAll(double(TRGB2TColor(background)));
    TIEBitmap* a = bigger->AlphaBitmap();
    a->FillAll(255);
    TIEBitmap* oldAlpha = canvas->AlphaBitmap();
    const int ow = canvas->Width();
    for (int y = 0; y < canvas->Height(); ++y) {
        std::memcpy(bigger->RowPointer(y), canvas->RowPointer(y), size_t(ow) * 3);
        std::memcpy(a->RowPointer(y), oldAlpha->RowPointer(y), size_t(ow));
    }
    bigger->FlushRows();
    a->FlushRows();
    a->SetFull(false);
    canvas = std::move(bigger);
}

// Draws `frame` at (left, top): transparent pixels leave the canvas, the others replace it;
// the canvas alpha takes the larger of the two alphas.
void DrawFrame(TIEBitmap& canvas, TIEBitmap& frame, TIEMask& mask, int left, int top) {
    // The mask is used only when its size matches the frame and it holds bits; otherwise every
    // frame pixel counts as opaque (255).
    const bool hasMask =
        mask.width == frame.Width() && mask.height == frame.Height() && !mask.bits.empty();
    TIEBitmap* a = canvas.AlphaBitmap();
    std::vector<TRGB> row(static_cast<size_t>(std::max(frame.Width(), 1)));
    // Frame rows and columns falling outside the canvas are skipped, so negative or oversized
    // positions are clipped. Taking the larger alpha means a clear pixel keeps whatever alpha
    // earlier frames left there.
    for (int fy = 0; fy < frame.Height(); ++fy) {
        const int cy = top + fy;
        if (cy < 0 || cy >= canvas.Height()) continue;
        RowToRGB(frame, fy, row.data());
        const uint8_t* mrow = hasMask ? mask.ScanLine(fy) : nullptr;
        TRGB* crow = reinterpret_cast<TRGB*>(canvas.RowPointer(cy));
        uint8_t* arow = a->RowPointer(cy);
        for (int fx = 0; fx < frame.Width(); ++fx) {
            const int cx = left + fx;
            if (cx < 0 || cx >= canvas.Width()) continue;
            const uint8_t fa = mrow ? mrow[fx] : 255;
            if (fa != 0) crow[cx] = row[size_t(fx)];
            arow[cx] = std::max(arow[cx], fa);
        }
    }
    canvas.FlushRows();
    a->FlushRows();
    a->SetFull(false);
}

} // namespace

// More than the 13 header bytes must remain and the first three must read "GIF"; the position is
// restored either way.
bool IsGif(TStream& stream) {
    const int64_t pos = stream.Position();
    uint8_t sig[3] = {};
    const bool ok =
        stream.Size() - pos > 13 && stream.Read(sig, 3) == 3 && std::memcmp(sig, "GIF", 3) == 0;
    stream.SetPosition(pos);
    return ok;
}

// Each call starts from the header at the stream position. frameCount ends as the number of image
// descriptors met before the trailer, the end of the stream or an abort; the frame decoded is the
// one at ImageIndex.
void GifReadFrame(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool wantAlpha,
                  TIEMask* alphaOut, bool headerOnly, TProgressRecord& progress,
                  TIOParamsVals& params) {
    frameCount = 0;
    InstallGifLzwCodersOnce();
    ReportPercent(progress, 0);
    if (progress.Aborted()) return;
    uint8_t header[13] = {};
    if (stream.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) {
        progress.Abort("not a GIF file");
        return;
    }
    // The version is the first six header bytes, such as "GIF89a"; bytes 10 to 12 hold the packed
    // screen fields, the background index and the aspect ratio.
    params.GifVersion.assign(reinterpret_cast<const char*>(header), 6);
    params.GifWinWidth = U16(header + 6);
    params.GifWinHeight = U16(header + 8);
    params.GifRatio = header[12];
    params.SetDpiX(IEDefaultDpi());
    params.SetDpiY(IEDefaultDpi());
    params.SamplesPerPixel = 1;
    // Every run of the reader collects the file's comments afresh, so that composing several
    // frames does not repeat them.
    params.GifComments.clear();

    const uint8_t screenPacked = header[10];
    // For example, low bits 7 give 8 bits, a 256-entry global table.
    const int globalBits = (screenPacked & 7) + 1;
    std::vector<TRGB> globalTable;
    if (screenPacked & 0x80) {
        globalTable = ReadColorTable(stream, 1 << globalBits, progress);
        const int bg = header[11];
        // Without a global table, GifBackground keeps whatever value it already held.
        params.GifBackground = bg < int(globalTable.size()) ? globalTable[size_t(bg)] : TRGB{};
    }
    // Nothing after the header: the abort keeps the block loop from running.
    if (stream.Remaining() == 0) progress.Abort("GIF holds no image");

    const int wanted = params.ImageIndex();
    TGraphicControl gce;
    int k = 0;
    while (!progress.Aborted()) {
        uint8_t intro = 0;
        if (stream.Read(&intro, 1) != 1) break; // the end of the stream counts as the trailer
        if (intro == kExtensionIntroducer) {
            uint8_t label = 0;
            if (stream.Read(&label, 1) != 1) break;
            // Only an extension met while k equals wanted is kept, that is one lying between the
            // previous image and the wanted one; a later one replaces an earlier. Only the first
            // sub-block is kept, and a body shorter than 4 bytes leaves the defaults.
            if (label == kGraphicControlLabel && k == wanted) {
                std::vector<uint8_t> body;
                ForEachSubBlock(stream, [&](const uint8_t* p, size_t n) {
                    if (body.empty()) body.assign(p, p + n);
                });
                gce = TGraphicControl{};
                if (body.size() >= 4) {
                    gce.packed = body[0];
                    gce.delay = U16(body.data() + 1);
                    gce.transparentIndex = body[3];
                }
            } else if (label == kCommentLabel) {
                // Comments are gathered from the whole file, one string per non-empty sub-block,
                // since the loop runs on to the trailer.
                ForEachSubBlock(stream, [&](const uint8_t* p, size_t n) {
                    if (n > 0) params.GifComments.emplace_back(reinterpret_cast<const char*>(p), n);
                });
            } else {
                SkipSubBlocks(stream);
            }
        } else if (intro == kImageIntroducer) {
            uint8_t d[9] = {};
            if (stream.Read(d, 9) != 9) break;
            TImageDescriptor desc{U16(d), U16(d + 2), U16(d + 4), U16(d + 6), d[8]};
            std::vector<TRGB> localTable;
            if (desc.HasLocalTable())
                localTable = ReadColorTable(stream, 1 << desc.LocalBits(), progress);
            // The loop goes on after the wanted frame so that k ends as the total frame count.
            if (k == wanted) {
                ReadWantedFrame(stream, bitmap, desc, globalTable, globalBits, localTable, gce,
                                wantAlpha, alphaOut, headerOnly, k, progress, params);
                // Header only: the decoder did not consume the data.
                if (headerOnly) {
                    stream.Seek(1, TSeekOrigin::Current);
                    SkipSubBlocks(stream);
                }
            } else {
                // Other frames are skipped without decoding: the code size byte, then their
                // sub-blocks.
                stream.Seek(1, TSeekOrigin::Current); // LZW minimum code size
                SkipSubBlocks(stream);
            }
            ++k;
        } else if (intro == kTrailer) {
            break;
        }
        // Any other byte is ignored.
    }
    frameCount = k;
    params.SetImageCount(k);
    if (!progress.Aborted()) ReportPercent(progress, 100);
}

int GifLoad(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
            bool preview, TIEMask* maskOut) {
    const int64_t start = stream.Position();
    const int wanted = params.ImageIndex();
    int frameCount = 0;
    // A preview reads only the wanted frame's parameters and colour map and decodes no pixels.
    if (preview) {
        GifReadFrame(stream, bitmap, frameCount, false, nullptr, true, progress, params);
        return frameCount;
    }

    std::unique_ptr<TIEBitmap> canvas; // the composed screen of an animated file
    std::unique_ptr<TIEBitmap> single; // the frame itself when the file is still
    TIEMask singleMask;
    TIEPixelFormat frameFormat = ieUndefined;
    TRect previousRect;
    int previousDisposal = 0;
    bool havePrevious = false;

    for (int i = 0;; ++i) {
        // Each pass rewinds and reads frame i alone, so composing frame n reads the file n + 1
        // times.
        stream.SetPosition(start);
        params.SetImageIndex(i);
        TProgressRecord frameProgress = progress;
        // When a later frame is wanted, the inner reads report no percentages of their own; the
        // outer loop reports i * 100 / frameCount instead.
        if (wanted != 0) frameProgress.OnProgressHandler = nullptr;
        auto frame = std::make_unique<TIEBitmap>();
        TIEMask mask;
        GifReadFrame(stream, *frame, frameCount, true, &mask, false, frameProgress, params);
        // A wanted index past the last frame ends the loop here, before frame i is used.
        if (progress.Aborted() || i >= frameCount) break;
        ReportPercent(progress, i * 100 / frameCount);
        frameFormat = frame->PixelFormat();

        if (frameCount > 1) {
            // The canvas is the logical screen widened to the frame: a 100 x 80 screen with a 120
            // x 60 frame gives 120 x 80. The frame's offset is not added in.
            const int cw = std::max(params.GifWinWidth, frame->Width());
            const int ch = std::max(params.GifWinHeight, frame->Height());
            // The screen is only a claim too: the whole file must be able to paint it.
            if (!IECheckImageSize(cw, ch, "GIF", progress) ||
                !IECheckDataHolds(cw, ch, stream.Size() - start, kLzwPixelsPerByte, "GIF", progress,
                                  kLzwPixelsPerCode))
                break;
            // The previous frame's disposal is applied before drawing this one: disposal 2 returns
            // its rectangle to the background with alpha 0; every other value leaves the canvas as
            // it is.
            if (canvas && havePrevious && previousDisposal == 2)
                FillCanvasRect(*canvas, previousRect, params.GifBackground, 0);
            if (!canvas) {
                // A new canvas starts as the background colour with alpha 0, so areas no frame
                // covers stay transparent.
                canvas = std::make_unique<TIEBitmap>(cw, ch, ie24RGB);
                canvas->FillAll(double(TRGB2TColor(params.GifBackground)));
                canvas->AlphaBitmap()->FillAll(0);
            } else if (canvas->Width() < cw || canvas->Height() < ch) {
                EnlargeCanvas(canvas, std::max(cw, canvas->Width()), std::max(ch, canvas->Height()),
                              params.GifBackground);
            }
            // The position is the one the read of this frame put into the parameters.
            DrawFrame(*canvas, *frame, mask, params.GifXPos, params.GifYPos);
            previousRect = TRect{params.GifXPos, params.GifYPos, frame->Width(), frame->Height()};
            previousDisposal = params.GifDisposal;
            havePrevious = true;
            // The composed image is a full frame.
            params.GifDisposal = 2;
            params.GifXPos = params.GifYPos = 0;
        } else {
            single = std::move(frame);
            singleMask = std::move(mask);
        }
        // Composition ends at the wanted frame or at the last one.
        if (i >= wanted || i >= frameCount - 1) break;
    }
    // The loop changed the image index; the caller's value is put back.
    params.SetImageIndex(wanted);
    // A file without the wanted frame, or whose frame has no pixels, gives no image.
    if (!progress.Aborted() && !canvas && (!single || single->IsEmpty())) {
        if (frameCount == 0)
            progress.Abort("GIF holds no image");
        else if (wanted >= frameCount)
            progress.Abort("GIF has no frame " + std::to_string(wanted + 1) + " (it has " +
                           std::to_string(frameCount) + ")");
        else
            progress.Abort("GIF image is empty (0 pixels)");
    }

    if (canvas) {
        // The composed canvas carries alpha: when a mask is wanted the alpha moves into it and is
        // dropped from the bitmap. The canvas is then converted to the last frame's pixel format,
        // such as ie8p or ie1g.
        bitmap.AssignFrom(*canvas);
        if (maskOut) {
            AlphaToMask(bitmap, *maskOut);
            bitmap.DropAlpha(false);
        }
        bitmap.ConvertTo(frameFormat);
    } else if (single && !single->IsEmpty()) {
        // A still frame keeps its own colour count; its mask goes to maskOut when one is given,
        // otherwise it becomes the bitmap's alpha.
        bitmap.AssignFrom(*single);
        bitmap.ColorCount = single->ColorCount;
        if (!singleMask.bits.empty()) {
            if (maskOut)
                *maskOut = std::move(singleMask);
            else
                MaskToAlpha(*bitmap.AlphaBitmap(), &singleMask);
        }
    }
    return frameCount;
}

void GifReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut) {
    // The frame count is discarded.
    GifLoad(stream, bitmap, params, progress, preview, maskOut);
}

// ----------------------------------------------------------------------------------- writer

namespace {

void WriteU16(TStream& s, int v) {
    // Values are clamped to the 16-bit field: a negative position becomes 0, 70000 becomes 65535.
    s.WriteU16LE(uint16_t(std::clamp(v, 0, 0xFFFF)));
}

// One sub-block per comment line; a line longer than a sub-block continues in further ones,
// and an empty line is left out (its zero length would end the extension).
void WriteComments(TStream& s, const std::vector<std::string>& lines) {
    // All lines share one comment extension, which is written even for an empty list. A
    // 600-character line becomes sub-blocks of 255, 255 and 90 bytes.
    s.WriteByte(kExtensionIntroducer);
    s.WriteByte(kCommentLabel);
    for (const std::string& line : lines) {
        for (size_t off = 0; off < line.size(); off += 255) {
            const size_t n = std::min<size_t>(255, line.size() - off);
            s.WriteByte(uint8_t(n));
            s.WriteBuffer(line.data() + off, n);
        }
    }
    s.WriteByte(0);
}

} // namespace

void GifWriteStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, const TIEMask* mask) {
    InstallGifLzwCodersOnce();
    ReportPercent(progress, 0);
    if (progress.Aborted()) return;
    // Width and height fields are 16 bits.
    if (bitmap.IsEmpty() || bitmap.Width() > 0xFFFF || bitmap.Height() > 0xFFFF) {
        progress.Abort(bitmap.IsEmpty() ? "no image to write"
                                        : "GIF holds at most 65535 x 65535 pixels");
        return;
    }
    const TAlphaSource alpha(bitmap, mask);
    // BitsPerSample is clamped to 1 to 8: 0 gives 1 and 12 gives 8.
    const bool oneBit = std::clamp(params.BitsPerSample, 1, 8) == 1;
    // One bit leaves no room for a transparent entry beside the two colours: such an image
    // is written with two bits, its two colours, a spare entry and the transparent entry.
    const int bits = oneBit && alpha.Present() ? 2 : std::clamp(params.BitsPerSample, 1, 8);

    const int w = bitmap.Width(), h = bitmap.Height();
    TIEBitmap work;
    TIEBitmap* image = &bitmap;
    // The table always has 1 << bits entries, the size the header announces; entries left unused
    // stay black.
    std::vector<TRGB> table(size_t(1) << bits, TRGB{});
    std::vector<uint8_t> indices(size_t(w) * size_t(h), 0);
    int paletteSize = 1 << bits;
    int transparentEntry = -1; // the image's own transparent entry (exact colours only)
    if (alpha.Present()) {
        // With alpha, the last entry is reserved for transparency: 8 bits leave 255 colours for
        // the quantizer and put GifTransparentColor in entry 255.
        paletteSize -= 1;
        params.GifTransparent = true;
        table[size_t(paletteSize)] = params.GifTransparentColor;
    }
    std::unique_ptr<TIEQuantizer> quantizer;
    // The image's own colours when they fit the table: the transparent entry then stands for
    // every pixel that is not opaque, whatever colour it hides, and is placed among the others.
    std::optional<TIEExactPalette> exact;

    if (oneBit) {
        TRGB dark, light;
        // Bilevel pixels map dark to index 0 and light to index 1, their bits read most
        // significant first from each packed row.
        image = &BilevelForWriting(bitmap, work, dark, light);
        table[0] = dark;
        table[1] = light;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = image->RowPointer(y);
            uint8_t* out = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        const TIEPixelFormat f = bitmap.PixelFormat();
        // Other formats are converted into work as 24-bit; an ie8p image keeps its own indices.
        if (f != ie24RGB && f != ie8p) {
            CopyToRGB24(bitmap, work);
            image = &work;
        }
        // An exact palette is tried for true colour only, up to 1 << bits colours with binary
        // alpha; when none results, the quantizer fills the first paletteSize table entries.
        if (image->PixelFormat() != ie8p)
            exact =
                TIEExactPalette::Collect(*image, alpha.Mask(), 1 << bits, TIEAlphaSteps::Binary);
        if (!exact)
            quantizer = std::make_unique<TIEQuantizer>(
                *image, paletteSize, std::span<TRGB>(table.data(), size_t(paletteSize)));
        std::vector<TRGB> row(static_cast<size_t>(w));
        std::vector<int32_t> found(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            uint8_t* out = indices.data() + size_t(y) * size_t(w);
            if (exact) {
                exact->IndexRow(*image, alpha.Mask(), y, out);
            } else if (image->PixelFormat() == ie8p) {
                const uint8_t* in = image->RowPointer(y);
                for (int x = 0; x < w; ++x) {
                    int index = in[x];
                    // An index the table cannot hold goes to the nearest colour it holds.
                    if (index >= paletteSize)
                        index =
                            NearestIndex(table.data(), paletteSize, image->GetPaletteColor(index));
                    out[x] = uint8_t(index);
                }
            } else {
                RowToRGB(*image, y, row.data());
                quantizer->ColorIndexRow(row.data(), w, found.data());
                for (int x = 0; x < w; ++x) {
                    int index = found[size_t(x)];
                    // A negative or out-of-range answer from the quantizer falls back to the
                    // nearest table colour.
                    if (index < 0 || index >= paletteSize)
                        index = NearestIndex(table.data(), paletteSize, row[size_t(x)]);
                    out[x] = uint8_t(index);
                }
            }
        }
    }
    if (exact) {
        // With an exact palette the table is rebuilt from its entries; clear is its transparent
        // index, negative when it has none.
        const int clear = exact->TransparentIndex();
        std::fill(table.begin(), table.end(), TRGB{});
        for (int i = 0; i < exact->Count(); ++i)
            table[size_t(i)] = exact->Entries()[size_t(i)].color;
        paletteSize = exact->Count();
        if (alpha.Present()) {
            // No pixel is transparent after all: a spare entry, or no transparency.
            transparentEntry = clear >= 0                        ? clear
                               : paletteSize < int(table.size()) ? paletteSize
                                                                 : -1;
            if (clear < 0 && transparentEntry >= 0)
                table[size_t(transparentEntry)] = params.GifTransparentColor;
            if (transparentEntry < 0) params.GifTransparent = false;
        }
    } else if (alpha.Present()) {
        // Without an exact palette, every pixel that is not fully opaque takes the reserved entry
        // paletteSize, the table's last.
        for (int y = 0; y < h; ++y) {
            uint8_t* out = indices.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                if (alpha.At(x, y) != 255) out[x] = uint8_t(paletteSize);
        }
    }
    ReportPercent(progress, 30);
    if (progress.Aborted()) return;

    // Index of a colour named by the parameters: the quantizer's answer for a true-colour
    // image (255 when its exact palette lacks the colour), else the nearest table entry.
    auto indexOf = [&](TRGB c, bool& found) -> int {
        found = true;
        if (exact) {
            const int i = exact->IndexOf(c);
            found = i >= 0;
            return found ? i : 255;
        }
        if (image->PixelFormat() == ie24RGB && quantizer) {
            const int i = quantizer->ColorIndex(c);
            if (i < 0) {
                found = false;
                return 255;
            }
            return i;
        }
        return NearestIndex(table.data(), paletteSize, c);
    };
    bool found = true;
    const int backgroundIndex = indexOf(params.GifBackground, found);
    // With an exact palette and no transparent entry, 0 is written, but the flag is then off.
    // Without alpha, the transparent colour itself is looked up.
    int transparentIndex = exact ? std::max(transparentEntry, 0) : paletteSize;
    bool transparentFlag = params.GifTransparent;
    if (!alpha.Present()) {
        transparentIndex = indexOf(params.GifTransparentColor, found);
        // A transparent colour the image does not hold must not turn another colour clear.
        if (!found) transparentFlag = false;
    }

    std::string version = params.GifVersion.substr(0, 6);
    // The stored version is kept only if it has six characters starting with "GIF"; otherwise
    // GIF89a is written.
    if (version.size() < 6 || version.compare(0, 3, "GIF") != 0) version = "GIF89a";
    stream.WriteString(version);
    WriteU16(stream, w);
    WriteU16(stream, h);
    // Global table flag, colour resolution and table size, the last two as bits - 1: 8 bits give
    // 0xF7. The background index and a zero aspect ratio follow.
    stream.WriteByte(uint8_t(0x80 | ((bits - 1) << 4) | (bits - 1)));
    stream.WriteByte(uint8_t(backgroundIndex));
    stream.WriteByte(0);
    // The whole table is written, 3 * (1 << bits) bytes, matching the size field.
    for (const TRGB& c : table) {
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        stream.WriteBuffer(rgb, 3);
    }

    stream.WriteByte(kExtensionIntroducer);
    stream.WriteByte(kGraphicControlLabel);
    // A 4-byte body: disposal in bits 2 to 4 with the transparency flag in bit 0, so disposal 2
    // with transparency gives 0x09; then the delay, the transparent index and the terminator.
    stream.WriteByte(4);
    stream.WriteByte(uint8_t(((params.GifDisposal & 7) << 2) | (transparentFlag ? 1 : 0)));
    WriteU16(stream, params.GifDelayTime);
    stream.WriteByte(uint8_t(transparentIndex));
    stream.WriteByte(0);

    // The image descriptor carries no local table flag; its only packed bit is interlace, 0x40.
    stream.WriteByte(kImageIntroducer);
    WriteU16(stream, params.GifXPos);
    WriteU16(stream, params.GifYPos);
    WriteU16(stream, w);
    WriteU16(stream, h);
    stream.WriteByte(params.GifInterlaced ? 0x40 : 0);

    ReportPercent(progress, 70);
    if (progress.Aborted()) return;
    const TGifLzwEncoder encode = EffectiveGifLzwEncoder(params.GifLzwEncoder);
    // Encoding failure aborts with the header and tables already in the stream.
    if (!encode || !encode(stream, h, w, bits, indices.data(), params.GifInterlaced)) {
        progress.Abort("GIF image data could not be encoded");
        return;
    }
    // Comments follow the image data, then the trailer ends the file.
    WriteComments(stream, params.GifComments);
    stream.WriteByte(kTrailer);
    ReportPercent(progress, 100);
}

void GifWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    GifWriteStream(stream, bitmap, params, progress, mask);
}

void GifWriteFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress) {
    // A name beside the target that no file has yet.
    std::string temp;
    // Candidate names are fileName plus a dot, 16 hex digits from two random values and ".tmp"; a
    // new one is drawn while a file already has that name.
    std::random_device rd;
    do {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", rd(), rd());
        temp = fileName + suffix;
    } while (::access(temp.c_str(), F_OK) == 0);

    bool written = false;
    // The stream exists only inside the try block, so it is gone before the temporary file is
    // renamed or removed. An exception removes the file, aborts and is rethrown.
    try {
        TFileStream out(temp, TFileMode::Create);
        GifWriteStream(out, bitmap, params, progress);
        out.Flush();
        written = !progress.Aborted();
    } catch (...) {
        std::remove(temp.c_str());
        progress.Abort();
        throw;
    }
    if (!written) {
        std::remove(temp.c_str());
        progress.Abort("the GIF could not be written");
        return;
    }
    // errno is saved before remove runs, so the message names the rename's error.
    if (std::rename(temp.c_str(), fileName.c_str()) != 0) {
        const int err = errno;
        std::remove(temp.c_str());
        progress.Abort();
        throw EFCreateError(ErrnoMessage("Cannot create file", fileName, err));
    }
}

} // namespace vardelo
