// Starting a native thread: the one way the core makes threads (the pool's workers and
// the producer of a bounded stream). The new thread has every signal blocked, so that
// signals reach the host's own threads and interrupt what they wait on.
#pragma once

#include <functional>
#include <thread>

namespace vorlith::parallel {

// A running thread executing f. Throws InternalError "failed to spawn thread" when the
// system refuses a thread (process or memory limits); the caller owns the result and
// must join or detach it.
std::thread spawn_thread(std::function<void()> f);

}  // namespace vorlith::parallel
