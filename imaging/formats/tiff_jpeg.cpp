/*
 * Gives the two TIFF JPEG strip readers declared in tiff_jpeg.h bodies that return at once,
 * leaving bitmap and context untouched.
 */
#include "imaging/formats/tiff_jpeg.h"

namespace vardelo {

void ReadTiffJpegBlocks(TIEBitmap&, TTiffJpegContext&, const std::vector<uint32_t>&,
                        const std::vector<uint32_t>&, int, int, bool, const std::vector<uint8_t>&,
                        bool) {}

void ReadTiffOldJpeg(TIEBitmap&, TTiffJpegContext&, const std::vector<uint32_t>&,
                     const std::vector<uint32_t>&, int64_t, uint32_t, uint32_t, bool) {}

} // namespace vardelo
