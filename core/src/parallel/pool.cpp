// The worker pool: a fixed set of threads taking chunks of the ranges that calls hand
// them. A call (Job) lives on its caller's stack; the caller and the workers that find
// it in the queue claim chunks with one atomic add each, and leave it when none are
// left. The caller returns only once no worker holds the job any more.
#include "vorlith/parallel/pool.hpp"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "vorlith/error.hpp"
#include "vorlith/parallel/thread.hpp"

namespace vorlith::parallel {

namespace {

using Body = std::function<void(std::size_t, std::size_t)>;

std::size_t hardware_threads() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

struct Job {
    const Body* body = nullptr;
    std::size_t n = 0;
    std::size_t grain = 1;
    std::size_t chunks = 0;
    std::atomic<std::size_t> next{0};    // first index not yet claimed
    std::atomic<std::size_t> settled{0};  // chunks run or skipped
    StopToken* token = nullptr;           // the caller's, or `own`
    StopToken own;
    std::exception_ptr error;  // the first failure; guarded by the pool's mutex
    int holders = 0;           // threads working on the job; guarded by the pool's mutex
};

class Pool {
  public:
    explicit Pool(std::size_t size) : size_(size) {
        threads_.reserve(size);
        try {
            for (std::size_t i = 0; i < size; ++i)
                threads_.push_back(spawn_thread([this] { work_loop(); }));
        } catch (...) {
            stop_and_join();
            throw;
        }
    }

    ~Pool() { stop_and_join(); }

    std::size_t size() const noexcept { return size_; }

    void run(std::size_t n, const Body& body) {
        Job job;
        job.body = &body;
        job.n = n;
        // Enough chunks to balance uneven items over the workers; items that can be
        // long check for a stop inside their chunk.
        job.grain = std::max<std::size_t>(1, n / (size_ * 16));
        job.chunks = (n + job.grain - 1) / job.grain;
        StopScope* scope = StopScope::current();
        job.token = scope != nullptr ? &scope->token() : &job.own;
        // The caller takes chunks too: a small job costs no hand-over, and a worker
        // calling its own pool (nested work) cannot starve. Its checkpoints run its
        // poller; once it has no chunk left, it polls while it waits.
        {
            std::lock_guard lock(mu_);
            ++job.holders;
            if (job.chunks > 1) queue_.push_back(&job);
        }
        if (job.chunks > 1) work_ready_.notify_all();
        if (scope != nullptr) {
            work_on(job);
        } else {
            StopScope own_scope(job.own);
            work_on(job);
        }
        std::unique_lock lock(mu_);
        release(job);
        bool asked_to_stop = false;
        while (!finished(job)) {
            if (scope != nullptr && scope->has_poller() && !asked_to_stop) {
                job_done_.wait_for(lock, kPollInterval);
                if (finished(job)) break;
                // The poller may take the host's lock: never call it holding ours.
                lock.unlock();
                asked_to_stop = scope->poll();
                lock.lock();
            } else {
                job_done_.wait(lock);
            }
        }
        forget(job);
        if (job.error) std::rethrow_exception(job.error);
        if (asked_to_stop) throw Cancelled{};
    }

  private:
    static bool finished(const Job& job) noexcept {
        return job.holders == 0 && job.settled.load(std::memory_order_acquire) == job.chunks;
    }

    // Caller holds mu_.
    void forget(Job& job) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (*it == &job) {
                queue_.erase(it);
                break;
            }
        }
    }

    // Caller holds mu_.
    void release(Job& job) {
        if (job.next.load(std::memory_order_relaxed) >= job.n) forget(job);
        if (--job.holders == 0 && finished(job)) job_done_.notify_all();
    }

    // Claims and runs chunks until none is left. A stop skips the chunks not begun.
    void work_on(Job& job) {
        for (;;) {
            const std::size_t begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
            if (begin >= job.n) return;
            const std::size_t end = std::min(job.n, begin + job.grain);
            if (!job.token->stop_requested()) {
                try {
                    (*job.body)(begin, end);
                } catch (...) {
                    std::lock_guard lock(mu_);
                    if (!job.error) job.error = std::current_exception();
                    job.token->request_stop();
                }
            }
            job.settled.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void work_loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            work_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Job& job = *queue_.front();
            ++job.holders;
            lock.unlock();
            {
                StopScope scope(*job.token);
                work_on(job);
            }
            lock.lock();
            release(job);
        }
    }

    void stop_and_join() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    const std::size_t size_;
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::deque<Job*> queue_;  // jobs that may still have chunks to claim
    bool stopping_ = false;
};

std::mutex POOL_MUTEX;
std::atomic<Pool*> POOL{nullptr};
thread_local Pool* TEST_POOL = nullptr;

std::size_t capped(std::uint64_t n) noexcept {
    if (n == 0) return hardware_threads();
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, max_pool_size()));
}

// Creates the pool with n workers unless it exists. Caller holds POOL_MUTEX.
bool create_locked(std::uint64_t n) {
    if (POOL.load(std::memory_order_acquire) != nullptr) return false;
    // Lives until process exit: its threads are never joined or destroyed.
    POOL.store(new Pool(capped(n)), std::memory_order_release);
    return true;
}

Pool& global_pool() {
    Pool* p = POOL.load(std::memory_order_acquire);
    if (p == nullptr) {
        std::lock_guard lock(POOL_MUTEX);
        create_locked(0);
        p = POOL.load(std::memory_order_acquire);
    }
    return *p;
}

}  // namespace

std::thread spawn_thread(std::function<void()> f) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);  // inherited by the new thread
    std::thread t;
    try {
        t = std::thread(std::move(f));
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw InternalError("failed to spawn thread");
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return t;
}

std::size_t max_pool_size() noexcept { return 4 * hardware_threads(); }

bool request_pool_size(std::uint64_t n) {
    std::lock_guard lock(POOL_MUTEX);
    return create_locked(n);
}

bool pool_exists() noexcept { return POOL.load(std::memory_order_acquire) != nullptr; }

std::size_t pool_size() { return global_pool().size(); }

void run_ranges(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
    if (n == 0) return;
    Pool& pool = TEST_POOL != nullptr ? *TEST_POOL : global_pool();
    pool.run(n, body);
}

ScopedTestPool::ScopedTestPool(std::uint64_t n) : pool_(new Pool(capped(n))), previous_(TEST_POOL) {
    TEST_POOL = static_cast<Pool*>(pool_);
}

std::size_t ScopedTestPool::size() const noexcept { return static_cast<Pool*>(pool_)->size(); }

ScopedTestPool::~ScopedTestPool() {
    TEST_POOL = static_cast<Pool*>(previous_);
    delete static_cast<Pool*>(pool_);
}

}  // namespace vorlith::parallel
