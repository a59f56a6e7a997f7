#include "vorlith/parallel/pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <memory>

namespace vorlith::parallel {

namespace {

struct Pool {
    std::unique_ptr<tbb::global_control> control;  // lifts the thread cap for large sizes
    std::unique_ptr<tbb::task_arena> arena;
    std::size_t size = 0;
};

std::mutex POOL_MUTEX;
std::atomic<Pool*> POOL{nullptr};
thread_local tbb::task_arena* TEST_ARENA = nullptr;

std::size_t default_size() {
    const int n = tbb::info::default_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

// Creates the pool with n workers (0: default) unless it exists. Caller holds POOL_MUTEX.
bool create_locked(std::size_t n) {
    if (POOL.load(std::memory_order_acquire) != nullptr) return false;
    auto pool = std::make_unique<Pool>();
    pool->size = n == 0 ? default_size() : n;
    if (pool->size > default_size()) {
        pool->control = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, pool->size);
    }
    pool->arena = std::make_unique<tbb::task_arena>(static_cast<int>(pool->size));
    pool->arena->initialize();
    POOL.store(pool.release(), std::memory_order_release);  // lives until process exit
    return true;
}

tbb::task_arena& global_arena() {
    Pool* p = POOL.load(std::memory_order_acquire);
    if (p == nullptr) {
        std::lock_guard lock(POOL_MUTEX);
        create_locked(0);
        p = POOL.load(std::memory_order_acquire);
    }
    return *p->arena;
}

}  // namespace

bool request_pool_size(std::size_t n) {
    std::lock_guard lock(POOL_MUTEX);
    return create_locked(n);
}

bool pool_exists() noexcept { return POOL.load(std::memory_order_acquire) != nullptr; }

std::size_t pool_size() {
    global_arena();
    return POOL.load(std::memory_order_acquire)->size;
}

void run_ranges(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
    if (n == 0) return;
    tbb::task_arena& arena = TEST_ARENA != nullptr ? *TEST_ARENA : global_arena();
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              body(r.begin(), r.end());
                          });
    });
}

ScopedTestPool::ScopedTestPool(std::size_t n)
    : arena_(new tbb::task_arena(static_cast<int>(n == 0 ? default_size() : n))),
      previous_(TEST_ARENA) {
    TEST_ARENA = static_cast<tbb::task_arena*>(arena_);
}

ScopedTestPool::~ScopedTestPool() {
    TEST_ARENA = static_cast<tbb::task_arena*>(previous_);
    delete static_cast<tbb::task_arena*>(arena_);
}

}  // namespace vorlith::parallel
