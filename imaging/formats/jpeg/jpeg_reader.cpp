// JPEG decoding into the bitmap, and the metadata kept from the file's markers.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/params.h"
#include "imaging/core/pixel_format.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/core/trunc.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/jpeg/jpeg_glue.h"
#include "imaging/formats/jpeg/jpeg_xmp.h"
#include "imaging/proc/nearest_map.h"
#include "imaging/proc/resample.h"
#include "imaging/proc/row_convert.h"

namespace vardelo {

namespace {

// How the decoded rows reach the bitmap.
enum class TJpegPath { None, Gray, Colour, Cmyk, Raw };

constexpr std::string_view kIccPrefix{"ICC_PROFILE\0", 12};
constexpr size_t kIccChunkHeader = 14; // prefix, sequence number, chunk count

// A progressive file may hold any number of scans, each of which revisits the whole image.
// Real encoders use about ten; thousands are a way to make the decoder spin.
constexpr int kMaxScans = 1000;

// libjpeg's own allocations (coefficient buffers of progressive files) are bounded by what the
// largest allowed image needs: four full-resolution components of two-byte coefficients.
// Sequential Huffman data spends at least two bits on every 8 x 8 block of the first component
// (its DC difference and end-of-block codes), so a byte codes at most 256 pixels. Progressive
// (end-of-band runs) and arithmetic coding have no such floor; the pixel limit bounds them.
constexpr double kHuffmanPixelsPerByte = 256;
constexpr int64_t kHuffmanSlack = 64 * 64;

constexpr long kMaxLibjpegMemory = long(kMaxImagePixels) * 8 + (64L << 20);

// Reads a stream through a block buffer, byte by byte; -1 at the end.
class TBlockReader {
public:
    explicit TBlockReader(TStream& stream) : stream_(stream), buffer_(8192) {}

    int Next() {
        if (pos_ == len_ && !Refill()) return -1;
        return buffer_[pos_++];
    }
    // Copies `count` bytes into `out`; false when the stream ends first.
    bool Take(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pos_ == len_ && !Refill()) return false;
            const size_t n = std::min(count, len_ - pos_);
            std::memcpy(out, buffer_.data() + pos_, n);
            pos_ += n;
            out += n;
            count -= n;
        }
        return true;
    }
    bool Skip(size_t count) {
        while (count > 0) {
            if (pos_ == len_ && !Refill()) return false;
            const size_t n = std::min(count, len_ - pos_);
            pos_ += n;
            count -= n;
        }
        return true;
    }

private:
    bool Refill() {
        pos_ = 0;
        try {
            len_ = stream_.Read(buffer_.data(), buffer_.size());
        } catch (...) {
            len_ = 0; // the decoder proper will meet the same failure and report it
        }
        return len_ > 0;
    }
    TStream& stream_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, len_ = 0;
};

bool StartsWith(const uint8_t* data, size_t length, std::string_view prefix) {
    return length >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

// The aborting flag of a progress record, or a local one when the record has none.
struct TAbortFlag {
    explicit TAbortFlag(TProgressRecord& progress)
        : record(progress), ptr(progress.Aborting ? progress.Aborting : &local) {}
    TProgressRecord& record;
    bool local = false;
    bool* ptr;
    bool IsSet() const { return *ptr; }
    // Sets the flag; the record keeps `why` unless it already holds a reason.
    void Set(std::string_view why) {
        *ptr = true;
        if (ptr != &local) record.Abort(why);
    }
};

void ProgressMonitor(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) JpegFail(cinfo, "Too many scans in JPEG file");
}

TJpegPath PathFor(J_COLOR_SPACE space, TIOParamsVals& params) {
    switch (space) {
    case JCS_GRAYSCALE:
        params.JpegColorSpace = 1;
        params.SamplesPerPixel = 1;
        return TJpegPath::Gray;
    case JCS_RGB:
        params.JpegColorSpace = 0;
        params.SamplesPerPixel = 3;
        return TJpegPath::Colour;
    case JCS_YCbCr:
        params.JpegColorSpace = 2;
        params.SamplesPerPixel = 3;
        return TJpegPath::Colour;
    case JCS_CMYK:
        params.JpegColorSpace = 3;
        params.SamplesPerPixel = 4;
        return TJpegPath::Cmyk;
    case JCS_YCCK:
        params.JpegColorSpace = 4;
        params.SamplesPerPixel = 4;
        return TJpegPath::Cmyk;
    default:
        return TJpegPath::None;
    }
}

