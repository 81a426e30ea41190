// vardelo-batch with the real engine when things go wrong: damaged sources fail with their
// reason and leave nothing behind, and a run killed at any moment leaves no file under a final
// name that is not a complete output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "damaged_files.h"
#include "shell_test_util.h"

// Declared so posix_spawn can pass the test's own environment on to vardelo-batch.
extern char** environ;

namespace vardelo {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kPhoto = std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg";

// Starts vardelo-batch with `args`, stdin from /dev/null, stdout and stderr into files.
pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    // The file actions run in the child before exec, so its fds 0, 1 and 2 are replaced there and
    // the test's own streams stay as they are.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{VARDELO_BATCH_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // posix_spawn wants char* entries. These point into `all`, which must stay alive and unchanged
    // until the spawn returns.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // When the spawn fails, -1 is returned and callers skip the wait.
    if (posix_spawn(&pid, VARDELO_BATCH_EXE, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid) {
    int raw = 0;
    if (::waitpid(pid, &raw, 0) != pid) return -1;
    // Maps the wait status the way shells do: a normal exit gives its code, and a signal gives 128
    // plus its number. A SIGKILL (9) gives 137.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs vardelo-batch to completion and returns its status with everything it wrote to stdout and
// stderr. Both streams are caught in files in a temporary folder.
Result Batch(const std::vector<std::string>& args) {
    TempDir io;
    const pid_t pid = Start(args, io / "out", io / "err");
    Result r;
    r.status = pid > 0 ? Wait(pid) : -1;
    r.out = ReadFile(io / "out");
    r.err = ReadFile(io / "err");
    return r;
}

// Maps each file name in the folder to its bytes. It does not descend into subfolders, and it
// includes dot files. A std::map orders the names, so two folders compare equal however their
// entries are listed.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out[e.path().filename().string()] = ReadFile(e.path().string());
    return out;
}

// One good photo comes first, then a GIF without an image and a TIFF with a compression the engine
// refuses. Each damaged file must fail with its own reason and add nothing to the output folder.
TEST(HonestBatch, DamagedFilesAfterAGoodPhotoFailWithTheirReasonAndWriteNothing) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::copy_file(kPhoto, dir / "a.jpg");
    WriteFile(dir / "b.gif", test::GifWithoutImage());
    WriteFile(dir / "c.tif", test::TiffWithCompression(34712));
    for (const char* jobs : {"1", "2"}) {
        // The output folder is emptied before each pass, so a file written by the -j 1 run cannot
        // satisfy the -j 2 checks.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        const Result r = Batch({"-j", jobs, "-o", dir / "out", "-W", "64", dir / "a.jpg",
                                dir / "b.gif", dir / "c.tif"});
        // A failed file makes the whole run exit with 1, even though the good photo was converted.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_THAT(r.out, testing::MatchesRegex("1 converted, 0 skipped, 2 failed; [0-9.]+ "
                                                 "([KMG]B|bytes?) to [0-9.]+ ([KMG]B|bytes?)\n"));
        EXPECT_NE(r.err.find(dir / "b.gif" + ": failed: GIF holds no image\n"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(dir / "c.tif" + ": failed: unsupported TIFF compression 34712\n"),
                  std::string::npos)
            << r.err;
        const auto written = Contents(dir / "out");
        // Only the good photo reaches the output folder. Exactly one entry also means no temporary
        // file was left behind by the failures.
        EXPECT_EQ(written.size(), 1u);
        EXPECT_EQ(written.count("a.jpg"), 1u);
    }
}

// The photo cut inside its scan data: libjpeg fills the missing rows and warns.
std::string TruncatedPhoto() {
    // The cut at 4000 bytes falls inside the scan, so the header is whole and only pixel data is
    // missing.
    const std::string whole = ReadFile(kPhoto);
    return whole.substr(0, 4000); // the scan starts at 3894 and ends at 4186
}

