/*
 * Keeps a per-thread chain of stop scopes, each tying a stop token to an optional host poller with
 * its context. Constructing a scope makes it the thread's current one and destroying it restores
 * the one before, so scopes must end in reverse order of creation. check_due reloads the
 * checkpoint countdown, throws Cancelled once the token is stopped, and calls poll at most once
 * per kPollInterval.
 */
#include "vorlith/parallel/stop.hpp"

namespace vorlith::parallel {

namespace {

// Checkpoints between two looks at the clock on a polling thread.
constexpr std::uint32_t kCheckpointsPerClock = 64;

thread_local StopScope* CURRENT = nullptr;

}  // namespace

StopScope::StopScope(StopToken& token, Poller poller, void* context) noexcept
    : token_(token),
      poller_(poller),
      context_(context),
      countdown_(kCheckpointsPerClock),
      next_poll_(),  // the first look at the clock starts the interval
      previous_(CURRENT) {
    CURRENT = this;
}

StopScope::~StopScope() { CURRENT = previous_; }

StopScope* StopScope::current() noexcept { return CURRENT; }

bool StopScope::poll() {
    // The poller is not asked again once a stop has been requested; either way the next due time
    // moves one full interval ahead of now.
    if (poller_ != nullptr && !token_.stop_requested() && poller_(context_)) token_.request_stop();
    next_poll_ = std::chrono::steady_clock::now() + kPollInterval;
    return token_.stop_requested();
}

void StopScope::check_due() {
    countdown_ = kCheckpointsPerClock;
    if (token_.stop_requested()) throw Cancelled{};
    if (poller_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    // A default time_point means the clock has not been read yet, so the first due check only
    // starts the interval and the poller first runs one interval later.
    if (next_poll_ == std::chrono::steady_clock::time_point()) {
        next_poll_ = now + kPollInterval;
        return;
    }
    if (now < next_poll_) return;
    if (poll()) throw Cancelled{};
}

}  // namespace vorlith::parallel