// The scale denominator for JpegScale; 0 picks the smallest image still covering the record's
// Width x Height. Unknown codes keep libjpeg's default.
int ScaleDenominator(int code, int fullWidth, int fullHeight, int wantWidth, int wantHeight) {
    switch (code) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    case 0:
        if (wantWidth <= 0 || wantHeight <= 0) return 1;
        for (int d : {8, 4, 2})
            if (fullWidth / d >= wantWidth && fullHeight / d >= wantHeight) return d;
        return 1;
    default:
        return 0;
    }
}

void SwapRedBlue(uint8_t* row, int width) {
    for (int x = 0; x < width; ++x, row += 3) std::swap(row[0], row[2]);
}

void CopyMarkers(const jpeg_decompress_struct& cinfo, TIEMarkerList& markers) {
    markers.ClearMarkers();
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        // The JFIF header is the writer's own business; a second APP0 (JFIF extension) is data.
        if (m->marker == JPEG_APP0 && firstApp0) {
            firstApp0 = false;
            continue;
        }
        markers.AddMarker(m->marker, m->data, int(m->data_length));
    }
}

void ReadMetadata(TIOParamsVals& params, bool decoded, TIEBitmap& bitmap) {
    const TIEMarkerList& markers = params.JpegMarkers;
    const int iptc = markers.IndexOfMarker(kJpegAPP13);
    if (iptc >= 0)
        ParseIptcBlock(markers.MarkerData(iptc), size_t(markers.MarkerLength(iptc)),
                       params.IptcInfo);

    // The EXIF block is looked for among all APP1 markers: an XMP block may come first.
    const int exif = markers.IndexOfMarker(kJpegAPP1, std::string_view("Exif", 4));
    if (exif >= 0 &&
        ReadExifBlock(markers.MarkerData(exif), size_t(markers.MarkerLength(exif)), params)) {
        // A JFIF density of 1:1 is an aspect ratio; the EXIF resolution then says more.
        if (params.DpiX() == 1 && params.DpiY() == 1) {
            const double f = params.ExifResolutionUnit == 3 ? 2.54 : 1.0;
            params.SetDpiX(IETruncToInt(params.ExifXResolution * f));
            params.SetDpiY(IETruncToInt(params.ExifYResolution * f));
        }
        if (params.JpegAdjustOrientation && decoded)
            ApplyExifOrientation(bitmap, params.ExifOrientation());
    }

    for (int i = 0; i < markers.MarkerCount(); ++i) {
        if (markers.MarkerCode(i) != kJpegAPP1) continue;
        std::string packet;
        if (ExtractXmpPacket(markers.MarkerData(i), size_t(markers.MarkerLength(i)), packet)) {
            params.XmpPacket = std::move(packet);
            break;
        }
    }
}

// What one decode holds; libjpeg's object is destroyed with it on every path.
struct TDecodeSession {
    explicit TDecodeSession(bool* abortFlag) : aborting(abortFlag) {
        d.cinfo.err = InitJpegErrorMgr(err, aborting);
        monitor.progress_monitor = ProgressMonitor;
    }
    TJpegErrorMgr err;
    TJpegDecompress d;
    TJpegStreamSource src;
    jpeg_progress_mgr monitor{};
    bool* aborting;
};

