// A JPEG stored in JPEG XL without loss: libjxl takes the JPEG's DCT coefficients as they are and
// keeps what rebuilding the file takes (its markers, Huffman tables, scan script, EXIF and XMP)
// in the container, so that decoding it back to JPEG gives the original bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/formats/jxl/module/jxl_codec.h"
#include "imaging/formats/jxl/module/jxl_glue.h"

namespace vardelo {

bool TranscodeJpegToJxl(const std::vector<uint8_t>& jpeg, int effort, TStream& stream,
                        std::string& why) {
    TJxlEncoder enc(JxlEncoderCreate(nullptr));
    TJxlThreads threads;
    if (!enc || !threads.Attach(enc.get())) {
        why = "the encoder could not be created";
        return false;
    }
    if (JxlEncoderUseContainer(enc.get(), JXL_TRUE) != JXL_ENC_SUCCESS ||
        JxlEncoderStoreJPEGMetadata(enc.get(), JXL_TRUE) != JXL_ENC_SUCCESS) {
        why = "the encoder refused to keep the JPEG's data";
        return false;
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (!settings || JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT,
                                                      effort) != JXL_ENC_SUCCESS) {
        why = "the encoder settings were refused";
        return false;
    }
    if (JxlEncoderAddJPEGFrame(settings, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) {
        why = JxlEncoderErrorText(JxlEncoderGetError(enc.get()));
        return false;
    }
    JxlEncoderCloseInput(enc.get());
    // Into memory first: a JPEG the encoder gives up on half way leaves nothing written.
    TMemoryStream out;
    JxlEncoderError error = JXL_ENC_ERR_OK;
    if (!DrainJxlEncoder(enc.get(), out, error)) {
        why = JxlEncoderErrorText(error);
        return false;
    }
    stream.WriteBuffer(out.Data().data(), out.Data().size());
    return true;
}

bool RebuildJpegFromJxl(TStream& stream, size_t limit, std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    TJxlDecoder dec(JxlDecoderCreate(nullptr));
    if (!dec || JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_JPEG_RECONSTRUCTION |
                                                         JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        return false;
    TJxlInput input(stream);
    size_t used = 0;
    auto release = [&] {
        used = jpeg.size() - std::min(JxlDecoderReleaseJPEGBuffer(dec.get()), jpeg.size());
    };
    for (;;) {
        switch (JxlDecoderProcessInput(dec.get())) {
        case JXL_DEC_NEED_MORE_INPUT:
            if (!input.More(dec.get())) return false;
            break;
        case JXL_DEC_JPEG_RECONSTRUCTION:
            jpeg.resize(std::min(limit, size_t(1) << 20));
            if (JxlDecoderSetJPEGBuffer(dec.get(), jpeg.data(), jpeg.size()) != JXL_DEC_SUCCESS)
                return false;
            break;
        case JXL_DEC_JPEG_NEED_MORE_OUTPUT:
            release();
            if (jpeg.size() >= limit) return false;
            jpeg.resize(std::min(limit, jpeg.size() * 2));
            if (JxlDecoderSetJPEGBuffer(dec.get(), jpeg.data() + used, jpeg.size() - used) !=
                JXL_DEC_SUCCESS)
                return false;
            break;
        case JXL_DEC_FULL_IMAGE:
            // The JPEG is whole with its one frame.
            if (jpeg.empty()) return false;
            release();
            jpeg.resize(used);
            return true;
        default:
            return false; // no JPEG kept, or damaged
        }
    }
}

} // namespace vardelo