TEST(HonestBatch, AStepAfterTheLoadThatRefusesFailsItsFileAndTheRunGoesOn) {
    // The resample refuses a target over --max-pixels; whatever the step, thread or output mode,
    // each file fails with that reason and the run ends with its summary.
    TempDir dir;
    std::filesystem::copy_file(kPhoto, dir / "a.jpg");
    std::filesystem::copy_file(kPhoto, dir / "b.jpg");
    for (const char* jobs : {"1", "2"})
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string("-j ") + jobs + (json ? " --json" : ""));
            std::filesystem::remove_all(dir / "out");
            std::filesystem::create_directories(dir / "out");
            // A 2000 by 2000 target is 4,000,000 pixels, four times the 1,000,000 allowed, so
            // every file's resample is refused.
            std::vector<std::string> args{"-j",   jobs, "--max-pixels", "1000000", "-W",
                                          "2000", "-H", "2000",         "-o",      dir / "out"};
            if (json) args.push_back("--json");
            args.push_back(dir / "a.jpg");
            args.push_back(dir / "b.jpg");
            const Result r = Batch(args);
            EXPECT_EQ(r.status, 1) << r.err;
            for (const char* name : {"a.jpg", "b.jpg"}) {
                // The reason is searched for after that file's own "failed" line, so one file's
                // reason cannot satisfy the check for the other.
                const size_t line = r.err.find(dir / name + ": failed: ");
                ASSERT_NE(line, std::string::npos) << r.err;
                EXPECT_NE(r.err.find("pixel", line), std::string::npos) << r.err;
            }
            if (json) {
                // In JSON mode stdout holds exactly one line per file, each a failed record with a
                // reason. With nothing converted, the text summary carries no byte sizes.
                EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
                EXPECT_EQ(test::CountOf(r.out, "\"result\":\"failed\""), 2u) << r.out;
                EXPECT_EQ(test::CountOf(r.out, "\"reason\":"), 2u) << r.out;
            } else {
                EXPECT_EQ(r.out, "0 converted, 0 skipped, 2 failed\n");
            }
            EXPECT_TRUE(Contents(dir / "out").empty());
        }
}

TEST(HonestBatch, AFileReadWithWarningsIsWrittenAndSaysSoAndStrictFailsIt) {
    TempDir dir;
    WriteFile(dir / "cut.jpg", TruncatedPhoto());
    std::filesystem::copy_file(kPhoto, dir / "whole.jpg");
    const std::string cut = dir / "cut.jpg", whole = dir / "whole.jpg";
    // libjpeg's words: the data ran out, and the scan it was in broke off.
    const std::string warnings =
        "Premature end of JPEG file; Corrupt JPEG data: premature end of data segment";
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        // The cut photo comes first and the whole one second. Warnings alone leave the exit status
        // at 0.
        Result r = Batch({"-j", jobs, "-W", "16", "-o", dir / "out", cut, whole});
        EXPECT_EQ(r.status, 0) << r.err;
        // Stderr holds only the cut file's line, with libjpeg's two warnings joined by "; ". The
        // whole photo converts silently.
        EXPECT_EQ(r.err, cut + ": converted with warnings: " + warnings + "\n");
        EXPECT_THAT(r.out,
                    testing::MatchesRegex("2 converted \\(1 with warnings\\), 0 skipped, 0 failed; "
                                          "[0-9.]+ ([KMG]B|bytes?) to [0-9.]+ ([KMG]B|bytes?)\n"));
        EXPECT_EQ(Contents(dir / "out").size(), 2u);

        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        r = Batch({"-j", jobs, "-W", "16", "--json", "-o", dir / "out", cut, whole});
        EXPECT_EQ(r.status, 0) << r.err;
        // JSON gives the cut file the result "warning" and its warnings as a separate array. The
        // whole photo keeps the plain "converted".
        EXPECT_NE(r.out.find("\"result\":\"warning\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"warnings\":[\"Premature end of JPEG file\",\"Corrupt JPEG data: "
                             "premature end of data segment\"]"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(test::CountOf(r.out, "\"result\":\"converted\""), 1u) << r.out;

        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        // --strict turns the same warnings into a failure. The exit status becomes 1, the cut file
        // is not written, and the whole photo still is.
        r = Batch({"-j", jobs, "-W", "16", "--strict", "-o", dir / "out", cut, whole});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, cut + ": failed: " + warnings + "\n");
        EXPECT_THAT(r.out, testing::MatchesRegex("1 converted, 0 skipped, 1 failed; [0-9.]+ "
                                                 "([KMG]B|bytes?) to [0-9.]+ ([KMG]B|bytes?)\n"));
        const auto written = Contents(dir / "out");
        EXPECT_EQ(written.size(), 1u);
        EXPECT_EQ(written.count("whole.jpg"), 1u);
    }
}