// Creates the decompressor, reads the tables stream if there is one, and the image's header
// with all APPn and COM markers kept. False (and the aborting flag) on a libjpeg error.
bool ReadHeader(TDecodeSession& s, TStream& stream, TStream* tables) {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    try {
        s.d.created = true;
        JpegCall(s.err, [&] {
            jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
            cinfo.mem->max_memory_to_use = kMaxLibjpegMemory;
            cinfo.progress = &s.monitor;
            if (tables && tables != &stream) {
                JpegStreamSource(&cinfo, s.src, *tables, s.aborting);
                jpeg_read_header(&cinfo, FALSE);
            }
            JpegStreamSource(&cinfo, s.src, stream, s.aborting);
            jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
            for (int i = 0; i < 16; ++i) jpeg_save_markers(&cinfo, JPEG_APP0 + i, 0xFFFF);
            jpeg_read_header(&cinfo, TRUE);
        });
        return true;
    } catch (const EIEJpegException&) {
        *s.aborting = true;
        return false;
    }
}

// Fills the record from the header (colour space, resolution, sizes) and sets the scale and
// DCT method of the decode. Returns how the rows will reach the bitmap.
TJpegPath DescribeImage(jpeg_decompress_struct& cinfo, TIOParamsVals& params, bool rawRows,
                        bool dataIsRgb) {
    params.BitsPerSample = 8;
    if (dataIsRgb && cinfo.num_components == 3) cinfo.jpeg_color_space = JCS_RGB;
    TJpegPath path = PathFor(cinfo.jpeg_color_space, params);
    if (rawRows && path == TJpegPath::Colour) path = TJpegPath::Raw;
    cinfo.dct_method = JpegDctMethodOf(params.JpegDctMethod);

    switch (cinfo.density_unit) {
    case 0: // an aspect ratio; the loader or the EXIF block may say more
    case 1:
        params.SetDpiX(cinfo.X_density);
        params.SetDpiY(cinfo.Y_density);
        break;
    case 2:
        params.SetDpiX(int(cinfo.X_density * 2.54));
        params.SetDpiY(int(cinfo.Y_density * 2.54));
        break;
    default:
        break;
    }

    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.JpegProgressive = cinfo.progressive_mode != 0;
    params.JpegFullWidth = int(cinfo.image_width);
    params.JpegFullHeight = int(cinfo.image_height);
    const int denom = ScaleDenominator(params.JpegScale, params.JpegFullWidth,
                                       params.JpegFullHeight, params.Width, params.Height);
    if (denom > 0) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = unsigned(denom);
    }
    params.JpegScaleUsed = int(cinfo.scale_denom / std::max(cinfo.scale_num, 1u));
    return path;
}

J_COLOR_SPACE OutputSpaceOf(TJpegPath path, TIEPixelFormat format, J_COLOR_SPACE fileSpace) {
    switch (path) {
    case TJpegPath::Gray:
        return format == ie8g ? JCS_GRAYSCALE : JCS_EXT_BGR;
    case TJpegPath::Cmyk:
        return JCS_CMYK; // libjpeg turns YCCK into CMYK
    case TJpegPath::Raw:
        return fileSpace;
    default:
        return JCS_EXT_BGR;
    }
}

// The bitmap's pixel format for `path`; starts decompression towards it and puts the output
// size in the record. ieUndefined (aborting flag set) when libjpeg refuses to start.
TIEPixelFormat StartDecode(TDecodeSession& s, TJpegPath path, TIOParamsVals& params) {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    TIEPixelFormat format = ie24RGB;
    if (params.NativePixelFormat && path == TJpegPath::Gray) format = ie8g;
    if (params.NativePixelFormat && path == TJpegPath::Cmyk) format = ieCMYK;
    cinfo.out_color_space = OutputSpaceOf(path, format, cinfo.jpeg_color_space);
    try {
        JpegCall(s.err, [&] { jpeg_start_decompress(&cinfo); });
    } catch (const EIEJpegException&) {
        *s.aborting = true;
        return ieUndefined;
    }
    params.Width = int(cinfo.output_width);
    params.Height = int(cinfo.output_height);
    return format;
}

