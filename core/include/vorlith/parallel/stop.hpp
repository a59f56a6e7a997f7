// Stopping long work early. One StopToken stands for one call that may be abandoned
// (Ctrl-C in the host, a host callable that asked to stop, interpreter exit); every
// thread that works for the call sees it through the StopScope installed on it:
//
//   - the calling thread installs a StopScope with a poller, a hook through which it
//     learns of outside requests (the host's pending signals). The poller runs on that
//     thread only: at checkpoints (at most once per kPollInterval) and while the
//     thread waits for pool work;
//   - the pool installs a StopScope without poller on each worker for the time it
//     runs a piece of the call's work, so that nested code sees the same token;
//   - core loops that can run long call checkpoint() (or Checkpoint::check() with the
//     scope captured once per range): between the rows of a dynamic programme, the
//     items of a batch, the chunks of a kernel. Never per cell.
//
// A checkpoint that finds the token stopped throws Cancelled. Cancelled is not an
// error value and not a std::exception: it unwinds the abandoned work, whose partial
// results are dropped, up to the code that installed the calling thread's scope.
// Threads: request_stop and stop_requested are safe from any thread; a StopScope
// belongs to the thread that made it. Cost: a checkpoint is one relaxed load, plus a
// countdown on the polling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vorlith::parallel {

// Thrown by checkpoints of abandoned work.
struct Cancelled {};

class StopToken {
  public:
    StopToken() = default;
    virtual ~StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    void request_stop() noexcept { stopped_.store(true, std::memory_order_relaxed); }
    bool stop_requested() const noexcept { return stopped_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> stopped_{false};
};

// How often the calling thread's poller runs at most, at checkpoints and while waiting.
inline constexpr std::chrono::milliseconds kPollInterval{50};

class StopScope {
  public:
    // Returns true when the work must stop (the poller has recorded why).
    using Poller = bool (*)(void* context);

    // Installs the scope on this thread until destruction (scopes nest).
    explicit StopScope(StopToken& token, Poller poller = nullptr, void* context = nullptr) noexcept;
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

    StopToken& token() const noexcept { return token_; }
    bool has_poller() const noexcept { return poller_ != nullptr; }

    // Throws Cancelled when the token is stopped; polls now and then.
    void check() {
        if (token_.stop_requested()) throw Cancelled{};
        if (poller_ != nullptr && --countdown_ == 0) check_due();
    }

    // As check(), but looks at the clock every time: for loops whose steps are slow
    // or wait on other threads.
    void check_due();

    // Runs the poller now (no-op without one); on true, stops the token. Returns
    // whether the token is stopped.
    bool poll();

    // The innermost scope of this thread, or null.
    static StopScope* current() noexcept;

  private:
    StopToken& token_;
    Poller poller_;
    void* context_;
    std::uint32_t countdown_;
    std::chrono::steady_clock::time_point next_poll_;
    StopScope* previous_;
};

// The token of this thread's innermost scope, or null.
inline StopToken* current_stop_token() noexcept {
    StopScope* s = StopScope::current();
    return s != nullptr ? &s->token() : nullptr;
}

// A checkpoint for loops: the scope is looked up once, then check() is cheap.
class Checkpoint {
  public:
    Checkpoint() noexcept : scope_(StopScope::current()) {}
    void check() const {
        if (scope_ != nullptr) scope_->check();
    }

  private:
    StopScope* scope_;
};

// One checkpoint, looking the scope up each time (for loops whose steps are long).
inline void checkpoint() {
    if (StopScope* s = StopScope::current()) s->check();
}

}  // namespace vorlith::parallel
