// Headerless pixel data: the caller knows the size and layout, the stream has only the samples.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"

namespace vardelo {

namespace {

// Row alignment in bits. A multiple of 8 that is at least 8 is kept; anything else gives byte
// alignment, so 32 stays 32 while 0 or 12 become 8.
int RowAlignBits(int align) {
    return align >= 8 && align % 8 == 0 ? align : 8;
}

// Reads `count` bytes or reports that the data ended.
bool ReadRow(TStream& stream, uint8_t* into, size_t count) {
    // A short read, including one at the end of the stream, makes this false; the row readers pass
    // that up as incomplete data.
    return stream.Read(into, count) == count;
}

bool ReadInterleaved(TStream& stream, TIEBitmap& bitmap, int alignBits, TProgressRecord& progress) {
    const int64_t rawLength = IERowLength(bitmap.Width(), bitmap.BitsPerPixel(), alignBits);
    // Only as many bytes as the bitmap row holds are read. Any surplus in the padded stream row is
    // skipped below, so the next read starts at the next stored row.
    const int64_t copy = std::min<int64_t>(rawLength, bitmap.RowLength());
    // An abort ends the loop but still returns true, so stopping is not reported as truncated
    // data.
    for (int row = 0; row < bitmap.Height() && !progress.Aborted(); ++row) {
        if (!ReadRow(stream, bitmap.RowPointer(row), size_t(copy))) return false;
        if (rawLength > copy) stream.Seek(rawLength - copy, TSeekOrigin::Current);
        progress.Row();
    }
    return true;
}

// One plane per channel, each all rows from the top, one sample (8 or 16 bits) per pixel.
bool ReadPlanar(TStream& stream, TIEBitmap& bitmap, int alignBits, TProgressRecord& progress) {
    const int channels = bitmap.ChannelCount();
    // Only ieRGB48 has 2-byte samples; every other planar format is read as 8-bit.
    const int sampleBytes = bitmap.PixelFormat() == ieRGB48 ? 2 : 1;
    const int pixelBytes = channels * sampleBytes;
    const int width = bitmap.Width();
    const int64_t planeRow = IERowLength(width, sampleBytes * 8, alignBits);
    // One scratch plane row, padded to the alignment, is reused for every row of every plane.
    std::vector<uint8_t> line(static_cast<size_t>(planeRow));
    for (int c = 0; c < channels; ++c) {
        for (int row = 0; row < bitmap.Height(); ++row) {
            // An abort returns true here as well, so LoadRawPixels does not treat it as a short
            // stream.
            if (progress.Aborted()) return true;
            if (!ReadRow(stream, line.data(), line.size())) return false;
            // Each sample lands at its channel's offset inside the interleaved pixel: for ieRGB48,
            // channel 2 of each 6-byte pixel starts at byte 4.
            uint8_t* out = bitmap.RowPointer(row) + c * sampleBytes;
            const uint8_t* in = line.data();
            for (int x = 0; x < width; ++x, out += pixelBytes, in += sampleBytes)
                std::memcpy(out, in, size_t(sampleBytes));
            progress.Row();
        }
    }
    return true;
}

// Swaps the first and third sample of every 3-sample pixel byte by byte, so a 16-bit sample moves
// whole; the middle sample stays in place.
void ExchangeFirstAndThird(TIEBitmap& bitmap) {
    const int sampleBytes = bitmap.PixelFormat() == ieRGB48 ? 2 : 1;
    const int pixelBytes = 3 * sampleBytes;
    for (int row = 0; row < bitmap.Height(); ++row) {
        uint8_t* p = bitmap.RowPointer(row);
        for (int x = 0; x < bitmap.Width(); ++x, p += pixelBytes)
            for (int b = 0; b < sampleBytes; ++b) std::swap(p[b], p[2 * sampleBytes + b]);
    }
}

} // namespace

void TImageIO::LoadRawPixels(TStream& stream) {
    SetAborting(false);
    TProgressRecord progress = MakeProgress();
    TIEBitmap* bitmap = IEBitmap();
    if (!bitmap) {
        FinishWork();
        return;
    }
    params_.ResetInfo();
    bitmap->DropAlpha(false);
    const TIEPixelFormat format = bitmap->PixelFormat();
    const int height = bitmap->Height();
    // Planar order applies only to these three formats. Any other format is read interleaved even
    // when RawPixelsPlanar is set.
    const bool planar =
        params_.RawPixelsPlanar && (format == ie24RGB || format == ieCMYK || format == ieRGB48);
    // Planar data passes over every row once per channel, so a 3-channel image of 100 rows
    // advances 100/300 percent per row.
    progress.PercentPerRow =
        height > 0 ? 100.0 / (planar ? height * bitmap->ChannelCount() : height) : 0;
    if (params_.RawPixelsOffset > 0) stream.Seek(params_.RawPixelsOffset, TSeekOrigin::Current);

    // Undefined, CIELab and empty images read nothing, but the file name and type are still reset
    // and the view notified below.
    if (format != ieUndefined && format != ieCIELab && !bitmap->IsEmpty()) {
        const int alignBits = RowAlignBits(params_.RawPixelsRowAlign);
        const bool complete = planar ? ReadPlanar(stream, *bitmap, alignBits, progress)
                                     : ReadInterleaved(stream, *bitmap, alignBits, progress);
        if (!complete) aborting_ = true; // the data ended before the image did
        // ie24RGB keeps blue first, ieRGB48 red first: exchange where the data is the other way.
        const bool bgrData = params_.RawPixelsBgr;
        if ((format == ie24RGB && !bgrData) || (format == ieRGB48 && bgrData))
            ExchangeFirstAndThird(*bitmap);
    }
    params_.FileName.clear();
    params_.FileType = iffRawPixels;
    NotifyView();
    FinishWork();
}

// LoadRawPixels clears FileName, so the name is stored only after it returns. An empty name loads
// nothing and changes nothing.
void TImageIO::LoadRawPixelsFile(const std::string& fileName) {
    if (fileName.empty()) return;
    TFileStream file(fileName, TFileMode::Read);
    LoadRawPixels(file);
    params_.FileName = fileName;
}

} // namespace vardelo