// Starts decompression, reallocates the bitmap and delivers rows until the limit, the end of
// the image, an error or the aborting flag. `decoded` tells whether the bitmap was reallocated.
// Returns true when every output row arrived without trouble.
bool DecodeRows(TDecodeSession& s, TJpegPath path, TIEBitmap& bitmap, int maxRows, bool invertCmyk,
                TProgressRecord& progress, TIOParamsVals& params, bool& decoded) {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    const TIEPixelFormat format = StartDecode(s, path, params);
    if (format == ieUndefined) return false;
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    // Rows go straight into the bitmap except CMYK that becomes blue-green-red.
    const bool viaBuffer = path == TJpegPath::Cmyk && format == ie24RGB;
    std::unique_ptr<uint8_t[]> rowBuffer;
    if (viaBuffer) rowBuffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * 4);
    const bool swapRgb = path == TJpegPath::Raw && cinfo.jpeg_color_space == JCS_RGB;
    bitmap.Reallocate(width, height, format);
    decoded = true;

    const int limit = maxRows < 0 ? bitmap.Height() : maxRows;
    progress.PercentPerRow = height > 0 ? 100.0 / height : 0;
    progress.RowsDone = 0;
    int delivered = 0;
    while (cinfo.output_scanline < cinfo.output_height && delivered < limit) {
        uint8_t* row = bitmap.RowPointer(delivered);
        JSAMPROW target = viaBuffer ? rowBuffer.get() : row;
        JDIMENSION got = 0;
        try {
            JpegCall(s.err, [&] { got = jpeg_read_scanlines(&cinfo, &target, 1); });
        } catch (const EIEJpegException&) {
            *s.aborting = true;
            break;
        }
        if (got == 0) break; // a suspending source would do this; ours never does
        if (viaBuffer) {
            uint8_t* cmyk = rowBuffer.get();
            if (invertCmyk)
                for (size_t i = 0; i < size_t(width) * 4; ++i) cmyk[i] = uint8_t(~cmyk[i]);
            // The samples as Adobe files store them (complemented) are the ieCMYK layout.
            IEConvertColorFunction(cmyk, rlCMYK, row, &params, width, rlBGR);
        } else if (swapRgb) {
            SwapRedBlue(row, width);
        }
        delivered += int(got);
        progress.RowsDone += int(got);
        progress.Report();
        if (*s.aborting) break;
    }
    if (delivered < limit) *s.aborting = true;
    return !*s.aborting && cinfo.output_scanline == cinfo.output_height;
}

// The size a sampled decode of this image gives, when the record asks for one this decode can
// serve: the file's own scale, no partial read, no turn after the decode (the map applies to
// the image as stored), and a size that drops some rows or columns but adds none.
bool SampledSize(const jpeg_decompress_struct& cinfo, const TIOParamsVals& params, TJpegPath path,
                 int maxRows, int& width, int& height) {
    if (params.JpegSampleWidth == 0 && params.JpegSampleHeight == 0) return false;
    if (path == TJpegPath::None || path == TJpegPath::Raw || maxRows >= 0 ||
        params.JpegScaleUsed != 1 || params.JpegAdjustOrientation)
        return false;
    const int64_t fullWidth = cinfo.image_width, fullHeight = cinfo.image_height;
    int64_t w = 0, h = 0;
    if (!IEResolveResampleSize(int(fullWidth), int(fullHeight), params.JpegSampleWidth,
                               params.JpegSampleHeight, w, h))
        return false;
    if (w > fullWidth || h > fullHeight || (w == fullWidth && h == fullHeight)) return false;
    width = int(w);
    height = int(h);
    return true;
}

// Whether libjpeg's row skipping leaves the rows after it as a full decode gives them. It does
// where a row group is one row (no vertical subsampling), and where the upsampler works with
// context rows (a component with half the vertical sampling upsampled by the triangle filter):
// that path rebuilds its context before the next row. The remaining layouts (a component with a
// third or a quarter of the vertical sampling, or with both directions halved unevenly) resume
// inside a row group wrongly in some libjpeg versions; their rows are read and dropped instead.
bool SkipGivesTheSameRows(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.do_fancy_upsampling || cinfo.scale_num != cinfo.scale_denom) return false;
    const int maxH = cinfo.max_h_samp_factor, maxV = cinfo.max_v_samp_factor;
    if (maxV == 1) return true;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& k = cinfo.comp_info[c];
        if (maxV == 2 * k.v_samp_factor && (maxH == k.h_samp_factor || maxH == 2 * k.h_samp_factor))
            return true;
    }
    return false;
}

