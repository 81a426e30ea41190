// Codec modules: loaded once from the module folder whichever thread asks first, and a module
// that is missing, stale or broken gives a reason naming it and its package.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/codec_module.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/media/media.h"
#include "tests/process_settings.h"

namespace vardelo {
namespace {

// Eight threads ask for the same probe module at once. Every thread must get the identical exports
// pointer, so the module is loaded once and later askers share that first result.
TEST(CodecModule, LoadsOnceWhicheverThreadAsksFirst) {
    const test::TScopedEnv folder("VARDELO_MODULE_DIR", std::string(VARDELO_TEST_MODULES));
    const TIECodecModule probe{.Name = "probe", .Title = "probe", .Package = "probe-pkg"};
    EXPECT_TRUE(IEModuleInstalled(probe));
    // Each thread writes only its own slot, and all threads are joined before any slot is read.
    std::vector<const TIEModuleExports*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            std::string why;
            got[i] = IELoadModule(probe, why);
        });
    for (std::thread& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (const TIEModuleExports* e : got) EXPECT_EQ(e, got[0]);
    ASSERT_EQ(got[0]->CodecCount, 1u);

    // The module's own code runs.
    bool aborting = false;
    std::string reason;
    TProgressRecord progress{.Aborting = &aborting, .Reason = &reason};
    TMemoryStream stream;
    TIEBitmap bitmap;
    TIOParamsVals params;
    // The probe's own reader writes its message through progress.Reason, which shows the exports
    // point into the loaded code.
    got[0]->Codecs[0].Reader(stream, bitmap, params, progress, false, nullptr);
    EXPECT_EQ(reason, "read by the probe module");
}

TEST(CodecModule, AModuleThatCannotBeHadSaysWhy) {
    const test::TScopedEnv folder("VARDELO_MODULE_DIR", std::string(VARDELO_TEST_MODULES));
    struct TCase {
        const char* name;
        std::string why;
    };
    // Each case is a module name and the exact reason expected for it, naming the module and its
    // package.
    const TCase cases[] = {
        {"absent", "the Vardelo absent module (package pkg) is not installed"},
        {"stale",
         std::string("the Vardelo stale module (package pkg) is from Vardelo 0.0.0, not ") +
             VARDELO_VERSION},
        {"noentry",
         "the Vardelo noentry module (package pkg) has no entry vardelo_noentry_module (" +
             std::string(VARDELO_TEST_MODULES) + "/vardelo-noentry.so)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TIECodecModule module{.Name = c.name, .Title = c.name, .Package = "pkg"};
        std::string why;
        // A failed load returns null and writes its reason into the string it is given.
        EXPECT_EQ(IELoadModule(module, why), nullptr);
        EXPECT_EQ(why, c.why);
        // The answer is kept: a second ask gives the same without trying again.
        why.clear();
        EXPECT_EQ(IELoadModule(module, why), nullptr);
        EXPECT_EQ(why, c.why);
    }
    // After its failed load, the absent module also reports itself as not installed.
    EXPECT_FALSE(IEModuleInstalled({.Name = "absent", .Title = "absent", .Package = "pkg"}));
}

// The reason is built from the direction (reading or writing), the format name, the module's title
// and its package. An optional detail is added after a colon.
TEST(CodecModule, AMissingModulesReasonNamesTheFormatTheModuleAndItsPackage) {
    EXPECT_EQ(IEModuleMissingReason(kAviFormat, false),
              "reading AVI files needs the Vardelo media module (package vardelo-codecs)");
    EXPECT_EQ(IEModuleMissingReason(kJp2Format, true),
              "writing JP2 files needs the Vardelo JPEG 2000 module (package vardelo-codecs)");
    EXPECT_EQ(IEModuleMissingReason(kJ2kFormat, false, "the module cannot be loaded: x"),
              "reading J2K files needs the Vardelo JPEG 2000 module (package vardelo-codecs): the "
              "module cannot be loaded: x");
}

} // namespace
} // namespace vardelo
