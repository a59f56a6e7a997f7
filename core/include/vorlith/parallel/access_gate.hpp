// AccessGate: shared-or-exclusive access to one object for the length of a call,
// without ever waiting. A try that conflicts with an access still held fails at once;
// the caller reports the conflict. Thread-safe, lock-free.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlith::parallel {

class AccessGate {
  public:
    // Shared access: any number at once, none while exclusive access is held.
    bool try_shared() noexcept {
        std::int64_t s = state_.load(std::memory_order_relaxed);
        while (s >= 0) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    // Exclusive access: only when nobody holds any access.
    bool try_exclusive() noexcept {
        std::int64_t expected = 0;
        return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }

  private:
    static constexpr std::int64_t kExclusive = -1;
    std::atomic<std::int64_t> state_{0};  // > 0: readers; kExclusive: one writer
};

}  // namespace vorlith::parallel
