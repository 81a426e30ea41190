/*
 * Connects libjpeg's callback tables to the engine's streams and errors. The error manager's exit
 * records a message, raises the aborting flag and longjmps to the active JpegCall. The source
 * refills a fixed buffer from a TStream, and the destination flushes that buffer to one.
 * InitJpegErrorMgr, JpegStreamSource and JpegStreamDest fill the structs, which must be stored in
 * cinfo before libjpeg runs. Each callback gets its struct back by casting libjpeg's pointer,
 * which works because the libjpeg part is the first member.
 */
#include "imaging/formats/jpeg/jpeg_glue.h"

#include <cstring>
#include <exception>

namespace vardelo {

namespace {

// Valid only for error managers filled by InitJpegErrorMgr, whose jpeg_error_mgr is the first
// member of TJpegErrorMgr.
TJpegErrorMgr& ErrorMgrOf(j_common_ptr cinfo) {
    return *reinterpret_cast<TJpegErrorMgr*>(cinfo->err);
}

[[noreturn]] void Jump(TJpegErrorMgr& err) {
    // Every libjpeg call runs inside JpegCall; an error outside one has nowhere to go, and
    // libjpeg must not continue after its error exit.
    if (!err.armed) std::terminate();
    std::longjmp(err.jump, 1);
}

void ErrorExit(j_common_ptr cinfo) {
    TJpegErrorMgr& err = ErrorMgrOf(cinfo);
    if (err.aborting) *err.aborting = true;
    const int code = err.pub.msg_code;
    // A code outside 1..last_jpeg_message, or a missing formatter, gives the fixed text
    // "Corrupted" and never indexes libjpeg's message table.
    if (code <= 0 || code > err.pub.last_jpeg_message || !err.standardFormat)
        std::strcpy(err.message, "Corrupted");
    else
        err.standardFormat(cinfo, err.message);
    Jump(err);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages; only warnings are counted
    // and kept.
    if (level != -1) return;
    // Every warning is counted here, including those past the kept limit or repeated.
    ++cinfo->err->num_warnings;
    TJpegErrorMgr& err = ErrorMgrOf(cinfo);
    err.lastWarning = cinfo->err->msg_code;
    const int code = err.pub.msg_code;
    if (err.keptWarnings == TJpegErrorMgr::kKeptWarnings || !err.standardFormat || code <= 0 ||
        code > err.pub.last_jpeg_message)
        return;
    // The text is formatted into the next free slot before the duplicate check, so a repeat leaves
    // keptWarnings unchanged and the slot is simply overwritten by the next warning.
    char* slot = err.warnings[err.keptWarnings];
    err.standardFormat(cinfo, slot);
    for (int i = 0; i < err.keptWarnings; ++i)
        if (std::strcmp(err.warnings[i], slot) == 0) return;
    ++err.keptWarnings;
}

void OutputMessage(j_common_ptr) {}

// libjpeg's own formatter is saved in standardFormat; this replacement leaves the buffer empty, so
// any other caller of format_message gets no text.
void FormatMessage(j_common_ptr, char* buffer) {
    buffer[0] = 0;
}

// Clears the kept warnings together with libjpeg's counters, so the counts and texts cover only
// the time since the last reset.
void ResetErrorMgr(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
    ErrorMgrOf(cinfo).lastWarning = 0;
    ErrorMgrOf(cinfo).keptWarnings = 0;
}

// --- source

TJpegStreamSource& SourceOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<TJpegStreamSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo) {
    // Marks the next read as the first one, so an empty first read counts as no data at all.
    SourceOf(cinfo).startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    TJpegStreamSource& src = SourceOf(cinfo);
    size_t got = 0;
    bool failed = false;
    try {
        // Exceptions may not cross libjpeg frames, so a throw is caught here and turned into
        // JpegFail's longjmp.
        got = src.stream->Read(src.buffer.get(), kJpegStreamBuffer);
    } catch (...) {
        failed = true;
    }
    // A stream that fails is not a short file: the decode stops with an error.
    if (failed) JpegFail(reinterpret_cast<j_common_ptr>(cinfo), "Error reading the JPEG stream");
    if (got == 0) {
        // With nothing in the stream, the aborting flag is set, but libjpeg still gets a fake
        // end-of-image below.
        if (src.startOfFile && src.aborting) *src.aborting = true;
        // As libjpeg's own sources do: the decode goes on with what it has, and says so.
        if (!src.startOfFile) WARNMS(cinfo, JWRN_JPEG_EOF);
        // The two bytes FF D9 form an end-of-image marker, so libjpeg stops cleanly instead of
        // asking for more data.
        src.buffer[0] = 0xFF;
        src.buffer[1] = JPEG_EOI;
        got = 2;
    }
    src.pub.next_input_byte = src.buffer.get();
    src.pub.bytes_in_buffer = got;
    src.startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    TJpegStreamSource& src = SourceOf(cinfo);
    size_t n = size_t(count);
    // Each refill supplies at least two bytes, so this ends even on an exhausted stream.
    while (n > src.pub.bytes_in_buffer) {
        n -= src.pub.bytes_in_buffer;
        FillInputBuffer(cinfo);
    }
    src.pub.next_input_byte += n;
    src.pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// --- destination

TJpegStreamDest& DestOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<TJpegStreamDest*>(cinfo->dest);
}

// The buffer is reused after every call, so the bytes of a short write are lost; only the flag
// tells the writer.
void WriteOut(TJpegStreamDest& dest, size_t count) {
    size_t put = 0;
    try {
        put = dest.stream->Write(dest.buffer.get(), count);
    } catch (...) {
        put = 0; // a refusing disk counts as a short write
    }
    if (put < count && dest.aborting) *dest.aborting = true;
}

void InitDestination(j_compress_ptr cinfo) {
    TJpegStreamDest& dest = DestOf(cinfo);
    dest.pub.next_output_byte = dest.buffer.get();
    dest.pub.free_in_buffer = kJpegStreamBuffer;
}

// libjpeg calls this only when the buffer is full, so the whole buffer is written.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
    TJpegStreamDest& dest = DestOf(cinfo);
    WriteOut(dest, kJpegStreamBuffer);
    dest.pub.next_output_byte = dest.buffer.get();
    dest.pub.free_in_buffer = kJpegStreamBuffer;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    TJpegStreamDest& dest = DestOf(cinfo);
    // Example: 1000 bytes still free leaves 65536 - 1000 = 64536 bytes to write.
    const size_t filled = kJpegStreamBuffer - dest.pub.free_in_buffer;
    if (filled > 0) WriteOut(dest, filled);
    dest.pub.next_output_byte = dest.buffer.get();
    dest.pub.free_in_buffer = kJpegStreamBuffer;
}

} // namespace

