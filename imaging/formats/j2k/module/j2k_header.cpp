#include "imaging/formats/j2k/module/j2k_header.h"

#include <string>

#include "imaging/core/stream_peek.h"

namespace vardelo {

namespace {

constexpr uint32_t kBoxCodeStream = 0x6A703263; // "jp2c"
// The bytes every tile needs at the least: a start of tile-part marker segment (12) and a start
// of data marker (2).
constexpr int64_t kMinTileBytes = 14;
// The size marker segment before its components, marker included.
constexpr size_t kSizFixedBytes = 40;

bool ReadAll(TStream& stream, uint8_t* out, size_t count) {
    return stream.Read(out, count) == count;
}

// Moves to the first byte of the JP2 file's code stream box contents. The boxes are walked one
// by one; each step moves forward, so the walk ends with the data.
bool SeekJp2CodeStream(TStream& stream) {
    const int64_t size = stream.Size();
    int64_t pos = stream.Position();
    while (pos + 8 <= size) {
        uint8_t h[16];
        stream.SetPosition(pos);
        if (!ReadAll(stream, h, 8)) return false;
        uint64_t length = GetU32BE(h);
        const uint32_t type = GetU32BE(h + 4);
        int64_t header = 8;
        if (length == 1) {
            if (!ReadAll(stream, h + 8, 8)) return false;
            length = (uint64_t(GetU32BE(h + 8)) << 32) | GetU32BE(h + 12);
            header = 16;
        }
        if (type == kBoxCodeStream) {
            stream.SetPosition(pos + header);
            return true;
        }
        if (length == 0) return false; // the last box, and not the code stream
        if (length < uint64_t(header) || length > uint64_t(size - pos)) return false;
        pos += int64_t(length);
    }
    return false;
}

std::string Text(int64_t v) {
    return std::to_string(v);
}

} // namespace

bool ReadJ2kSize(TStream& stream, TJ2kSize& size, TProgressRecord& progress) {
    TIEPositionGuard guard(stream);
    uint8_t head[12];
    if (PeekBytes(stream, head, 12) == 12 && GetU32BE(head) == 12 &&
        GetU32BE(head + 4) == 0x6A502020) {
        if (!SeekJp2CodeStream(stream)) {
            progress.Abort("JP2 file without a code stream box");
            return false;
        }
    }
    uint8_t s[kSizFixedBytes];
    if (!ReadAll(stream, s, sizeof s) || GetU16BE(s) != 0xFF4F || GetU16BE(s + 2) != 0xFF51) {
        progress.Abort("JPEG 2000 code stream without its image size marker");
        return false;
    }
    const int64_t lsiz = GetU16BE(s + 4);
    const int64_t xsiz = GetU32BE(s + 8), ysiz = GetU32BE(s + 12);
    const int64_t xo = GetU32BE(s + 16), yo = GetU32BE(s + 20);
    const int64_t xt = GetU32BE(s + 24), yt = GetU32BE(s + 28);
    const int64_t xto = GetU32BE(s + 32), yto = GetU32BE(s + 36);
    uint8_t c[2];
    if (!ReadAll(stream, c, 2)) {
        progress.Abort("truncated JPEG 2000 image size marker");
        return false;
    }
    const int components = GetU16BE(c);
    if (components == 0 || lsiz != 38 + 3 * int64_t(components)) {
        progress.Abort("JPEG 2000 image size marker of " + Text(lsiz) + " bytes for " +
                       Text(components) + " components");
        return false;
    }
    for (int i = 0; i < components; ++i) {
        uint8_t comp[3];
        if (!ReadAll(stream, comp, 3)) {
            progress.Abort("truncated JPEG 2000 image size marker");
            return false;
        }
        if (comp[1] == 0 || comp[2] == 0) {
            progress.Abort("JPEG 2000 component " + Text(i) + " has a sampling step of 0");
            return false;
        }
    }
    if (xsiz <= xo || ysiz <= yo) {
        progress.Abort("JPEG 2000 image has no pixels (" + Text(xsiz - xo) + "x" + Text(ysiz - yo) +
                       ")");
        return false;
    }
    if (xt == 0 || yt == 0) {
        progress.Abort("JPEG 2000 tiles of " + Text(xt) + "x" + Text(yt) + " pixels");
        return false;
    }
    if (xto > xo || yto > yo || xto + xt <= xo || yto + yt <= yo) {
        progress.Abort("JPEG 2000 tile grid does not cover the image");
        return false;
    }
    size.width = xsiz - xo;
    size.height = ysiz - yo;
    size.tileWidth = xt;
    size.tileHeight = yt;
    size.tilesX = (xsiz - xto + xt - 1) / xt;
    size.tilesY = (ysiz - yto + yt - 1) / yt;
    size.components = components;
    size.dataBytes = stream.Remaining();
    // Every tile has at least one tile-part of its own in the code stream.
    const double tiles = double(size.tilesX) * double(size.tilesY);
    if (tiles * kMinTileBytes > double(size.dataBytes) + kMinTileBytes) {
        progress.Abort("JPEG 2000 code stream claims " + Text(size.tilesX) + "x" +
                       Text(size.tilesY) + " tiles but holds " + Text(size.dataBytes) +
                       " bytes after its header");
        return false;
    }
    return true;
}

} // namespace vardelo