// Copies the pixels of `source` at the byte offsets `column` next to each other into `out`;
// a pixel size known at compile time keeps each copy a plain move.
template <size_t N>
void GatherPixels(const uint8_t* source, const int32_t* column, int count, uint8_t* out) {
    for (int j = 0; j < count; ++j, out += N) std::memcpy(out, source + column[j], N);
}

// Decodes only what a nearest-neighbour stretch to `targetWidth` x `targetHeight` keeps: the
// rows it takes are decoded into one row buffer (libjpeg steps over the others, without their
// inverse DCT and colour conversion where its skipping is exact; elsewhere they are read and
// dropped), and the columns it takes go into the bitmap, which gets the target size. Every row up
// to the last is still entropy-decoded, so damaged data fails as it does in a full decode. The
// record is filled as a full decode fills it.
bool DecodeSampledRows(TDecodeSession& s, TJpegPath path, TIEBitmap& bitmap, int targetWidth,
                       int targetHeight, bool invertCmyk, TProgressRecord& progress,
                       TIOParamsVals& params, bool& decoded) {
    jpeg_decompress_struct& cinfo = s.d.cinfo;
    const TIEPixelFormat format = StartDecode(s, path, params);
    if (format == ieUndefined) return false;
    const int width = int(cinfo.output_width), height = int(cinfo.output_height);
    const int components = cinfo.output_components;
    // CMYK becomes blue-green-red after the columns are picked, in a buffer of picked pixels.
    const bool viaBuffer = path == TJpegPath::Cmyk && format == ie24RGB;
    auto rowBuffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(width) * size_t(components));
    std::unique_ptr<uint8_t[]> picked;
    if (viaBuffer) picked = std::make_unique_for_overwrite<uint8_t[]>(size_t(targetWidth) * 4);
    std::vector<int32_t> column(static_cast<size_t>(targetWidth));
    const double stepX = IENearestStep(width, targetWidth);
    for (int j = 0; j < targetWidth; ++j)
        column[size_t(j)] = IENearestSource(stepX, j, width) * components;
    bitmap.Reallocate(targetWidth, targetHeight, format);
    decoded = true;
    params.JpegSampled = true;

    // Moves the decoder to source row `y` (stepping over what lies before it) and reads that row.
    const bool skip = SkipGivesTheSameRows(cinfo);
    auto readRow = [&](int y) {
        bool ok = true;
        try {
            JpegCall(s.err, [&] {
                JSAMPROW target = rowBuffer.get();
                if (skip && int(cinfo.output_scanline) < y)
                    jpeg_skip_scanlines(&cinfo, JDIMENSION(y) - cinfo.output_scanline);
                while (ok && int(cinfo.output_scanline) < y)
                    ok = jpeg_read_scanlines(&cinfo, &target, 1) == 1;
                ok = ok && int(cinfo.output_scanline) == y &&
                     jpeg_read_scanlines(&cinfo, &target, 1) == 1;
            });
        } catch (const EIEJpegException&) {
            *s.aborting = true;
            return false;
        }
        return ok;
    };

    const double stepY = IENearestStep(height, targetHeight);
    progress.PercentPerRow = 100.0 / targetHeight;
    progress.RowsDone = 0;
    int delivered = 0;
    int previousY = -1;
    for (int i = 0; i < targetHeight; ++i) {
        // A row taken twice is still in the buffer.
        const int y = IENearestSource(stepY, i, height);
        if (y != previousY && !readRow(y)) break;
        previousY = y;
        uint8_t* row = bitmap.RowPointer(i);
        const uint8_t* source = rowBuffer.get();
        uint8_t* out = viaBuffer ? picked.get() : row;
        switch (components) {
        case 1:
            GatherPixels<1>(source, column.data(), targetWidth, out);
            break;
        case 3:
            GatherPixels<3>(source, column.data(), targetWidth, out);
            break;
        default:
            GatherPixels<4>(source, column.data(), targetWidth, out);
            break;
        }
        if (viaBuffer) {
            uint8_t* cmyk = picked.get();
            if (invertCmyk)
                for (size_t k = 0; k < size_t(targetWidth) * 4; ++k) cmyk[k] = uint8_t(~cmyk[k]);
            IEConvertColorFunction(cmyk, rlCMYK, row, &params, targetWidth, rlBGR);
        }
        ++delivered;
        ++progress.RowsDone;
        progress.Report();
        if (*s.aborting) break;
    }
    // The rows after the last one taken are read too, so that the data is checked to its end
    // as a full decode checks it.
    if (delivered == targetHeight && previousY < height - 1 && !*s.aborting)
        if (!readRow(height - 1)) delivered = -1;
    if (delivered < targetHeight) *s.aborting = true;
    return !*s.aborting && cinfo.output_scanline == cinfo.output_height;
}

} // namespace

