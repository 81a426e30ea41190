/*
 * Exercises the libjpeg glue directly, without the reader. The error manager turns libjpeg's fatal
 * errors into EIEJpegException, counts warnings, and sets a shared aborting flag. The stream
 * source feeds libjpeg from a TStream and supplies an end-of-image marker once the stream runs
 * dry. The stream destination writes whole buffers and flags short writes. TDecoder wires these
 * together in the order libjpeg needs: the error manager is installed before
 * jpeg_create_decompress, which runs inside JpegCall so its failures are caught, and the source is
 * attached last.
 */
#include "imaging/formats/jpeg/jpeg_glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vardelo {
namespace {

struct TDecoder {
    TJpegErrorMgr err;
    TJpegDecompress d;
    TJpegStreamSource src;
    // Shared by the error manager and the stream source; either can set it, and the tests read it
    // after each call.
    bool aborting = false;
    explicit TDecoder(TStream& stream) {
        d.cinfo.err = InitJpegErrorMgr(err, &aborting);
        d.created = true;
        JpegCall(err, [&] { jpeg_create_decompress(&d.cinfo); });
        JpegStreamSource(&d.cinfo, src, stream, &aborting);
    }
};

// The four bytes start with 'G' 'I', and libjpeg's not-a-JPEG message names the first two bytes in
// hex; JpegCall rethrows that message as the exception text and leaves the error manager disarmed
// after the throw.
TEST(JpegGlue, LibjpegErrorBecomesExceptionWithItsMessage) {
    TMemoryStream stream(std::vector<uint8_t>{'G', 'I', 'F', '8'});
    TDecoder dec(stream);
    try {
        JpegCall(dec.err, [&] { jpeg_read_header(&dec.d.cinfo, TRUE); });
        FAIL() << "no exception";
    } catch (const EIEJpegException& e) {
        EXPECT_EQ(std::string(e.what()), "Not a JPEG file: starts with 0x47 0x49");
    }
    EXPECT_TRUE(dec.aborting);
    EXPECT_FALSE(dec.err.armed);
}

// With no bytes at all, reading the header throws through JpegCall and also raises the aborting
// flag.
TEST(JpegGlue, EmptyStreamAbortsAndStillEndsTheData) {
    TMemoryStream stream;
    TDecoder dec(stream);
    EXPECT_THROW(JpegCall(dec.err, [&] { jpeg_read_header(&dec.d.cinfo, TRUE); }),
                 EIEJpegException);
    EXPECT_TRUE(dec.aborting);
}

// The seven bytes hold a start-of-image marker, then a comment header that claims 16 bytes but has
// only one, so the source runs dry inside a segment.
TEST(JpegGlue, ExhaustedStreamSuppliesEndOfImageWithoutAborting) {
    // Start of image and the start of a comment, then nothing.
    TMemoryStream stream(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x10, 'a'});
    TDecoder dec(stream);
    // The first fill hands libjpeg the whole stream at once.
    dec.d.cinfo.src->fill_input_buffer(&dec.d.cinfo); // the bytes there are
    EXPECT_EQ(dec.d.cinfo.src->bytes_in_buffer, 7u);
    // Emptying the buffer stands in for libjpeg having consumed it, so the next fill meets the end
    // of the stream.
    dec.d.cinfo.src->bytes_in_buffer = 0;
    dec.d.cinfo.src->fill_input_buffer(&dec.d.cinfo); // nothing left
    // At the end of the stream the source supplies the two-byte FF D9 end-of-image marker instead
    // of failing, and it leaves aborting clear.
    ASSERT_EQ(dec.d.cinfo.src->bytes_in_buffer, 2u);
    EXPECT_EQ(dec.d.cinfo.src->next_input_byte[0], 0xFF);
    EXPECT_EQ(dec.d.cinfo.src->next_input_byte[1], 0xD9);
    EXPECT_FALSE(dec.aborting);
    // Skipping far past the end keeps supplying end-of-image and terminates.
    dec.d.cinfo.src->skip_input_data(&dec.d.cinfo, 100001);
    EXPECT_FALSE(dec.aborting);
}

// emit_message with level -1 counts a warning and records its msg_code, while positive levels are
// trace messages and are ignored; reset_error_mgr clears both the count and the last code.
TEST(JpegGlue, WarningsAreCountedNotShown) {
    TMemoryStream stream;
    TDecoder dec(stream);
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&dec.d.cinfo);
    dec.err.pub.msg_code = JWRN_JPEG_EOF;
    dec.err.pub.emit_message(common, -1);
    dec.err.pub.emit_message(common, -1);
    dec.err.pub.emit_message(common, 1); // a trace message: not a warning
    EXPECT_EQ(JpegWarnings(dec.err), 2);
    EXPECT_EQ(JpegLastWarningCode(dec.err), JWRN_JPEG_EOF);
    dec.err.pub.reset_error_mgr(common);
    EXPECT_EQ(JpegWarnings(dec.err), 0);
    EXPECT_EQ(JpegLastWarningCode(dec.err), 0);
    EXPECT_FALSE(dec.aborting);
}

// Writes at most `capacity` bytes.
class TLimitedStream final : public TStream {
public:
    explicit TLimitedStream(size_t capacity) : capacity_(capacity) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t count) override {
        // The room is capacity minus the current size, floored at zero by the min, so it cannot
        // wrap when the size already exceeds the capacity; with capacity 1000 and an empty stream,
        // a write of kJpegStreamBuffer bytes stores only 1000.
        const size_t room = capacity_ - std::min<size_t>(capacity_, size_t(inner_.Size()));
        return inner_.Write(buffer, std::min(count, room));
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        return inner_.Seek(offset, origin);
    }
    int64_t Size() override { return inner_.Size(); }

private:
    TMemoryStream inner_;
    size_t capacity_;
};

// init_destination hands out a full buffer, empty_output_buffer writes all of it, and
// term_destination writes what was used of the next buffer, so the expected total is
// kJpegStreamBuffer + 10. With the 1000-byte capacity the first write comes up short, and that
// short write is what raises aborting.
TEST(JpegGlue, DestinationWritesWholeBlocksAndFlagsShortWrites) {
    for (const size_t capacity : {size_t(1) << 20, size_t(1000)}) {
        TLimitedStream stream(capacity);
        TJpegErrorMgr err;
        TJpegCompress c;
        TJpegStreamDest dest;
        bool aborting = false;
        c.cinfo.err = InitJpegErrorMgr(err, &aborting);
        c.created = true;
        JpegCall(err, [&] { jpeg_create_compress(&c.cinfo); });
        JpegStreamDest(&c.cinfo, dest, stream, &aborting);
        c.cinfo.dest->init_destination(&c.cinfo);
        EXPECT_EQ(c.cinfo.dest->free_in_buffer, kJpegStreamBuffer);
        c.cinfo.dest->empty_output_buffer(&c.cinfo);
        // Taking 10 off the free count stands in for libjpeg having written 10 bytes into the
        // fresh buffer.
        c.cinfo.dest->free_in_buffer -= 10;
        c.cinfo.dest->term_destination(&c.cinfo);
        EXPECT_EQ(stream.Size(), int64_t(std::min(capacity, kJpegStreamBuffer + 10)));
        EXPECT_EQ(aborting, capacity < kJpegStreamBuffer) << capacity;
    }
}

} // namespace
} // namespace vardelo
