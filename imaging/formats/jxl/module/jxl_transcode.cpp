// A JPEG stored in JPEG XL without loss: libjxl takes the JPEG's DCT coefficients as they are and
// keeps what rebuilding the file takes (its markers, Huffman tables, scan script, EXIF and XMP)
// in the container, so that decoding it back to JPEG gives the original bytes.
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

} // namespace vardelo
