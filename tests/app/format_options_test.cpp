// The table of format options: names and values are checked as the user types them, the
// record gets exactly what was set, and --lossless stands for the formats' lossless switches.
#include <gtest/gtest.h>

#include <string>

#include "app/format_options.h"
#include "imaging/core/params.h"

namespace vardelo {
namespace {

// ParseFormatSetting returns "" when a setting is taken and a message otherwise. Option names are
// matched without regard to case ("webpquality"), -1 is accepted as a quality, and "yes" counts as
// a yes/no value. Values outside the listed range, fractions where whole numbers are required,
// empty values and empty names are refused.
TEST(FormatOptions, ValuesAreCheckedAndReachTheRecord) {
    struct TCase {
        const char* text;
        const char* error; // "" when it is taken
    } cases[] = {
        {"WebpQuality=90", ""},
        {"webpquality=-1", ""},
        {"WebpQuality=101", "bad value for WebpQuality: '101' (-1 to 100)"},
        {"WebpQuality=9.5", "bad value for WebpQuality: '9.5' (-1 to 100)"},
        {"WebpLossless=yes", ""},
        {"WebpLossless=2", "bad value for WebpLossless: '2' (0 or 1)"},
        {"TiffCompression=Deflate", ""},
        {"TiffCompression=", "bad value for TiffCompression: ''"},
        {"J2kRate=0.25", ""},
        {"J2kRate=0", "bad value for J2kRate: '0' (0.001 to 1)"},
        {"J2kRate=nan", "bad value for J2kRate"},
        {"J2kProgression=rlcp", ""},
        {"HeifChroma=444", ""},
        {"HeifChroma=4:4:4", "bad value for HeifChroma: '4:4:4' (420, 422, 444, 0 to 2)"},
        {"AvifSpeed=10", "bad value for AvifSpeed: '10' (0 to 9)"},
        {"=3", "unknown format option ''"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TFormatSetting setting;
        const std::string error = ParseFormatSetting(c.text, setting);
        // The check is rfind at 0, so it only requires the message to begin with the expected
        // text. This lets the "nan" case check the start of the message and nothing else.
        if (*c.error)
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else
            EXPECT_EQ(error, "");
    }

    std::vector<TFormatSetting> settings;
    for (const char* text : {"WebpQuality=90", "WebpLossless=yes", "TiffCompression=deflate",
                             "J2kRate=0.25", "J2kProgression=rlcp", "JxlEffort=3", "HeifChroma=444",
                             "AvifSpeed=2", "HeifQuality=70"}) {
        TFormatSetting s;
        ASSERT_EQ(ParseFormatSetting(text, s), "") << text;
        settings.push_back(s);
    }
    // ApplyFormatSettings writes only the fields named in the settings. Text values such as
    // "deflate" and "rlcp" arrive in the record as numbers.
    TIOParamsVals params;
    ApplyFormatSettings(params, settings);
    EXPECT_EQ(params.WebpQuality, 90);
    EXPECT_TRUE(params.WebpLossless);
    EXPECT_EQ(params.TiffCompression, 10);
    EXPECT_DOUBLE_EQ(params.J2kRate, 0.25);
    EXPECT_EQ(params.J2kProgression, 1);
    EXPECT_EQ(params.JxlEffort, 3);
    EXPECT_EQ(params.HeifChroma, 2);
    EXPECT_EQ(params.AvifSpeed, 2);
    EXPECT_EQ(params.HeifQuality, 70);
}

// J2kRate starts at 0.1 so the test can show that LosslessSettings replaces an earlier rate with
// 1.0, alongside setting the lossless switches.
TEST(FormatOptions, LosslessSetsEveryLosslessSwitch) {
    TIOParamsVals params;
    params.J2kRate = 0.1;
    ApplyFormatSettings(params, LosslessSettings());
    EXPECT_TRUE(params.WebpLossless);
    EXPECT_TRUE(params.JxlLossless);
    EXPECT_TRUE(params.HeifLossless);
    EXPECT_DOUBLE_EQ(params.J2kRate, 1.0);
}

} // namespace
} // namespace vardelo
