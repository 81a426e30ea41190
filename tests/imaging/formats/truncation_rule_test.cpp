// Files cut short, for every reader: the load either fails with its reason or keeps the image
// and warns of what is missing. A silent success with made-up pixels is the one outcome that
// may not happen. The files come from independent tools (ImageMagick, netpbm, libtiff's tiffcp,
// icoutils, OpenJPEG, libwebp's cwebp and webpmux, libjxl, libheif's heif-enc, libavif's avifenc);
// a reader whose tool is missing is passed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/file_format.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

enum class TDamage {
    Cut,         // the file ends inside its pixel data
    ShrinkStrip, // a TIFF's only strip is declared shorter: its code stream ends early
    FlipByte,    // one byte of the pixel data is changed (checksums must notice)
    FewColours,  // a BMP's palette is declared shorter than its pixels need
    FewTiles,    // a tiled TIFF lists fewer tiles than the image needs
};

struct TSource {
    const char* name;
    const char* make; // shell command run in the scratch folder; base.ppm is there
    const char* file;
    TIEFileFormat format;
    size_t tail = 0; // bytes after the pixel data (trailer, closing chunk, palette, directory)
    TDamage damage = TDamage::Cut;
    int frame = 0; // the frame to load
};

const TSource kSources[] = {
    {"BMP 24 bits", "convert base.ppm BMP3:f.bmp", "f.bmp", iffBMP},
    {"BMP 8 bits", "convert base.ppm -colors 200 -type Palette -compress none BMP3:f.bmp", "f.bmp",
     iffBMP},
    {"BMP short palette", "convert base.ppm -colors 200 -type Palette -compress none BMP3:f.bmp",
     "f.bmp", iffBMP, 0, TDamage::FewColours},
    {"BMP RLE8", "convert base.ppm -colors 16 -compress RLE BMP3:f.bmp", "f.bmp", iffBMP, 4},
    {"GIF", "convert base.ppm -colors 64 f.gif", "f.gif", iffGIF, 2},
    {"GIF interlaced", "convert base.ppm -colors 64 -interlace GIF f.gif", "f.gif", iffGIF, 2},
    {"GIF second frame", "convert base.ppm '(' base.ppm -flip ')' -colors 64 -loop 0 f.gif",
     "f.gif", iffGIF, 2, TDamage::Cut, 1},
    {"ICO 8 bits",
     "convert base.ppm -resize 32x32! -colors 200 s.png && icotool -c -b 8 -o f.ico s.png", "f.ico",
     iffICO},
    {"PCX 24 bits", "convert base.ppm f.pcx", "f.pcx", iffPCX},
    {"PCX 8 bits", "convert base.ppm -colors 200 -type Palette f.pcx", "f.pcx", iffPCX, 769},
    {"PBM P4", "ppmtopgm base.ppm | pamthreshold | pamtopnm > f.pbm", "f.pbm", iffPXM},
    {"PGM P5", "ppmtopgm base.ppm > f.pgm", "f.pgm", iffPXM},
    {"PPM P6", "cp base.ppm f.ppm", "f.ppm", iffPXM},
    {"PSD raw", "convert base.ppm -compress none f.psd", "f.psd", iffPSD},
    {"PSD RLE", "convert base.ppm -compress RLE f.psd", "f.psd", iffPSD},
    {"TGA raw", "convert base.ppm f.tga", "f.tga", iffTGA},
    {"TGA RLE", "convert base.ppm -compress RLE f.tga", "f.tga", iffTGA},
    {"TIFF cut", "pnmtotiff base.ppm > b.tif && tiffcp -c lzw b.tif f.tif", "f.tif", iffTIFF},
    {"TIFF tiled", "pnmtotiff base.ppm > b.tif && tiffcp -c lzw -t -w 16 -l 16 b.tif f.tif",
     "f.tif", iffTIFF, 0, TDamage::FewTiles},
    {"TIFF none", "pnmtotiff base.ppm > b.tif && tiffcp -c none -r 1000 b.tif f.tif", "f.tif",
     iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF LZW", "pnmtotiff base.ppm > b.tif && tiffcp -c lzw -r 1000 b.tif f.tif", "f.tif",
     iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF PackBits", "pnmtotiff base.ppm > b.tif && tiffcp -c packbits -r 1000 b.tif f.tif",
     "f.tif", iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF Deflate", "pnmtotiff base.ppm > b.tif && tiffcp -c zip -r 1000 b.tif f.tif", "f.tif",
     iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF G3 1D",
     "ppmtopgm base.ppm | pamthreshold | pamtotiff > b.tif && tiffcp -c g3:1d:fill -r 1000 b.tif "
     "f.tif",
     "f.tif", iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF G3",
     "ppmtopgm base.ppm | pamthreshold | pamtotiff > b.tif && tiffcp -c g3:2d -r 1000 b.tif f.tif",
     "f.tif", iffTIFF, 0, TDamage::ShrinkStrip},
    {"TIFF G4",
     "ppmtopgm base.ppm | pamthreshold | pamtotiff > b.tif && tiffcp -c g4 -r 1000 b.tif f.tif",
     "f.tif", iffTIFF, 0, TDamage::ShrinkStrip},
    {"PNG", "convert base.ppm f.png", "f.png", iffPNG, 12},
    {"PNG bad CRC", "convert base.ppm f.png", "f.png", iffPNG, 12, TDamage::FlipByte},
    {"J2K", "opj_compress -i base.ppm -o f.j2k", "f.j2k", iffJ2K, 2},
    {"JP2", "opj_compress -i base.ppm -o f.jp2", "f.jp2", iffJP2, 2},
    {"WebP lossy", "cwebp -quiet base.ppm -o f.webp", "f.webp", iffWEBP},
    {"WebP lossless", "cwebp -quiet -lossless base.ppm -o f.webp", "f.webp", iffWEBP},
    {"WebP lossy alpha",
     "convert base.ppm -alpha set -channel A -fx 'i/w' PAM:a.pam && cwebp -quiet a.pam -o f.webp",
     "f.webp", iffWEBP},
    {"WebP animated",
     "cwebp -quiet base.ppm -o 1.webp && cwebp -quiet -lossless base.ppm -o 2.webp && webpmux "
     "-frame 1.webp +100 -frame 2.webp +100 -o f.webp",
     "f.webp", iffWEBP, 0, TDamage::Cut, 1},
    {"JXL lossless", "cjxl base.ppm f.jxl -d 0", "f.jxl", iffJXL},
    {"JXL lossy container", "cjxl base.ppm f.jxl -d 1 --container=1", "f.jxl", iffJXL},
    {"HEIC", "convert base.ppm b.png && heif-enc -q 60 b.png -o f.heic", "f.heic", iffHEIF},
    {"HEIC alpha",
     "convert base.ppm -alpha set -channel A -fx 'i/w' b.png && heif-enc -q 60 b.png -o f.heic",
     "f.heic", iffHEIF},
    {"AVIF", "convert base.ppm b.png && avifenc -s 8 b.png f.avif", "f.avif", iffAVIF},
    {"AVIF lossless 10 bit", "convert base.ppm b.png && avifenc -s 8 -l -d 10 b.png f.avif",
     "f.avif", iffAVIF},
};

