/*
 * Exercises BoundedChannel across threads: a producer sends while the test thread receives.
 * close_sender lets the receiver drain the channel and then stop, and close_receiver makes a
 * blocked send return false. receive yields an empty optional once the channel is closed and
 * drained, while receive_for reports Item, TimedOut or Closed.
 */
#include "vorlith/parallel/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vorlith::parallel {
namespace {

TEST(Channel_Order, DeliversEverythingInOrderForAnyCapacity) {
    // Capacity 0 is tested alongside buffered sizes, and order must hold for all of them.
    for (std::size_t capacity : {0, 1, 3, 64}) {
        BoundedChannel<int> ch(capacity);
        std::thread producer([&] {
            for (int i = 0; i < 500; ++i) ASSERT_TRUE(ch.send(i));
            ch.close_sender();
        });
        std::vector<int> got;
        while (auto v = ch.receive()) got.push_back(*v);
        producer.join();
        ASSERT_EQ(got.size(), 500u);
        for (int i = 0; i < 500; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    }
}

TEST(Channel_Backpressure, SenderWaitsWhileFull) {
    BoundedChannel<int> ch(2);
    std::atomic<int> sent{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            if (!ch.send(i)) return;
            ++sent;
        }
        ch.close_sender();
    });
    // With capacity 2 the first two sends fit. The 100 ms pause lets the producer reach the third
    // send, which must wait for a receive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sent.load(), 2);  // blocked on the third
    while (ch.receive()) {
    }
    producer.join();
    EXPECT_EQ(sent.load(), 5);
}

TEST(Channel_Close, ReceiverLeavingReleasesABlockedSender) {
    for (std::size_t capacity : {0, 1}) {
        BoundedChannel<int> ch(capacity);
        std::atomic<bool> stopped{false};
        std::thread producer([&] {
            for (int i = 0; i < 1000; ++i)
                if (!ch.send(i)) break;
            stopped = true;
        });
        int first = -1;
        ASSERT_EQ(ch.receive_for(first, std::chrono::seconds(5)),
                  BoundedChannel<int>::Status::Item);
        // Without this release the producer would stay blocked in send, and join would hang.
        ch.close_receiver();
        producer.join();
        EXPECT_TRUE(stopped.load());
    }
}

TEST(Channel_Timeout, ReportsTimeoutWithoutItem) {
    BoundedChannel<int> ch(1);
    int v = 0;
    // The channel is open and empty, so the wait runs out. After close_sender, with nothing
    // queued, the same call reports Closed.
    EXPECT_EQ(ch.receive_for(v, std::chrono::milliseconds(10)), BoundedChannel<int>::Status::TimedOut);
    ch.close_sender();
    EXPECT_EQ(ch.receive_for(v, std::chrono::milliseconds(10)), BoundedChannel<int>::Status::Closed);
}

}  // namespace
}  // namespace vorlith::parallel
