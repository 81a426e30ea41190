/*
 * Holds one table of the parameter record's settable fields, and every use of those fields goes
 * through that table. ParseFormatSetting finds an entry by name and checks the value with
 * ParseValue, and FormatSettingText writes a setting back in the same NAME=VALUE form.
 * LosslessSettings picks the entries that carry a lossless value, and ApplyFormatSettings writes
 * settings into a record through each entry's member pointer. FormatOptionsHelp lists the table,
 * with Takes giving each entry's accepted values. A TFormatSetting points into this static table,
 * so the pointer stays valid for the whole run.
 */
#include "app/format_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <span>
#include <variant>

#include "imaging/core/params.h"

namespace vardelo {

namespace {

// A name the user may type in place of a number; ParseValue accepts it before trying digits.
struct TWord {
    const char* Name;
    int Value;
};

using TField =
    std::variant<int TIOParamsFields::*, bool TIOParamsFields::*, double TIOParamsFields::*>;

// Each word maps to the number stored in the field. The listing order is the order Takes shows the
// words in help and error text.
constexpr TWord kTiffCompressions[] = {{"none", 0}, {"ccitt-rle", 1}, {"g3", 2},   {"g3-2d", 3},
                                       {"g4", 4},   {"lzw", 5},       {"jpeg", 7}, {"packbits", 8},
                                       {"zip", 9},  {"deflate", 10}};
constexpr TWord kZipLevels[] = {{"fastest", 0}, {"default", 1}, {"best", 2}};
constexpr TWord kDctMethods[] = {{"accurate", 0}, {"fast", 1}, {"float", 2}};
constexpr TWord kJ2kOrders[] = {{"default", 2}, {"lrcp", 0}, {"rlcp", 1}};
constexpr TWord kChromas[] = {{"420", 0}, {"422", 1}, {"444", 2}};

// Marks an option that --lossless leaves alone; it is far below every Min in the table, so no real
// setting can equal it.
constexpr double kNone = -1e300; // no --lossless value

} // namespace

// Declared outside the unnamed namespace because the header forward-declares it for
// TFormatSetting's pointer.
struct TFormatOption {
    const char* Name;
    TField Field;
    // A bool field keeps the defaults 0 and 1; ParseValue checks every typed number against this
    // closed range.
    double Min = 0, Max = 1; // numbers; switches are 0 and 1
    // Empty for options that take numbers only.
    std::span<const TWord> Words{};
    const char* Help = "";
    double Lossless = kNone; // what --lossless sets it to
};

namespace {

// The options, by format. Ranges are what the writers take; a word stands for its number.
const TFormatOption kOptions[] = {
    {"JpegProgressive", &TIOParamsFields::JpegProgressive, 0, 1, {}, "JPEG: progressive"},
    {"JpegOptimalHuffman",
     &TIOParamsFields::JpegOptimalHuffman,
     0,
     1,
     {},
     "JPEG: optimised Huffman tables"},
    {"JpegSmoothing", &TIOParamsFields::JpegSmoothing, 0, 100, {}, "JPEG: smoothing"},
    {"JpegDctMethod", &TIOParamsFields::JpegDctMethod, 0, 2, kDctMethods, "JPEG: DCT method"},
    {"TiffCompression", &TIOParamsFields::TiffCompression, 0, 10, kTiffCompressions,
     "TIFF: compression (fax ones for black and white)"},
    {"TiffJpegQuality",
     &TIOParamsFields::TiffJpegQuality,
     0,
     100,
     {},
     "TIFF: quality of JPEG compression"},
    {"TiffZipCompression", &TIOParamsFields::TiffZipCompression, 0, 2, kZipLevels,
     "TIFF: level of zip and deflate compression"},
    {"PngCompression", &TIOParamsFields::PngCompression, 0, 9, {}, "PNG: zlib level"},
    {"PngInterlaced", &TIOParamsFields::PngInterlaced, 0, 1, {}, "PNG: Adam7 interlacing"},
    {"GifInterlaced", &TIOParamsFields::GifInterlaced, 0, 1, {}, "GIF: interlaced rows"},
    {"TgaCompressed", &TIOParamsFields::TgaCompressed, 0, 1, {}, "TGA: run-length compression"},
    {"J2kRate",
     &TIOParamsFields::J2kRate,
     0.001,
     1,
     {},
     "JPEG 2000: 1 lossless, below 1 a compression ratio of 1/rate",
     1},
    {"J2kProgression", &TIOParamsFields::J2kProgression, 0, 2, kJ2kOrders,
     "JPEG 2000: progression order"},
    {"WebpQuality",
     &TIOParamsFields::WebpQuality,
     -1,
     100,
     {},
     "WebP: lossy quality; -1 follows the JPEG quality"},
    {"WebpLossless", &TIOParamsFields::WebpLossless, 0, 1, {}, "WebP: lossless", 1},
    {"JxlQuality",
     &TIOParamsFields::JxlQuality,
     -1,
     100,
     {},
     "JPEG XL: lossy quality; -1 follows the JPEG quality"},
    {"JxlLossless", &TIOParamsFields::JxlLossless, 0, 1, {}, "JPEG XL: lossless", 1},
    {"JxlEffort", &TIOParamsFields::JxlEffort, 1, 9, {}, "JPEG XL: encoder effort"},
    {"HeifQuality",
     &TIOParamsFields::HeifQuality,
     -1,
     100,
     {},
     "HEIC and AVIF: lossy quality; -1 follows the JPEG quality"},
    {"HeifLossless", &TIOParamsFields::HeifLossless, 0, 1, {}, "HEIC and AVIF: lossless", 1},
    {"HeifChroma", &TIOParamsFields::HeifChroma, 0, 2, kChromas,
     "HEIC and AVIF: chroma sampling of lossy output"},
    {"AvifSpeed", &TIOParamsFields::AvifSpeed, 0, 9, {}, "AVIF: encoder speed"},
};

// The four-iterator std::equal also compares lengths, so "Png" does not match "PngCompression".
bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// True for bool fields as well, so a switch parses "1" as an integer, and "1.0" is refused.
bool IsInteger(const TFormatOption& o) {
    return !std::holds_alternative<double TIOParamsFields::*>(o.Field);
}

bool IsSwitch(const TFormatOption& o) {
    return std::holds_alternative<bool TIOParamsFields::*>(o.Field);
}

// "0 to 100", "none, lzw, ... or 0 to 10", "0 or 1".
std::string Takes(const TFormatOption& o) {
    if (IsSwitch(o)) return "0 or 1";
    std::string words;
    for (const TWord& w : o.Words) words += std::string(w.Name) + ", ";
    auto number = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    };
    return words + number(o.Min) + " to " + number(o.Max);
}

bool ParseValue(const TFormatOption& o, std::string_view text, double& value) {
    // A word or a switch word returns at once, skipping the range check at the end.
    for (const TWord& w : o.Words)
        if (SameName(text, w.Name)) return value = w.Value, true;
    if (IsSwitch(o)) {
        for (const char* yes : {"yes", "true", "on"})
            if (SameName(text, yes)) return value = 1, true;
        for (const char* no : {"no", "false", "off"})
            if (SameName(text, no)) return value = 0, true;
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars takes no leading spaces or "+", and the whole text must be consumed, so "5x"
    // fails.
    if (IsInteger(o)) {
        int n = 0;
        auto [at, error] = std::from_chars(text.data(), end, n);
        if (error != std::errc() || at != end) return false;
        value = n;
    } else {
        double d = 0;
        auto [at, error] = std::from_chars(text.data(), end, d);
        // from_chars accepts "inf" and "nan"; isfinite turns them away.
        if (error != std::errc() || at != end || !std::isfinite(d)) return false;
        value = d;
    }
    // J2kRate "0.0005" parses but is below Min 0.001, so it fails here.
    return value >= o.Min && value <= o.Max;
}

} // namespace

std::string ParseFormatSetting(std::string_view text, TFormatSetting& setting) {
    // The text splits at the first "=", so the value may itself contain "=".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return "--set takes NAME=VALUE: '" + std::string(text) + "'";
    const std::string_view name = text.substr(0, equals), value = text.substr(equals + 1);
    for (const TFormatOption& o : kOptions) {
        if (!SameName(name, o.Name)) continue;
        // Option is set before the value is checked, so on a bad value it still names the matched
        // option.
        setting.Option = &o;
        if (!ParseValue(o, value, setting.Value))
            return "bad value for " + std::string(o.Name) + ": '" + std::string(value) + "' (" +
                   Takes(o) + ")";
        return {};
    }
    // Reached for an empty name too ("=5"), since no table name is empty.
    std::string names;
    for (const TFormatOption& o : kOptions)
        names += (names.empty() ? "" : ", ") + std::string(o.Name);
    return "unknown format option '" + std::string(name) + "' (one of " + names + ")";
}

std::vector<TFormatSetting> LosslessSettings() {
    std::vector<TFormatSetting> settings;
    for (const TFormatOption& o : kOptions)
        if (o.Lossless != kNone) settings.push_back({&o, o.Lossless});
    return settings;
}

void ApplyFormatSettings(TIOParamsVals& params, const std::vector<TFormatSetting>& settings) {
    // Binds the record as its TIOParamsFields part, the type the member pointers belong to.
    TIOParamsFields& fields = params;
    for (const TFormatSetting& s : settings)
        std::visit(
            [&](auto field) {
                using T = std::remove_reference_t<decltype(fields.*field)>;
                // A bool field takes any nonzero value as true; an int field truncates the double
                // with static_cast.
                if constexpr (std::is_same_v<T, bool>)
                    fields.*field = s.Value != 0;
                else
                    fields.*field = static_cast<T>(s.Value);
            },
            s.Option->Field);
}

std::string FormatOptionsHelp() {
    // Every name is padded to the longest name plus two spaces, so the help texts line up in one
    // column.
    size_t width = 0;
    for (const TFormatOption& o : kOptions)
        width = std::max(width, std::string_view(o.Name).size());
    std::string text;
    for (const TFormatOption& o : kOptions)
        text += "  " + std::string(o.Name) +
                std::string(width - std::string_view(o.Name).size() + 2, ' ') + o.Help + " (" +
                Takes(o) + ")\n";
    return text;
}

std::string FormatOptionName(const TFormatSetting& setting) {
    // An unset setting gives an empty name, so its text reads "=0".
    return setting.Option ? setting.Option->Name : "";
}

std::string FormatSettingText(const TFormatSetting& setting) {
    char value[32];
    // to_chars with no format writes the shortest form that reads back to the same double, for
    // example "0.5" or "5", which ParseValue accepts again.
    const auto written = std::to_chars(value, value + sizeof value, setting.Value);
    return FormatOptionName(setting) + "=" + std::string(value, written.ptr);
}

} // namespace vardelo
