// The peak of heap bytes in use while a piece of code runs, measured through the sanitizer
// allocator's hooks. Builds without AddressSanitizer have no hooks; Available() then says so
// and memory tests skip.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
// Weak: present only when AddressSanitizer is linked in.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*))
    __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace vardelo::testing {

class TPeakMemory {
public:
    static bool Available() { return Install(); }

    // Starts a measurement: the peak counts from the bytes in use now.
    TPeakMemory() {
        Install();
        base_ = current_.load();
        peak_.store(base_);
    }
    // Bytes in use above the start at the highest point since.
    int64_t PeakBytes() const { return peak_.load() - base_; }

private:
    static bool Install() {
        static const bool installed = [] {
            if (!__sanitizer_install_malloc_and_free_hooks || !__sanitizer_get_allocated_size)
                return false;
            return __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        }();
        return installed;
    }
    static void OnMalloc(const volatile void*, size_t size) {
        const int64_t now = current_.fetch_add(int64_t(size)) + int64_t(size);
        int64_t peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
    }
    static void OnFree(const volatile void* p) {
        if (p) current_.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)));
    }

    static inline std::atomic<int64_t> current_{0};
    static inline std::atomic<int64_t> peak_{0};
    int64_t base_ = 0;
};

} // namespace vardelo::testing
