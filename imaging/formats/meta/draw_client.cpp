// Running vardelo-draw: the request goes in a memory file that becomes the program's standard
// input, the answer comes back through a pipe on its standard output, read against a deadline.
// posix_spawn starts the program without copying this process (which may run many threads
// holding locks a copy would inherit held), and nothing is written into a pipe the program
// could leave, so a program that dies early cannot raise SIGPIPE here.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/core/codec_module.h"
#include "imaging/core/unique_fd.h"
#include "imaging/formats/meta/draw_client.h"
#include "imaging/formats/meta/meta.h"

extern char** environ;

namespace vardelo {

namespace {

using TClock = std::chrono::steady_clock;

// The started program: killed and reaped when the run is left before it ended by itself.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() {
        if (pid_ > 0) Kill(), Wait();
    }
    pid_t& Pid() { return pid_; }
    void Kill() const { ::kill(pid_, SIGKILL); }
    int Wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    // Waits until `deadline` for the program to end, then kills it; `late` tells which.
    int WaitUntil(TClock::time_point deadline, bool& late) {
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ || (done < 0 && errno != EINTR)) break;
            if (TClock::now() >= deadline) {
                late = true;
                Kill();
                return Wait();
            }
            ::usleep(10000);
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

struct TSpawnActions {
    posix_spawn_file_actions_t actions;
    TSpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~TSpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct TSpawnAttributes {
    posix_spawnattr_t attributes;
    TSpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~TSpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The request in a memory file, read from its start.
bool RequestFile(const draw::TRequest& request, const TMetafileBytes& bytes, TUniqueFd& file,
                 std::string& why) {
    TUniqueFd made(::memfd_create("vardelo-draw-request", MFD_CLOEXEC));
    if (made.Get() < 0) return why = SystemError("cannot hand the metafile to its renderer"), false;
    if (!draw::WriteAll(made.Get(), &request, sizeof request) ||
        !draw::WriteAll(made.Get(), bytes.data(), bytes.size()) ||
        ::lseek(made.Get(), 0, SEEK_SET) != 0)
        return why = SystemError("cannot hand the metafile to its renderer"), false;
    file.Reset(made.Release());
    return true;
}

// The program with `input` as its standard input and `output` as its standard output, every
// other descriptor of ours closed, every signal at its default and none blocked.
bool Start(const std::string& path, int input, int output, TChild& child, std::string& why) {
    TSpawnActions a;
    TSpawnAttributes s;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (posix_spawn_file_actions_adddup2(&a.actions, input, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&a.actions, output, 1) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(&a.actions, 3) != 0 ||
        posix_spawnattr_setflags(&s.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) !=
            0 ||
        posix_spawnattr_setsigmask(&s.attributes, &none) != 0 ||
        posix_spawnattr_setsigdefault(&s.attributes, &all) != 0)
        return why = "cannot start the metafile renderer: out of memory", false;
    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    if (const int err =
            posix_spawn(&child.Pid(), path.c_str(), &a.actions, &s.attributes, argv, environ);
        err != 0) {
        child.Pid() = -1;
        return why = "cannot start the metafile renderer " + path + ": " + std::strerror(err),
               false;
    }
    return true;
}

// Reads exactly `size` bytes before `deadline`; false on end of data, error or time out (then
// `timedOut` is set).
bool ReadAll(int fd, void* data, size_t size, TClock::time_point deadline, bool& timedOut) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) return timedOut = true, false;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// What the program answered, as far as it got.
struct TAnswer {
    int rows = 0;
    bool sized = false;
    int width = 0, height = 0;
    std::string reason; // the program's own
    // Not an answer at all: the program is stopped at once. An answer that ends within an item
    // is not garbled: the program's end (a signal, most likely) tells why.
    bool garbled = false;
    bool timedOut = false;
};

void ReadAnswer(int fd, const draw::TRequest& request, const TDrawnRow* row,
                TClock::time_point deadline, TAnswer& answer) {
    const bool drawing = request.job != draw::TJob::MeasureWmf;
    std::vector<uint32_t> pixels(drawing ? size_t(request.width) : 0);
    bool& late = answer.timedOut;
    // Until the program closes its end: an answer is complete only when the program ended.
    for (char tag = 0; ReadAll(fd, &tag, 1, deadline, late);) {
        bool known = false, read = false;
        if (tag == draw::kRow && drawing && answer.rows < request.height) {
            known = true;
            read = ReadAll(fd, pixels.data(), pixels.size() * 4, deadline, late);
            if (read) (*row)(answer.rows++, pixels.data());
        } else if (tag == draw::kSize && !drawing && !answer.sized) {
            int32_t size[2] = {0, 0};
            known = true;
            read = answer.sized = ReadAll(fd, size, sizeof size, deadline, late);
            answer.width = size[0], answer.height = size[1];
        } else if (tag == draw::kError && answer.reason.empty()) {
            uint32_t length = 0;
            read = ReadAll(fd, &length, sizeof length, deadline, late);
            known = !read || (length > 0 && length <= draw::kMaxReasonBytes);
            if (read && known) {
                answer.reason.resize(length);
                read = ReadAll(fd, answer.reason.data(), length, deadline, late);
            }
        }
        if (!known || !read) {
            answer.garbled = !known;
            return;
        }
    }
}

std::string SignalReason(int signal) {
    if (signal == SIGXCPU)
        return "the metafile renderer ran out of processor time (" +
               std::to_string(draw::kDrawSeconds) + " seconds) drawing the picture";
    return "the metafile renderer crashed drawing the picture (signal " + std::to_string(signal) +
           ")";
}

bool RunProgram(const draw::TRequest& request, const TMetafileBytes& bytes, const TDrawnRow* row,
                TAnswer& answer, std::string& why) {
    std::string looked;
    const std::string path = DrawProgramPath(looked);
    // Without the program (the codecs package not installed) the reason names what brings it.
    if (path.empty())
        return why = IEModuleMissingReason(
                   request.job == draw::TJob::DrawEmf ? kEmfFormat : kWmfFormat, false),
               false;
    TUniqueFd input;
    if (!RequestFile(request, bytes, input, why)) return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return why = SystemError("cannot start the metafile renderer"), false;
    TUniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    TChild child;
    if (!Start(path, input.Get(), writeEnd.Get(), child, why)) return false;
    input.Close();
    writeEnd.Close();

    const auto deadline = TClock::now() + std::chrono::seconds(draw::kDrawSeconds);
    ReadAnswer(readEnd.Get(), request, row, deadline, answer);
    const bool killed = answer.timedOut || answer.garbled;
    if (killed) child.Kill();
    readEnd.Close();
    const int status = killed ? child.Wait() : child.WaitUntil(deadline, answer.timedOut);
    if (answer.timedOut)
        return why = "drawing the picture took longer than " + std::to_string(draw::kDrawSeconds) +
                     " seconds",
               false;
    if (WIFSIGNALED(status) && !answer.garbled) return why = SignalReason(WTERMSIG(status)), false;
    if (!answer.reason.empty()) return why = answer.reason, false;
    if (answer.garbled) return why = "the metafile renderer's answer is garbled", false;
    const bool complete =
        request.job == draw::TJob::MeasureWmf ? answer.sized : answer.rows == request.height;
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return why = "the metafile renderer stopped before the picture was drawn", false;
    return true;
}

} // namespace

bool DrawInProgram(const draw::TRequest& request, const TMetafileBytes& bytes, const TDrawnRow& row,
                   std::string& why) {
    TAnswer answer;
    return RunProgram(request, bytes, &row, answer, why);
}

bool MeasureInProgram(const TMetafileBytes& bytes, int& width, int& height, std::string& why) {
    draw::TRequest request;
    request.job = draw::TJob::MeasureWmf;
    request.metafileBytes = bytes.size();
    TAnswer answer;
    if (!RunProgram(request, bytes, nullptr, answer, why)) return false;
    width = std::clamp(answer.width, 0, 1000000000);
    height = std::clamp(answer.height, 0, 1000000000);
    return true;
}

} // namespace vardelo
