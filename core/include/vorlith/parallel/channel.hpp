// BoundedChannel: a single-producer, single-consumer queue of fixed capacity whose
// send blocks while it is full. Capacity 0 makes every hand-over direct: send returns
// only once the receiver has taken the item. Either side may close: after the
// receiver closes, send returns false at once (the producer should stop); after the
// sender closes, receive drains what is queued and then reports the end.
// Thread-safe for one sender and one receiver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace vorlith::parallel {

template <class T>
class BoundedChannel {
  public:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

    // Blocks while the channel is full; false when the receiver has gone.
    bool send(T value) {
        std::unique_lock lock(mu_);
        const std::size_t room = capacity_ == 0 ? 1 : capacity_;
        changed_.wait(lock, [&] { return receiver_closed_ || queue_.size() < room; });
        if (receiver_closed_) return false;
        queue_.push_back(std::move(value));
        const std::uint64_t ticket = ++sent_;
        changed_.notify_all();
        if (capacity_ == 0) {
            changed_.wait(lock, [&] { return receiver_closed_ || taken_ >= ticket; });
            if (receiver_closed_ && taken_ < ticket) return false;
        }
        return true;
    }

    void close_sender() {
        std::lock_guard lock(mu_);
        sender_closed_ = true;
        changed_.notify_all();
    }

    void close_receiver() {
        std::lock_guard lock(mu_);
        receiver_closed_ = true;
        queue_.clear();
        changed_.notify_all();
    }

    enum class Status { Item, Closed, TimedOut };

    // Waits at most `timeout` for an item. Status::Closed once the sender has closed
    // and everything queued has been received.
    template <class Rep, class Period>
    Status receive_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mu_);
        if (!changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || sender_closed_; }))
            return Status::TimedOut;
        if (queue_.empty()) return Status::Closed;
        out = std::move(queue_.front());
        queue_.pop_front();
        ++taken_;
        changed_.notify_all();
        return Status::Item;
    }

    // Blocks until an item arrives; empty once the channel is closed and drained.
    std::optional<T> receive() {
        T item;
        for (;;) {
            switch (receive_for(item, std::chrono::hours(1))) {
                case Status::Item:
                    return item;
                case Status::Closed:
                    return std::nullopt;
                case Status::TimedOut:
                    break;
            }
        }
    }

  private:
    const std::size_t capacity_;
    std::mutex mu_;
    std::condition_variable changed_;
    std::deque<T> queue_;
    std::uint64_t sent_ = 0;
    std::uint64_t taken_ = 0;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace vorlith::parallel
