/*
 * Turns libwebp's decoder, encoder and muxer status codes into short English phrases for error
 * messages. Each function switches over the named values. Any value outside them falls back to a
 * generic label followed by the number.
 */
#include "imaging/formats/webp/module/webp_glue.h"

namespace vardelo::webp {

// Called after WebPDecode or WebPGetFeatures fails; a value no case names, say 42, comes back as
// "decoder status 42".
std::string DecodeStatusText(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK:
        return "no error";
    case VP8_STATUS_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
        return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
        return "the bitstream is corrupt";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return "the file uses a feature this decoder does not support";
    case VP8_STATUS_SUSPENDED:
        return "decoding was suspended";
    case VP8_STATUS_USER_ABORT:
        return "decoding was stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return "the data ends too soon";
    }
    return "decoder status " + std::to_string(int(status));
}

// Called with the picture's error_code after WebPEncode returns failure.
std::string EncodeErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_OK:
        return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory while writing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER:
        return "a parameter is missing";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
        return "the encoder settings are invalid";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the image size is not allowed";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        return "the first partition is larger than 512 KiB (try a lower quality)";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        return "a partition is larger than 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE:
        return "the encoded bytes could not be written";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the file would be larger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT:
        return "encoding was stopped";
    // The list's end marker names no error, so it breaks out to the numbered fallback like an
    // unknown value.
    case VP8_ENC_ERROR_LAST:
        break;
    }
    return "encoder error " + std::to_string(int(error));
}

// Called when setting the image, adding a metadata chunk or assembling the file fails.
std::string MuxErrorText(WebPMuxError error) {
    switch (error) {
    case WEBP_MUX_OK:
        return "no error";
    case WEBP_MUX_NOT_FOUND:
        return "a chunk was not found";
    case WEBP_MUX_INVALID_ARGUMENT:
        return "invalid argument";
    case WEBP_MUX_BAD_DATA:
        return "the data is not valid WebP";
    case WEBP_MUX_MEMORY_ERROR:
        return "out of memory";
    case WEBP_MUX_NOT_ENOUGH_DATA:
        return "the data ends too soon";
    }
    return "muxer error " + std::to_string(int(error));
}

} // namespace vardelo::webp