TEST(HonestBatch, ExistingTargetsAreSkippedWithAReason) {
    TempDir dir;
    WriteFile(dir / "out/a.jpg", "old");
    std::filesystem::copy_file(kPhoto, dir / "a.jpg");
    // A file named like the output already exists. With --if-exists skip, the run still exits with
    // 0 and the old bytes stay.
    const Result r = Batch({"-o", dir / "out", "--if-exists", "skip", dir / "a.jpg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(dir / "a.jpg" + ": skipped: a file of this name is already in the "
                                         "output folder"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(dir / "out/a.jpg"), "old");
}

TEST(HonestBatch, StaleTemporaryFilesOfGoneProcessesAreRemovedOthersKept) {
    TempDir dir;
    std::filesystem::copy_file(kPhoto, dir / "a.jpg");
    // A pid that certainly ended: a child of ours, reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // Temporary files are named ".<output>.vardelo-<pid>-<suffix>". The pid here belongs to a
    // process that has ended, so its file counts as stale.
    const std::string stale = dir / ("out/.a.jpg.vardelo-" + std::to_string(gone) + "-abcdEFGH");
    const std::string live =
        dir / ("out/.b.jpg.vardelo-" + std::to_string(::getpid()) + "-abcdEFGH");
    const std::string other = dir / "out/.c.jpg.vardelo-notapid";
    for (const std::string& f : {stale, live, other}) WriteFile(f, "partial");
    const Result r = Batch({"-o", dir / "out", dir / "a.jpg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(live));  // a save of a running process
    EXPECT_TRUE(Exists(other)); // not one of ours
    EXPECT_TRUE(Exists(dir / "out/a.jpg"));
}

// Kills a run with SIGKILL when the `count`-th name appears in the output folder (a temporary
// file being created, or an output put in place), whatever it is doing then. Returns after the
// run has ended, killed or not.
void KillAtTheNthName(const std::vector<std::string>& args, const std::string& folder, int count,
                      const std::string& scratch) {
    // The watch is set before the run starts, so no name created early is missed. IN_CLOEXEC keeps
    // the spawned child from inheriting it.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CREATE sees a temporary file appear, and IN_MOVED_TO sees an output renamed into place.
    // Each counts as one name.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    const pid_t pid = Start(args, scratch + ".out", scratch + ".err");
    ASSERT_GT(pid, 0);
    // A pidfd turns readable when the run exits, so the wait loop can stop. If pidfd_open fails,
    // `exited` is negative and only the watch is polled.
    const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
    int seen = 0;
    while (seen < count) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
        // No time limit: either a name appears or the run ends.
        if (::poll(fds, exited >= 0 ? 2 : 1, -1) < 0) break;
        if (fds[0].revents & POLLIN) {
            // One read can return several events. Each is a header followed by e->len name bytes,
            // so the walk steps by both and counts one name per event.
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                ++seen;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        } else if (exited >= 0 && (fds[1].revents & POLLIN)) {
            break;
        }
    }
    ::kill(pid, SIGKILL);
    Wait(pid);
    if (exited >= 0) ::close(exited);
    ::close(watch);
}

TEST(HonestBatch, RunKilledAtAnyMomentLeavesOnlyCompleteOutputsAndTheRerunFinishesThem) {
    TempDir dir;
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir / ("src/p" + std::to_string(i) + ".jpg");
        std::filesystem::create_directories(dir / "src");
        std::filesystem::copy_file(kPhoto, path);
        sources.push_back(path);
    }
    auto args = [&](const std::string& out, const char* jobs) {
        // --if-exists skip makes the rerun keep outputs the killed run already completed and write
        // only the rest.
        std::vector<std::string> a{"-j", jobs, "-W", "300", "-o", out, "--if-exists", "skip"};
        a.insert(a.end(), sources.begin(), sources.end());
        return a;
    };
    std::filesystem::create_directories(dir / "ref");
    // A single-job run that is never interrupted gives the bytes every output must match.
    ASSERT_EQ(Batch(args(dir / "ref", "1")).status, 0);
    const auto reference = Contents(dir / "ref");
    ASSERT_EQ(reference.size(), sources.size());

    // Names appear in pairs per file (its temporary file, then the output), so these moments
    // fall while writing the first file, right after it, in the middle and near the end.
    int run = 0;
    for (const char* jobs : {"1", "2"})
        for (int moment : {1, 2, 3, 6, 9, 11}) {
            const std::string out = dir / ("out" + std::to_string(run++));
            std::filesystem::create_directories(out);
            // The killed run's stdout and stderr go to files under dir named "killed", outside the
            // watched folder, so they add no names.
            KillAtTheNthName(args(out, jobs), out, moment, dir / "killed");
            for (const auto& [name, bytes] : Contents(out)) {
                if (name[0] == '.') continue; // a temporary file; the next run takes it away
                ASSERT_TRUE(reference.count(name)) << name;
                // Any file under a final name must equal the reference byte for byte. A partly
                // written output would fail here.
                EXPECT_EQ(bytes, reference.at(name))
                    << name << " is not complete after a kill at name " << moment;
            }
            const Result again = Batch(args(out, jobs));
            EXPECT_EQ(again.status, 0) << again.err;
            // The rerun must leave the folder exactly like the reference. Because Contents
            // includes dot files, a temporary file left by the kill must be gone too.
            EXPECT_EQ(Contents(out), reference) << "killed at name " << moment << ", -j " << jobs;
        }
}

} // namespace
} // namespace vardelo