uint32_t Get(const Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + size_t(i));
    return v;
}

void Put(Bytes& b, size_t at, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// The directory entry of `tag` in a little-endian TIFF's first directory (0: none).
size_t TagEntry(const Bytes& f, unsigned tag) {
    const size_t ifd = Get(f, 4, 4);
    const unsigned entries = Get(f, ifd, 2);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (Get(f, e, 2) == tag) return e;
    }
    return 0;
}

// Where the byte count of a little-endian TIFF's only strip is kept, and its size (2 or 4).
std::pair<size_t, int> StripCountField(const Bytes& f) {
    const size_t e = TagEntry(f, 279);
    if (e == 0 || Get(f, e + 4, 4) != 1) return {0, 0};
    return {e + 8, Get(f, e + 2, 2) == 3 ? 2 : 4};
}

// The damaged copies of `good`: the pixel data cut at 30, 60 and 90 % and just before its end
// (a strip loses its last 12 bytes, since the last 4 of a zlib stream are only its checksum).
std::vector<Bytes> Damaged(const Bytes& good, const TSource& src) {
    std::vector<Bytes> out;
    const double kAt[] = {0.3, 0.6, 0.9};
    if (src.damage == TDamage::ShrinkStrip) {
        const auto [at, size] = StripCountField(good);
        if (size == 0) return out;
        const uint32_t count = Get(good, at, size);
        for (uint32_t n : {uint32_t(count * kAt[0]), uint32_t(count * kAt[1]),
                           uint32_t(count * kAt[2]), count - 12}) {
            Bytes f = good;
            Put(f, at, size, n);
            out.push_back(f);
        }
        return out;
    }
    // A TIFF written by libtiff keeps its directory after the pixel data.
    if (src.damage == TDamage::FewTiles) {
        const size_t e = TagEntry(good, 324); // TileOffsets
        if (e == 0) return out;
        const uint32_t count = Get(good, e + 4, 4);
        // At least two, so that the list stays where the entry points.
        for (uint32_t n : {2u, count / 2, count - 1}) {
            Bytes f = good;
            Put(f, e + 4, 4, n);
            out.push_back(f);
        }
        return out;
    }
    if (src.damage == TDamage::FewColours) {
        for (uint32_t used : {2u, 16u, 100u}) {
            Bytes f = good;
            Put(f, 46, 4, used); // biClrUsed; the pixels stay where bfOffBits says
            out.push_back(f);
        }
        return out;
    }
    const size_t end = src.format == iffTIFF ? Get(good, 4, 4) : good.size() - src.tail;
    if (src.damage == TDamage::FlipByte) {
        for (double a : kAt) {
            Bytes f = good;
            f[size_t(double(end) * a)] ^= 0x5A;
            out.push_back(f);
        }
        return out;
    }
    for (size_t n : {size_t(double(end) * kAt[0]), size_t(double(end) * kAt[1]),
                     size_t(double(end) * kAt[2]), end - 4})
        out.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(n));
    return out;
}