int64_t FindJpegStart(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t buf[kJpegStartSearch + 2];
    size_t got = 0;
    try {
        got = stream.Read(buf, sizeof(buf));
    } catch (...) {
        got = 0;
    }
    stream.SetPosition(start);
    for (size_t i = 0; i + 2 < got && i < size_t(kJpegStartSearch); ++i)
        if (buf[i] == 0xFF && buf[i + 1] == 0xD8 && buf[i + 2] == 0xFF) return start + int64_t(i);
    return -1;
}

void ReadJpegIccProfile(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.Position();
    TBlockReader in(stream);
    std::map<int, std::vector<uint8_t>> chunks;
    std::vector<uint8_t> segment;
    bool scanning = true;
    int b = in.Next();
    while (scanning && b >= 0) {
        if (b != 0xFF) {
            b = in.Next();
            continue;
        }
        int code = in.Next();
        while (code == 0xFF) code = in.Next(); // fill bytes before a marker
        if (code < 0) break;
        if (code <= 0xBF || (code >= 0xD0 && code <= 0xD8)) {
            b = in.Next();
            continue;
        }
        const bool skipped = code == 0xC4 || code == 0xC8 || code == 0xCC ||
                             (code >= 0xDA && code <= 0xE1) || (code >= 0xE3 && code <= 0xFE);
        if (!skipped && code != 0xE2) break; // a frame header or the end of the image
        uint8_t lenBytes[2];
        if (!in.Take(lenBytes, 2)) break;
        const size_t length = (size_t(lenBytes[0]) << 8) | lenBytes[1];
        if (length < 2) break;
        const size_t payload = length - 2;
        if (skipped) {
            if (!in.Skip(payload)) break;
        } else {
            segment.resize(payload);
            if (!in.Take(segment.data(), payload)) break;
            if (payload >= kIccChunkHeader && StartsWith(segment.data(), payload, kIccPrefix)) {
                const int sequence = segment[12];
                const int count = segment[13];
                if (sequence >= 1 && !chunks.contains(sequence))
                    chunks.emplace(sequence, std::vector<uint8_t>(segment.begin() + kIccChunkHeader,
                                                                  segment.end()));
                if (int(chunks.size()) == count) scanning = false;
            }
        }
        b = in.Next();
    }
    stream.SetPosition(start);
    if (chunks.empty()) return;
    // The chunks must number 1..n without a gap; a profile with a hole is no profile.
    if (chunks.rbegin()->first != int(chunks.size())) return;
    std::vector<uint8_t> profile;
    for (auto& [sequence, data] : chunks) profile.insert(profile.end(), data.begin(), data.end());
    params.GetInputICC().LoadFromBuffer(profile.data(), profile.size());
}