void JpegFail(j_common_ptr cinfo, const char* text) {
    TJpegErrorMgr& err = ErrorMgrOf(cinfo);
    if (err.aborting) *err.aborting = true;
    // snprintf cuts the text to fit the fixed message buffer, so nothing is allocated on the way
    // to the longjmp.
    std::snprintf(err.message, sizeof(err.message), "%s", text);
    Jump(err);
}

jpeg_error_mgr* InitJpegErrorMgr(TJpegErrorMgr& err, bool* aborting) {
    jpeg_std_error(&err.pub);
    // Saved before the slot is replaced, so ErrorExit and EmitMessage can still produce libjpeg's
    // own text.
    err.standardFormat = err.pub.format_message;
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.pub.format_message = FormatMessage;
    err.pub.reset_error_mgr = ResetErrorMgr;
    err.aborting = aborting;
    // Stays false until JpegCall sets jump; an error before that ends in std::terminate.
    err.armed = false;
    err.message[0] = 0;
    return &err.pub;
}

void JpegStreamSource(j_decompress_ptr cinfo, TJpegStreamSource& src, TStream& stream,
                      bool* aborting) {
    // The buffer is allocated once and kept when the source is installed again; its contents stay
    // uninitialized until the first read.
    if (!src.buffer) src.buffer = std::make_unique_for_overwrite<JOCTET[]>(kJpegStreamBuffer);
    src.stream = &stream;
    src.aborting = aborting;
    src.startOfFile = true;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    // An empty buffer makes libjpeg call fill_input_buffer before it reads any byte.
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    cinfo->src = &src.pub;
}

void JpegStreamDest(j_compress_ptr cinfo, TJpegStreamDest& dest, TStream& stream, bool* aborting) {
    // As with the source, the buffer is allocated once and reused on later installs.
    if (!dest.buffer) dest.buffer = std::make_unique_for_overwrite<JOCTET[]>(kJpegStreamBuffer);
    dest.stream = &stream;
    dest.aborting = aborting;
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    // Zero free bytes until libjpeg calls init_destination, which points into the buffer.
    dest.pub.next_output_byte = nullptr;
    dest.pub.free_in_buffer = 0;
    cinfo->dest = &dest.pub;
}

} // namespace vardelo
