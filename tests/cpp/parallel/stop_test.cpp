/*
 * Tests cancellation of pool work through StopToken and StopScope. A scope ties a token, and
 * optionally a poller with a context pointer, to the calling thread. for_each_index throws
 * Cancelled once a stop is requested, and workers see the caller's token through
 * current_stop_token. The tests also check that oversized pool requests clamp to max_pool_size and
 * that nested run_ranges calls from workers complete.
 */
#include "vorlith/parallel/stop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vorlith/parallel/pool.hpp"

namespace vorlith::parallel {
namespace {

using namespace std::chrono_literals;

TEST(Stop_Pool, HugeSizesTakeTheCap) {
    // A request for 2^62 workers is clamped to the cap: four per hardware thread, counting at
    // least one thread.
    ScopedTestPool pool(std::uint64_t{1} << 62);
    EXPECT_EQ(pool.size(), max_pool_size());
    EXPECT_EQ(max_pool_size(), 4 * static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency())));
    std::atomic<int> ran{0};
    // All 1000 indices still run on the clamped pool.
    for_each_index(1000, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 1000);
}

TEST(Stop_Token, StopFromABodyEndsTheWorkEarly) {
    ScopedTestPool pool(4);
    StopToken token;
    StopScope scope(token);
    std::atomic<std::size_t> ran{0};
    EXPECT_THROW(for_each_index(1000000,
                                [&](std::size_t i) {
                                    ran.fetch_add(1);
                                    // Index 10 stops the token. The 10 µs sleep keeps the work
                                    // long enough that most of the million items never run.
                                    if (i == 10) token.request_stop();
                                    std::this_thread::sleep_for(10us);
                                }),
                 Cancelled);
    EXPECT_LT(ran.load(), 100000u);
}

TEST(Stop_Poller, RunsOnTheWaitingThreadAndStopsTheWork) {
    ScopedTestPool pool(2);
    StopToken token;
    struct Seen {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> polls{0};
        bool other_thread = false;
    } seen;
    StopScope scope(
        token,
        [](void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            if (std::this_thread::get_id() != s->caller) s->other_thread = true;
            return s->polls.fetch_add(1) >= 2;  // the third poll asks to stop
        },
        &seen);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(for_each_index(100000, [](std::size_t) { std::this_thread::sleep_for(1ms); }),
                 Cancelled);
    // Three polls 50 ms apart, then the workers' current items: far below the
    // 50 seconds the work would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // No poll follows the one that asked to stop.
    EXPECT_EQ(seen.polls.load(), 3);
    EXPECT_FALSE(seen.other_thread);
    // A true from the poller is recorded on the token itself.
    EXPECT_TRUE(token.stop_requested());
}

TEST(Stop_Checkpoint, WorkersSeeTheCallersToken) {
    ScopedTestPool pool(3);
    StopToken token;
    StopScope scope(token);
    std::atomic<int> mismatched{0};
    for_each_index(1000, [&](std::size_t) {
        // Each body compares the token visible on its worker with the caller's token.
        if (current_stop_token() != &token) mismatched.fetch_add(1);
    });
    EXPECT_EQ(mismatched.load(), 0);
    EXPECT_EQ(current_stop_token(), &token);
}

TEST(Stop_Checkpoint, WithoutScopeNothingStops) {
    EXPECT_EQ(StopScope::current(), nullptr);
    // Without a scope there is no token, so checkpoint returns normally.
    EXPECT_NO_THROW(checkpoint());
}

TEST(Stop_Nesting, WorkersCallingTheirOwnPoolTakeChunksThemselves) {
    // On the process pool: every worker may be inside a nested call at once.
    std::atomic<int> inner{0};
    for_each_index(64, [&](std::size_t) {
        run_ranges(100, [&](std::size_t b, std::size_t e) {
            inner.fetch_add(static_cast<int>(e - b));
        });
    });
    // 64 outer items × 100 inner indices, each counted once: 6400.
    EXPECT_EQ(inner.load(), 6400);
}

}  // namespace
}  // namespace vorlith::parallel
