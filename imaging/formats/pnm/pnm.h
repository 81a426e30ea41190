// PBM, PGM and PPM: the header token reader shared by the content test and the codec, and the
// content test used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <string>

#include "imaging/core/stream.h"

namespace vardelo {

// Reads header tokens. Characters other than ASCII letters and digits separate tokens, except
// "#", which reads a comment to the end of the line and gives "#" followed by its trimmed text.
// The character after a token is consumed. The destructor leaves the stream just after the
// last character consumed, so binary pixel data can follow.
class TPxmTokenReader {
public:
    explicit TPxmTokenReader(TStream& stream);
    ~TPxmTokenReader();
    TPxmTokenReader(const TPxmTokenReader&) = delete;
    TPxmTokenReader& operator=(const TPxmTokenReader&) = delete;

    // The next token; "" at the end of the stream.
    std::string Next();
    // The next token that is not a comment.
    std::string NextValue();
    // The next plain sample: white space and comments are passed over, then everything up to
    // the next white space or comment is the sample, so that "-5" or "1.5" reads as what it is
    // rather than as digits. "" at the end.
    std::string NextSample();
    // The next single character; -1 at the end.
    int NextChar() { return Get(); }
    // The stream position just after the last character consumed.
    int64_t Position() const { return base_ + int64_t(pos_); }

private:
    int Get(); // next byte, -1 at the end
    int Peek();

    TStream& stream_;
    int64_t base_; // stream position of buffer_[0]
    std::string buffer_;
    size_t pos_ = 0;
    bool end_ = false;
};

// The white space that separates plain samples.
bool IsPxmSpace(int c);

// A decimal header number; -1 when the token is not one (or does not fit 31 bits).
int PxmNumber(const std::string& token);

// "P1".."P6", then a positive width and height. Restores the position.
bool IsPxm(TStream& stream);

// Reads P1 to P6 into an ie1g (P1, P4), ie24RGB or, for 16-bit P6 with NativePixelFormat,
// ieRGB48 bitmap; comments go to PxmComments. Samples are scaled by their maxval.
void PxmReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut);

// Writes P4 (one bit), P5 (gray) or P6 (colour, 8 or 16 bits) as the parameters and the
// bitmap's format say, with PxmComments in the header.
void PxmWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kPxmFormat;

} // namespace vardelo
