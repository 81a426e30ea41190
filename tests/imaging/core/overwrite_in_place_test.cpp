#include "imaging/core/overwrite_in_place.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "imaging/core/errors.h"
#include "imaging/core/safe_file.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

// Files of this process may not grow past `bytes` while in scope: the way to make a write fail
// halfway on any file system, as root too. The signal such a write raises is ignored meanwhile.
class TScopedFileSizeLimit {
public:
    explicit TScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~TScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }
    TScopedFileSizeLimit(const TScopedFileSizeLimit&) = delete;
    TScopedFileSizeLimit& operator=(const TScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldSignal_ = SIG_DFL;
};

TEST(OverwriteInPlace, NewContentReplacesTheOldWhateverItsLength) {
    test::TTempDir dir;
    const std::string target = dir.Path("photo.png");
    for (const size_t size : {size_t(5000), size_t(3), size_t(0), size_t(70000)}) {
        test::WriteFileBytes(target, Bytes(1000, 'o'));
        const Bytes fresh(size, 'n');
        IEOverwriteInPlace(target, fresh, "photo.png");
        EXPECT_EQ(test::ReadFileBytes(target), fresh) << size;
    }
}

// A write that fails halfway leaves the old content, and the error says why and that it did.
TEST(OverwriteInPlace, AWriteFailingHalfwayKeepsTheOldContent) {
    test::TTempDir dir;
    const std::string target = dir.Path("photo.png");
    const Bytes old(3000, 'o');
    test::WriteFileBytes(target, old);
    try {
        const TScopedFileSizeLimit limit(8192);
        IEOverwriteInPlace(target, Bytes(20000, 'n'), "shown.png");
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        // Refused when room is reserved, or put back after the write failed: either way said.
        const std::string what = e.what();
        EXPECT_TRUE(what ==
                        "Cannot write file 'shown.png': File too large; the file is unchanged" ||
                    what == "Cannot write file 'shown.png': File too large; the file keeps its old "
                            "content")
            << what;
    }
    EXPECT_EQ(test::ReadFileBytes(target), old);
}

// A device is written in place, never replaced by a file, and its refusal is the save's error.
TEST(OverwriteInPlace, SafeSaveToAFullDeviceFailsWithTheReason) {
    struct stat before {};
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode))
        GTEST_SKIP() << "no /dev/full";
    try {
        TIESafeFile out("/dev/full");
        out.Stream().WriteString("new bytes");
        out.Commit();
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file '/dev/full': No space left on device");
    }
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

} // namespace
} // namespace vardelo
