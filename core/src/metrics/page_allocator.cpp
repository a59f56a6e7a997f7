/*
 * Large requests on Linux are served as private anonymous mappings that munmap hands back to the
 * system at once; smaller ones, and all requests elsewhere, come from operator new.
 */
#include "metrics/detail/page_allocator.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorlith::metrics::detail {

void* allocate_pages(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kOwnPagesBytes) {
        void* p =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
#endif
    return ::operator new(bytes);
}

// The byte count must match the allocation's, since the same kOwnPagesBytes test picks munmap or
// operator delete.
void release_pages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__)
    if (bytes >= kOwnPagesBytes) {
        (void)::munmap(p, bytes);
        return;
    }
#endif
    ::operator delete(p);
}

}  // namespace vorlith::metrics::detail
