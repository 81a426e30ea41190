#include "app/cli/batch_file_lists.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vardelo {

namespace {

// Closes a descriptor this file opened; standard input is left open.
struct TOwnedFd {
    int Fd = -1;
    bool Owned = false;
    ~TOwnedFd() {
        if (Owned) ::close(Fd);
    }
};

// The whole content of `fd`; false with errno set when a read fails (a folder fails here).
bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(buffer, size_t(n));
    }
}

std::string ReadList(const std::string& path, int standardInput, std::string& text) {
    TOwnedFd fd;
    if (path == "-") {
        fd.Fd = standardInput;
    } else {
        fd.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        fd.Owned = fd.Fd >= 0;
    }
    if (fd.Fd < 0 || !ReadAll(fd.Fd, text))
        return "file list '" + path + "': " + std::strerror(errno);
    return {};
}

} // namespace

std::vector<std::string> SplitFileList(std::string_view text, char separator) {
    std::vector<std::string> paths;
    while (!text.empty()) {
        const size_t end = text.find(separator);
        std::string_view entry = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (separator == '\n' && entry.ends_with('\r')) entry.remove_suffix(1);
        if (!entry.empty()) paths.emplace_back(entry);
    }
    return paths;
}

std::string ExpandFileLists(TBatchOptions& options, int standardInput) {
    const char separator = options.NullSeparated ? '\0' : '\n';
    std::vector<std::vector<std::string>> lists;
    for (const TBatchOptions::TFileList& list : options.FileLists) {
        std::string text;
        if (std::string error = ReadList(list.Path, standardInput, text); !error.empty())
            return error;
        lists.push_back(SplitFileList(text, separator));
    }
    // From the last list back, so the positions of the earlier ones still hold.
    for (size_t i = lists.size(); i-- > 0;)
        options.Inputs.insert(options.Inputs.begin() + std::ptrdiff_t(options.FileLists[i].At),
                              lists[i].begin(), lists[i].end());
    return {};
}

} // namespace vardelo
