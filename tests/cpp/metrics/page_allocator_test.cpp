#include "metrics/detail/page_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace vorlith::metrics::detail {
namespace {

template <class T>
using PageVector = std::vector<T, PageAllocator<T>>;

TEST(PageAllocator_Vectors, GrowingPastTheThresholdKeepTheirValues) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{3}, kOwnPagesBytes / 4 - 1,
                                kOwnPagesBytes / 4, 5 * kOwnPagesBytes}) {
        PageVector<std::uint32_t> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint32_t>(i * 7));
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(v[i], i * 7) << n;
        PageVector<std::uint32_t> moved = std::move(v);
        ASSERT_EQ(moved.size(), n);
    }
}

#if defined(__linux__)
// Resident pages of this process, from /proc/self/statm.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// glibc's malloc maps a large allocation, and once it is freed serves allocations
// up to its size from the heap: blocks of 1 MiB with small allocations between them
// then stay resident after they are freed. Blocks of pages of their own do not.
TEST(PageAllocator_Release, FreedArraysLeaveResidentMemoryWhereTheHeapWouldKeepThem) {
    static char* volatile scratch = nullptr;  // volatile: the pair is not optimised away
    scratch = new char[std::size_t{8} << 20];
    scratch[0] = 1;
    delete[] scratch;
    constexpr std::size_t kBlocks = 16;
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    std::vector<PageVector<char>> blocks;
    std::vector<std::unique_ptr<char[]>> pins;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.emplace_back(kBlockBytes, 'x');
        pins.emplace_back(new char[64]);
    }
    const std::size_t full = resident_bytes();
    blocks.clear();
    EXPECT_LT(resident_bytes() + (kBlocks - 2) * kBlockBytes, full);
}
#endif

}  // namespace
}  // namespace vorlith::metrics::detail