TEST(TruncationRule, EveryReaderFailsWithAReasonOrWarnsOfWhatIsMissing) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed";
    test::TTempDir dir;
    ASSERT_TRUE(test::Convert("-seed 7 -size 64x48 plasma:fractal -depth 8 '" +
                              dir.Path("base.ppm") + "'"));
    int tried = 0;
    for (const TSource& src : kSources) {
        SCOPED_TRACE(src.name);
        const std::string made =
            test::RunCapture("cd '" + dir.Path("") + "' && rm -f " + src.file + " && (" + src.make +
                             ") >/dev/null 2>&1 && echo ok");
        const Bytes good = test::ReadFileBytes(dir.Path(src.file));
        if (made.find("ok") == std::string::npos || good.size() < 64) continue; // no tool
        {
            // The whole file is read without a word: warnings are for what is missing.
            TIEBitmap bitmap;
            TImageIO io(&bitmap);
            io.Params().SetImageIndex(src.frame);
            io.LoadBuffer(good.data(), good.size(), src.format);
            EXPECT_FALSE(io.Aborting()) << io.AbortReason();
            EXPECT_TRUE(io.Warnings().empty()) << io.Warnings().front();
        }
        const std::vector<Bytes> damaged = Damaged(good, src);
        ASSERT_EQ(damaged.size(), src.damage == TDamage::FlipByte ||
                                          src.damage == TDamage::FewColours ||
                                          src.damage == TDamage::FewTiles
                                      ? 3u
                                      : 4u);
        ++tried;
        for (size_t k = 0; k < damaged.size(); ++k) {
            SCOPED_TRACE("damage " + std::to_string(k));
            TIEBitmap bitmap;
            TImageIO io(&bitmap);
            io.Params().SetImageIndex(src.frame);
            std::string thrown;
            try {
                io.LoadBuffer(damaged[k].data(), damaged[k].size(), src.format);
            } catch (const std::exception& e) {
                thrown = e.what();
                EXPECT_FALSE(thrown.empty()) << "a throw without a reason";
            }
            if (!thrown.empty()) continue;
            if (io.Aborting()) {
                EXPECT_FALSE(io.AbortReason().empty()) << "a failure without a reason";
                continue;
            }
            EXPECT_FALSE(bitmap.IsEmpty()) << "a success without an image";
            EXPECT_FALSE(io.Warnings().empty()) << "a silent success with made-up pixels";
            for (const std::string& w : io.Warnings()) EXPECT_FALSE(w.empty());
        }
    }
    EXPECT_GT(tried, 0);
}

} // namespace
} // namespace vardelo
