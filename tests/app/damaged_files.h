// Small damaged image files for the tests of honest failures: a GIF with a screen but no image
// and a TIFF whose compression no decoder knows. Both are well-formed up to their fault.
#pragma once

#include <cstdint>
#include <string>

namespace vardelo::test {

// "GIF89a", a 4 x 4 screen with a two-entry colour table, then at once the trailer.
inline std::string GifWithoutImage() {
    std::string s = "GIF89a";
    s += std::string("\x04\x00\x04\x00", 4);
    s += std::string("\x80\x00\x00", 3); // global table of 2 entries, background 0, no ratio
    s += std::string("\x00\x00\x00\xff\xff\xff", 6);
    s += '\x3b';
    return s;
}

// A 4 x 4 8-bit grey TIFF, little-endian, one strip of 16 bytes, with `compression` in its
// Compression tag.
inline std::string TiffWithCompression(uint16_t compression) {
    std::string s;
    auto u16 = [&s](uint32_t v) {
        s += char(v & 0xFF);
        s += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    s += "II";
    u16(42);
    u32(8 + 16); // the directory follows the strip
    s += std::string(16, '\x80');
    const uint32_t entries[][3] = {{256, 3, 4},           {257, 3, 4}, {258, 3, 8},
                                   {259, 3, compression}, {262, 3, 1}, {273, 4, 8},
                                   {277, 3, 1},           {278, 3, 4}, {279, 4, 16}};
    u16(sizeof entries / sizeof entries[0]);
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(1);
        if (e[1] == 3) {
            u16(e[2]);
            u16(0);
        } else {
            u32(e[2]);
        }
    }
    u32(0);
    return s;
}

} // namespace vardelo::test
