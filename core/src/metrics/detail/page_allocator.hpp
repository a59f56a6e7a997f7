// An allocator for large arrays that are freed while the call that made them still
// runs (the blocks of a sparse result, freed one by one as they are joined): an
// allocation of kOwnPagesBytes or more gets pages of its own, mapped for it and
// unmapped when it is freed, so its memory goes back to the system at once. glibc's
// malloc maps only allocations above its mmap threshold, and that threshold rises to
// the size of every mapped allocation freed (up to 32 MiB; a worker's scratch of 2 MiB
// raises it): blocks of a few MiB then come from the heap, whose freed chunks stay
// resident while the joined result takes fresh pages (a sparse match of 39 MiB peaked
// at 93 MiB that way, 52 MiB with blocks of their own pages). Smaller allocations, and
// systems other than Linux, use operator new. Thread-safe; one system call per large
// allocation and per free.
#pragma once

#include <cstddef>
#include <new>

namespace vorlith::metrics::detail {

inline constexpr std::size_t kOwnPagesBytes = std::size_t{64} << 10;

void* allocate_pages(std::size_t bytes);
// Takes the size given to allocate_pages.
void release_pages(void* p, std::size_t bytes) noexcept;

template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_pages(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_pages(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vorlith::metrics::detail