void ReadJpegStream(TStream& stream, TStream* tables, TIEBitmap& bitmap, int maxRows, bool readIcc,
                    bool applyIcc, bool invertCmyk, bool readMetadata, bool rawRows,
                    bool headerOnly, TProgressRecord& progress, TIOParamsVals& params,
                    bool dataIsRgb, bool heedSampling) {
    params.JpegWarningCount = 0;
    params.JpegSampled = false;
    params.JpegWarningCode = 0;
    TAbortFlag aborting(progress);

    if (params.ReadThumbnail()) {
        const int64_t entry = stream.Position();
        const int width = params.Width, height = params.Height;
        params.ExifThumbnail.reset();
        params.SetReadThumbnail(false);
        ReadJpegStream(stream, tables, bitmap, maxRows, false, applyIcc, invertCmyk, true, rawRows,
                       true, progress, params, dataIsRgb);
        stream.SetPosition(entry);
        params.SetReadThumbnail(true);
        if (params.ExifThumbnail && !params.ExifThumbnail->IsEmpty()) {
            bitmap.AssignFrom(*params.ExifThumbnail);
            return;
        }
        params.Width = width;
        params.Height = height;
    }

    const int64_t start = FindJpegStart(stream);
    if (start < 0) {
        aborting.Set("no JPEG data: the start-of-image marker is missing");
        return;
    }
    stream.SetPosition(start);
    if (readIcc) ReadJpegIccProfile(stream, params);
    // Colour management is switched off library-wide, so the profile is kept, never applied.
    (void)applyIcc;

    TDecodeSession session(aborting.ptr);
    jpeg_decompress_struct& cinfo = session.d.cinfo;
    bool decoded = false;  // the bitmap was reallocated and rows went into it
    bool complete = false; // every output row was delivered without an error
    if (ReadHeader(session, stream, tables)) {
        const TJpegPath path = DescribeImage(cinfo, params, rawRows, dataIsRgb);
        if (headerOnly) {
            params.Width = params.JpegFullWidth;
            params.Height = params.JpegFullHeight;
        } else if (path == TJpegPath::None ||
                   !IECheckImageSize(cinfo.image_width, cinfo.image_height, "JPEG", progress) ||
                   (!cinfo.progressive_mode && !cinfo.arith_code &&
                    !IECheckDataHolds(cinfo.image_width, cinfo.image_height, stream.Size() - start,
                                      kHuffmanPixelsPerByte, "JPEG", progress, kHuffmanSlack))) {
            // Components this engine has no pixel layout for, an image beyond the size limit, or
            // more blocks than the data can code: nothing is decoded. The size checks gave
            // their reasons already.
            aborting.Set("JPEG with " + std::to_string(cinfo.num_components) +
                         " colour components is not supported");
        } else if (int w = 0, h = 0;
                   heedSampling && SampledSize(cinfo, params, path, maxRows, w, h)) {
            complete = DecodeSampledRows(session, path, bitmap, w, h, invertCmyk, progress, params,
                                         decoded);
        } else {
            complete =
                DecodeRows(session, path, bitmap, maxRows, invertCmyk, progress, params, decoded);
        }
    }

    CopyMarkers(cinfo, params.JpegMarkers);
    if (complete) {
        try {
            JpegCall(session.err, [&] { jpeg_finish_decompress(&cinfo); });
        } catch (const EIEJpegException&) {
            // The pixels are all there; trouble after the last row does not spoil them. The
            // error exit raised the flag on its way, so lower it again.
            *aborting.ptr = false;
        }
    }
    // libjpeg's own words where it said something, else what the row count tells.
    if (aborting.IsSet())
        aborting.Set(session.err.message[0] ? std::string_view(session.err.message)
                     : decoded              ? std::string_view("JPEG data ends before the last row")
                                            : std::string_view("damaged JPEG data"));
    if (JpegWarnings(session.err) > 0) {
        params.JpegWarningCount = int(JpegWarnings(session.err));
        params.JpegWarningCode = JpegLastWarningCode(session.err);
        // The image is there, but parts of it are made up: the user must hear of it.
        if (!aborting.IsSet() && !headerOnly)
            ForEachJpegWarning(session.err, [&](const char* text) { progress.Warn(text); });
    }
    if (readMetadata) ReadMetadata(params, decoded, bitmap);
}

void ReadJpeg(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              bool preview, TIEMask* maskOut) {
    (void)maskOut; // JPEG carries no transparency
    ReadJpegStream(stream, nullptr, bitmap, -1, true, true, false, true, false, preview, progress,
                   params, false, true);
}

} // namespace vardelo
