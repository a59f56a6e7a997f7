// The one process-wide data-parallel worker pool and the order-preserving helpers
// that all core code uses for parallel work (nothing else in the core touches the
// threading library directly).
//
// Sizing: the pool is created lazily, once per process, by the first parallel
// operation or by the first request_pool_size call. The first size wins: a later
// request is refused (returns false) and the existing pool is used as it is. A size
// is at most max_pool_size() (4 x the hardware threads); larger requests take that.
// All threads are started when the pool is made; a thread that cannot be started
// fails the creation with InternalError "failed to spawn thread" (no pool is left
// behind, a later call tries again). Workers never receive signals, and the pool is
// never destroyed: at process exit its threads are abandoned where they stand.
//
// Scheduling: a call hands its range to the workers, which take consecutive chunks
// of it; the calling thread takes chunks too (so nested work cannot starve), and once
// none is left it waits for the workers' chunks, running its StopScope's poller every
// kPollInterval meanwhile (stop.hpp); its own checkpoints poll as well.
//
// Stopping: a chunk is not started once the caller's StopToken is stopped, the
// helpers below check it before every item, and a body may throw Cancelled at its
// own checkpoints. Exceptions thrown by a body (Cancelled, InternalError,
// std::bad_alloc) propagate to the caller after every worker has left the call's
// work; when the caller's poller asked to stop, the call ends with Cancelled.
//
// Order: every helper produces results in input order, whatever the number of
// workers and the scheduling. reduce_best combines partial results left to right
// and keeps the earlier element on ties.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/result.hpp"

namespace vorlith::parallel {

// The largest pool: 4 x the hardware threads.
std::size_t max_pool_size() noexcept;

// Asks for the pool to be created with n workers (0: one per logical processor; more
// than max_pool_size(): that many). True when this call created it; false when it
// already existed (nothing changes). Throws InternalError when a thread cannot start.
bool request_pool_size(std::uint64_t n);

// Whether the pool has been created.
bool pool_exists() noexcept;

// The number of workers of the pool, creating it with the default size if needed.
std::size_t pool_size();

// Runs body(begin, end) over consecutive sub-ranges of [0, n) on the pool; returns
// when all have finished. The building block of the helpers below; a body whose items
// can be long checks a Checkpoint between them.
void run_ranges(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body);

// For tests: while alive, parallel helpers called on this thread run on a private
// pool of n workers instead of the process-wide pool.
class ScopedTestPool {
  public:
    explicit ScopedTestPool(std::uint64_t n);
    ~ScopedTestPool();
    std::size_t size() const noexcept;
    ScopedTestPool(const ScopedTestPool&) = delete;
    ScopedTestPool& operator=(const ScopedTestPool&) = delete;

  private:
    void* pool_;
    void* previous_;
};

// f(i) for every i in [0, n).
template <class F>
void for_each_index(std::size_t n, F&& f) {
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            f(i);
        }
    });
}

// [f(0), ..., f(n-1)].
template <class F, class T = std::invoke_result_t<F&, std::size_t>>
std::vector<T> map(std::size_t n, F&& f) {
    std::vector<T> out(n);
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            out[i] = f(i);
        }
    });
    return out;
}

// The values of f(i) that are not empty, in order of i. f returns std::optional<T>.
template <class F, class T = typename std::invoke_result_t<F&, std::size_t>::value_type>
std::vector<T> collect(std::size_t n, F&& f) {
    std::vector<std::optional<T>> slots(n);
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            slots[i] = f(i);
        }
    });
    std::vector<T> out;
    for (auto& s : slots)
        if (s) out.push_back(std::move(*s));
    return out;
}

// The indices i in [0, n) for which pred(i) holds, ascending.
template <class P>
std::vector<std::size_t> filter(std::size_t n, P&& pred) {
    std::vector<unsigned char> keep(n);
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            keep[i] = pred(i) ? 1 : 0;
        }
    });
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(i);
    return out;
}

// The index and value of the best f(i): better(x, y) is true when x is strictly
// better than y; ties keep the lowest index. Empty when n == 0.
template <class F, class Better, class T = std::invoke_result_t<F&, std::size_t>>
std::optional<std::pair<std::size_t, T>> reduce_best(std::size_t n, F&& f, Better&& better) {
    using Best = std::optional<std::pair<std::size_t, T>>;
    std::mutex mu;
    std::vector<std::pair<std::size_t, Best>> partials;  // (range begin, best of range)
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        Best best;
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            T v = f(i);
            if (!best || better(v, best->second)) best.emplace(i, std::move(v));
        }
        std::lock_guard lock(mu);
        partials.emplace_back(b, std::move(best));
    });
    std::sort(partials.begin(), partials.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    Best best;
    for (auto& [begin, p] : partials) {
        if (p && (!best || better(p->second, best->second))) best = std::move(p);
    }
    return best;
}

// [f(0), ..., f(n-1)] where f returns Result<T>; stops at the first failure seen and
// returns it (which one, when several items fail, is not fixed). No partial results.
template <class F, class R = std::invoke_result_t<F&, std::size_t>,
          class T = std::remove_cvref_t<decltype(std::declval<R&>().value())>>
Result<std::vector<T>> try_map(std::size_t n, F&& f) {
    std::vector<T> out(n);
    std::atomic<bool> failed{false};
    std::optional<VorlithError> first;
    std::mutex mu;
    run_ranges(n, [&](std::size_t b, std::size_t e) {
        const Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            if (failed.load(std::memory_order_relaxed)) return;
            cp.check();
            R r = f(i);
            if (!r.ok()) {
                std::lock_guard lock(mu);
                if (!first) first = std::move(r).error();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
            out[i] = std::move(r).value();
        }
    });
    if (first) return std::move(*first);
    return out;
}

}  // namespace vorlith::parallel
