// Allocator for the pixel store of large bitmaps. A photo's pixels are written once, right
// after allocation, so the cost of the first touch matters: in 4 KiB pages a 12 MP photo takes
// some nine thousand page faults, a fifth of a whole load-resample-save run. Large blocks are
// therefore aligned to 2 MiB and offered to the kernel for transparent huge pages, which it may
// take (a few dozen faults) or not (nothing lost).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardelo {

struct TPixelAllocator {
    using value_type = uint8_t;
    template <class U> struct rebind {
        static_assert(sizeof(U) == 1, "a pixel store holds bytes");
        using other = TPixelAllocator;
    };

    TPixelAllocator() = default;
    uint8_t* allocate(size_t n);                  // throws std::bad_alloc
    void deallocate(uint8_t* p, size_t) noexcept; // any block allocate returned

    friend bool operator==(const TPixelAllocator&, const TPixelAllocator&) { return true; }
};

} // namespace vardelo
