/*
 * Reads a binary PGM, PPM or PAM file's header and samples directly from its bytes. A small
 * tokenizer skips '#' comments and white space to collect the header values. Each sample is then
 * decoded from one byte, or from two bytes when maxval is above 255.
 */
#include "tests/imaging/formats/netpbm_samples.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "tests/imaging/formats/image_tool.h"

namespace vardelo::test {

TNetpbmSamples ReadNetpbmSamples(const std::string& file) {
    TNetpbmSamples s;
    const std::vector<uint8_t> b = ReadFileBytes(file);
    size_t at = 0;
    // Returns the next header word. A '#' skips to the end of its line, and the newline is then
    // taken as white space. Scanning stops on the white space after a word without consuming it.
    // An empty result means the bytes ran out.
    auto token = [&]() {
        std::string t;
        while (at < b.size()) {
            const char ch = char(b[at]);
            if (ch == '#') {
                while (at < b.size() && b[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(ch))) {
                if (!t.empty()) break;
                ++at;
            } else {
                t += ch;
                ++at;
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic == "P5" || magic == "P6") {
        s.channels = magic == "P5" ? 1 : 3;
        s.width = std::atoi(token().c_str());
        s.height = std::atoi(token().c_str());
        s.maxval = std::atoi(token().c_str());
    } else if (magic == "P7") {
        // A PAM header is key and value pairs up to ENDHDR. TUPLTYPE's value is a word rather than
        // a number, so it is read and dropped. An unknown key's value is read and ignored.
        for (std::string key = token(); !key.empty() && key != "ENDHDR"; key = token()) {
            if (key == "TUPLTYPE") {
                token();
                continue;
            }
            const int v = std::atoi(token().c_str());
            if (key == "WIDTH") s.width = v;
            if (key == "HEIGHT") s.height = v;
            if (key == "DEPTH") s.channels = v;
            if (key == "MAXVAL") s.maxval = v;
        }
    } else {
        return {};
    }
    // The last token stops on its closing white-space byte without consuming it, so exactly one
    // byte is skipped here; a first sample that looks like white space is kept.
    ++at; // the one white-space byte before the samples
    const size_t n = size_t(s.width) * size_t(s.height) * size_t(s.channels);
    // Two-byte samples are most significant byte first: the bytes 0x01 0x02 give 258.
    const size_t bytes = s.maxval > 255 ? 2 : 1;
    // A zero or missing maxval, or fewer bytes than width times height times channels samples
    // need, gives the empty result.
    if (s.maxval <= 0 || b.size() < at + n * bytes) return {};
    s.values.resize(n);
    for (size_t i = 0; i < n; ++i)
        s.values[i] = bytes == 2 ? (b[at + 2 * i] << 8) | b[at + 2 * i + 1] : b[at + i];
    return s;
}

} // namespace vardelo::test
