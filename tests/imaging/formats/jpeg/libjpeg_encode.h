// Direct libjpeg encoding for fixtures no command-line tool makes: CMYK and YCCK files from
// chosen samples, and abbreviated streams with separate tables.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace vardelo::jpegtest {

struct TRawImage {
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE inSpace = JCS_UNKNOWN; // of `samples`
    J_COLOR_SPACE jpegSpace = JCS_UNKNOWN;
    std::vector<uint8_t> samples; // rows of width x components
};

// Encodes `image` at `quality`. With `tables`, the tables go there and the image stream is
// abbreviated (no tables of its own).
inline std::vector<uint8_t> EncodeRaw(const TRawImage& image, int quality,
                                      std::vector<uint8_t>* tables = nullptr) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    cinfo.image_width = JDIMENSION(image.width);
    cinfo.image_height = JDIMENSION(image.height);
    cinfo.input_components = image.components;
    cinfo.in_color_space = image.inSpace;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, image.jpegSpace);
    jpeg_set_quality(&cinfo, quality, TRUE);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (tables) {
        jpeg_mem_dest(&cinfo, &buffer, &size);
        jpeg_write_tables(&cinfo);
        tables->assign(buffer, buffer + size);
        std::free(buffer);
        buffer = nullptr;
        size = 0;
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    jpeg_start_compress(&cinfo, tables ? FALSE : TRUE);
    const size_t stride = size_t(image.width) * size_t(image.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    jpeg_destroy_compress(&cinfo);
    return out;
}

// A flat image of one sample tuple.
inline TRawImage FlatImage(int width, int height, std::vector<uint8_t> tuple, J_COLOR_SPACE in,
                           J_COLOR_SPACE jpeg) {
    TRawImage image{width, height, int(tuple.size()), in, jpeg, {}};
    for (int i = 0; i < width * height; ++i)
        image.samples.insert(image.samples.end(), tuple.begin(), tuple.end());
    return image;
}

} // namespace vardelo::jpegtest
