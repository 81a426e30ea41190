#include "imaging/core/pixel_allocator.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vardelo {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Below this a block is not worth a huge page: the rounding would waste too much.
constexpr size_t kHugeFrom = size_t(4) << 20;

} // namespace

uint8_t* TPixelAllocator::allocate(size_t n) {
    void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n >= kHugeFrom && n <= SIZE_MAX - kHugePage) {
        const size_t rounded = (n + kHugePage - 1) & ~(kHugePage - 1);
        p = std::aligned_alloc(kHugePage, rounded);
        // Only a hint: a kernel without huge pages, or without any free, gives small ones.
        if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    }
#endif
    if (!p) p = std::malloc(n > 0 ? n : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}

void TPixelAllocator::deallocate(uint8_t* p, size_t) noexcept {
    std::free(p);
}

} // namespace vardelo
