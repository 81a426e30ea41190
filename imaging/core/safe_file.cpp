#include "imaging/core/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "imaging/core/errors.h"
#include "imaging/core/overwrite_in_place.h"

namespace vardelo {

namespace {

[[noreturn]] void RaiseCreate(const std::string& fileName, int err) {
    throw EFCreateError(ErrnoMessage("Cannot create file", fileName, err));
}

// Follows a symbolic link so that the link stays and the file it names is replaced.
std::string ResolveTarget(const std::string& fileName) {
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return fileName;
    std::unique_ptr<char, void (*)(void*)> real(::realpath(fileName.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : fileName;
}

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        base = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

// Temporary files are named ".<target name>.vardelo-<pid>-<8 letters>", so a later run can tell
// which ones a process that is gone left behind.
constexpr char kTempMark[] = ".vardelo-";

// The pid in a temporary file's name, 0 when the name is not one of ours.
pid_t TempOwner(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string::npos) return 0;
    const size_t digits = mark + sizeof kTempMark - 1;
    const size_t dash = name.find('-', digits);
    if (dash == std::string::npos || dash == digits || name.size() - dash - 1 != 8) return 0;
    long pid = 0;
    for (size_t i = digits; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9' || pid > 1'000'000'000) return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid_t(pid);
}

// Puts `from` under the name `to` only if no file has that name yet: a file that appeared
// meanwhile is never replaced. 0 or the errno.
int PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    // A file system without that rename: a hard link refuses an existing name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP) return err;
    // Neither (FAT and the like): the last look and the rename are as close as it gets.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string s(8, 'x');
    for (char& c : s) c = kChars[rng() % (sizeof(kChars) - 1)];
    return s;
}

} // namespace

std::string Renamed(std::string message, const std::string& from, const std::string& to) {
    if (from.empty()) return message;
    for (size_t at = message.find(from); at != std::string::npos;
         at = message.find(from, at + to.size()))
        message.replace(at, from.size(), to);
    return message;
}

TIESafeFile::TIESafeFile(const std::string& fileName) : fileName_(fileName) {
    if (fileName.empty()) RaiseCreate(fileName, ENOENT);
    target_ = ResolveTarget(fileName);

    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) RaiseCreate(fileName, EISDIR);
        // Replacing by rename would get round a read-only target; refuse as opening would.
        if (::access(target_.c_str(), W_OK) != 0) RaiseCreate(fileName, errno);
        targetExists_ = true;
        targetMode_ = st.st_mode & 07777;
        targetUid_ = st.st_uid;
        targetGid_ = st.st_gid;
        // A device or a pipe cannot be replaced by renaming a file over it (that would put a
        // plain file in place of /dev/null): its bytes go to it in place, once complete.
        if (!S_ISREG(st.st_mode)) {
            stream_ = std::make_unique<TMemoryStream>();
            return;
        }
    }

    std::string folder, base;
    SplitPath(target_, folder, base);
    CreateTemporary(folder, base);
}

void TIESafeFile::CreateTemporary(const std::string& folder, const std::string& base) {
    // Hidden and recognisable, in the target's folder so that the rename stays on one device.
    const std::string stem = folder + "/." + (base.size() > 200 ? base.substr(0, 200) : base) +
                             kTempMark + std::to_string(::getpid()) + "-";
    int err = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stem + RandomSuffix();
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            err = errno;
            if (err == EEXIST) continue;
            break;
        }
        // Reopen through the stream and make sure it is still the file just created.
        struct stat mine {
        }, theirs{};
        ::fstat(fd, &mine);
        try {
            auto stream = std::make_unique<TFileStream>(name, TFileMode::ReadWrite);
            if (::fstat(stream->Handle(), &theirs) != 0 || theirs.st_ino != mine.st_ino ||
                theirs.st_dev != mine.st_dev) {
                ::close(fd);
                RaiseCreate(fileName_, EEXIST);
            }
            ::close(fd);
            tempName_ = name;
            stream_ = std::move(stream);
            return;
        } catch (const EFOpenError& e) {
            ::close(fd);
            ::unlink(name.c_str());
            throw EFCreateError(Renamed(e.what(), name, fileName_));
        }
    }
    // The folder takes no new files. A writable target can still be replaced in place, so the
    // bytes wait in memory until the write has succeeded.
    if (targetExists_ && (err == EACCES || err == EPERM)) {
        stream_ = std::make_unique<TMemoryStream>();
        return;
    }
    RaiseCreate(fileName_, err ? err : EEXIST);
}

TIESafeFile::~TIESafeFile() {
    if (!done_) Discard();
}

void TIESafeFile::Discard() {
    done_ = true;
    stream_.reset();
    if (!tempName_.empty()) ::unlink(tempName_.c_str());
}

void TIESafeFile::Commit() {
    if (done_) return;
    done_ = true;
    if (tempName_.empty()) {
        // In-memory mode: the whole new content is at hand before the target is touched.
        const std::vector<uint8_t> bytes = std::move(static_cast<TMemoryStream&>(*stream_).Data());
        stream_.reset();
        IEOverwriteInPlace(target_, bytes, fileName_);
        return;
    }
    auto* file = static_cast<TFileStream*>(stream_.get());
    const auto fail = [&](const EStreamError& e) {
        stream_.reset();
        ::unlink(tempName_.c_str());
        throw EFCreateError(Renamed(e.what(), tempName_, fileName_));
    };
    try {
        file->Flush();
    } catch (const EStreamError& e) {
        fail(e);
    }
    int err = 0;
    if (targetExists_) {
        // Owner and group too where allowed (a save as root keeps the user's file the user's);
        // before the mode, since a change of owner may clear set-id bits.
        if ((targetUid_ != ::geteuid() || targetGid_ != ::getegid()) &&
            ::fchown(file->Handle(), targetUid_, targetGid_) != 0)
            (void)!::fchown(file->Handle(), uid_t(-1), targetGid_);
        if (::fchmod(file->Handle(), targetMode_) != 0) err = errno;
    }
    if (!err && ::fsync(file->Handle()) != 0) err = errno;
    if (!err) {
        try {
            file->Close();
        } catch (const EStreamError& e) {
            fail(e);
        }
    }
    stream_.reset();
    // A new file appears under its name only complete, and never over a file that another
    // program put there while this one was writing.
    if (!err) {
        if (targetExists_)
            err = ::rename(tempName_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        else
            err = PlaceWithoutReplacing(tempName_, target_);
    }
    if (err) {
        ::unlink(tempName_.c_str());
        if (err == EEXIST)
            throw EFCreateError("Cannot write file '" + fileName_ +
                                "': a file of this name appeared while it was being written");
        throw EFCreateError(ErrnoMessage("Cannot write file", fileName_, err));
    }
}

int IERemoveStaleTemporaries(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                            ::closedir);
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const pid_t owner = TempOwner(name);
        // Only files of a process that is gone: a running save keeps its own.
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

} // namespace vardelo
