// The available-memory query behind the bitmap stores' file threshold.
#include <cstdio>
#include <cstring>

#include "imaging/core/bitmap.h"

namespace vardelo {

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
