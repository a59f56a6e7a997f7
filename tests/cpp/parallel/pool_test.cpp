/*
 * Tests the process-wide worker pool and the helpers built on it. ScopedTestPool sets a worker
 * count for one test, and the checks show that map, filter, collect and reduce_best keep input
 * order whatever that count is. try_map returns the error of a failing item instead of a partial
 * vector, and a throwing body rethrows in the caller. AccessGate is checked to allow many shared
 * holders or one exclusive holder, never both.
 */
#include "vorlith/parallel/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "vorlith/parallel/access_gate.hpp"

namespace vorlith::parallel {
namespace {

TEST(Pool_Size, FirstRequestWinsAndLaterOnesAreRefused) {
    // The first parallel work or request creates the pool; only one request can win.
    const bool first = request_pool_size(3);
    EXPECT_TRUE(pool_exists());
    // Once the pool exists, later requests are refused.
    EXPECT_FALSE(request_pool_size(5));
    if (first) {
        EXPECT_EQ(pool_size(), 3u);
    }
}

TEST(Pool_Order, HelpersKeepInputOrderForAnyPoolSize) {
    const std::size_t n = 10007;
    std::vector<std::uint64_t> expected_map(n);
    // Each value, i·i mod 1009, depends only on i, so any reordering shows.
    for (std::size_t i = 0; i < n; ++i) expected_map[i] = i * i % 1009;
    // 10007 is prime, so 2, 7 and 16 workers all get uneven shares.
    for (std::size_t workers : {1, 2, 7, 16}) {
        ScopedTestPool pool(workers);
        EXPECT_EQ(map(n, [](std::size_t i) { return std::uint64_t(i * i % 1009); }), expected_map);
        auto odd = filter(n, [](std::size_t i) { return i % 2 == 1; });
        // Indices 0 to 10006 hold 5003 odd ones, and filter must return them in ascending order.
        ASSERT_EQ(odd.size(), n / 2);
        EXPECT_TRUE(std::is_sorted(odd.begin(), odd.end()));
        auto collected = collect(n, [](std::size_t i) -> std::optional<std::size_t> {
            return i % 3 == 0 ? std::optional<std::size_t>(i) : std::nullopt;
        });
        EXPECT_TRUE(std::is_sorted(collected.begin(), collected.end()));
        // Multiples of 3 from 0 to 10005: (10007 + 2) / 3 = 3336.
        EXPECT_EQ(collected.size(), (n + 2) / 3);
        // Many equal maxima: the earliest index must win.
        auto best = reduce_best(
            n, [](std::size_t i) { return i % 100; }, [](auto x, auto y) { return x > y; });
        ASSERT_TRUE(best);
        // i % 100 first reaches 99 at index 99, and best->first is that index.
        EXPECT_EQ(best->first, 99u);
    }
}

TEST(Pool_TryMap, StopsAtFailureWithoutPartialResults) {
    ScopedTestPool pool(4);
    auto ok = try_map(100, [](std::size_t i) -> Result<int> { return static_cast<int>(i); });
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value()[99], 99);
    // Only index 500 of 100000 fails. The result carries that error and no values.
    auto bad = try_map(100000, [](std::size_t i) -> Result<int> {
        if (i == 500) return invalid_config("item 500");
        return static_cast<int>(i);
    });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(to_text(bad.error()), "invalid configuration: item 500");
}

TEST(Pool_Exceptions, BodyExceptionReachesCaller) {
    ScopedTestPool pool(4);
    // The InternalError thrown by one worker's body reaches the caller with its type intact.
    EXPECT_THROW(for_each_index(1000,
                                [](std::size_t i) {
                                    if (i == 777) throw InternalError("broken");
                                }),
                 InternalError);
}

TEST(AccessGate_Rules, SharedOrExclusiveNeverBoth) {
    AccessGate gate;
    // Shared holds stack, and an exclusive try fails until both are released.
    ASSERT_TRUE(gate.try_shared());
    ASSERT_TRUE(gate.try_shared());
    EXPECT_FALSE(gate.try_exclusive());
    gate.release_shared();
    gate.release_shared();
    ASSERT_TRUE(gate.try_exclusive());
    // While the exclusive hold is in place, both kinds of try fail.
    EXPECT_FALSE(gate.try_shared());
    EXPECT_FALSE(gate.try_exclusive());
    gate.release_exclusive();
    EXPECT_TRUE(gate.try_shared());
    gate.release_shared();
}

TEST(AccessGate_Threads, ConcurrentReadersAndWritersNeverOverlap) {
    AccessGate gate;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20000; ++k) {
                // About a quarter of the steps try for exclusive access. Failed tries are skipped,
                // not retried.
                if ((t + k) % 4 == 0) {
                    if (!gate.try_exclusive()) continue;
                    // A nonzero earlier writer count, or any reader inside the exclusive section,
                    // marks an overlap.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) overlap = true;
                    writers.fetch_sub(1);
                    gate.release_exclusive();
                } else {
                    if (!gate.try_shared()) continue;
                    readers.fetch_add(1);
                    if (writers.load() != 0) overlap = true;
                    readers.fetch_sub(1);
                    gate.release_shared();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_FALSE(overlap.load());
}

}  // namespace
}  // namespace vorlith::parallel
