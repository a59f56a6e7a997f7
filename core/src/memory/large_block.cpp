#include <cstdint>
#include <cstdlib>
#include <new>

#include "vorlith/memory/large_block.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vorlith::memory {

void* allocate_block(std::size_t bytes) {
    void* p = ::operator new(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kLargeBlockBytes) {
        // Advice only, on the whole pages inside the block: without huge pages the block
        // is an ordinary one. The block itself comes from the ordinary heap, which keeps
        // and reuses freed blocks of moderate size across calls.
        static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (at + page - 1) / page * page;
        const std::uintptr_t last = (at + bytes) / page * page;
        if (last > first)
            (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return p;
}

void release_block(void* p, std::size_t) noexcept { ::operator delete(p); }

}  // namespace vorlith::memory
