// Library-wide settings of the bitmap stores, and the available-memory query.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "imaging/core/bitmap.h"

namespace vardelo {

namespace {
// Atomic, so it can be set and read from any thread without the mutex; it holds -1 until set.
std::atomic<int64_t> gFileThresholdOverride{-1};
std::mutex gTempDirMutex;
// A function-local static, created on first use and guarded by gTempDirMutex.
std::string& TempDir() {
    static std::string dir;
    return dir;
}
} // namespace

void IESetFileThresholdOverride(int64_t bytes) {
    gFileThresholdOverride = bytes;
}
int64_t IEFileThresholdOverride() {
    return gFileThresholdOverride;
}

void IESetTempDirectory(const std::string& dir) {
    std::lock_guard lock(gTempDirMutex);
    TempDir() = dir;
}
// Returns a copy taken under the lock, so a caller never sees a half-assigned string.
std::string IETempDirectory() {
    std::lock_guard lock(gTempDirMutex);
    return TempDir();
}

// Reads the Linux MemAvailable line, in KiB. Example: "MemAvailable: 2048 kB" gives 2097152 bytes.
// The result is 0 when the file cannot be opened or no line matches.
int64_t IEAvailablePhysicalMemory() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    int64_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        long long v = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &v) == 1) {
            kib = v;
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

} // namespace vardelo
