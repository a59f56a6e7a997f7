/*
 * Tests StreamingMatcher. stream_bounded must return matches in strictly increasing position,
 * whatever the buffer capacity, including 0. A stop request ends the call with
 * parallel::Cancelled, with no further metric calls after it returns. The stop can come from a
 * custom metric on the producing side, or from a poller given to StopScope on the receiving
 * thread. StopsAt counts its calls and requests a stop through the current stop token on the nth.
 * custom registers it under a temporary name, resolves a Metric from that name, and unregisters
 * the name before returning. score_chunk is checked to stop between candidates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/metrics/scorers.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::metrics {
namespace {

// A custom metric that asks the surrounding call to stop at its nth call, as a host
// callable does when it raises KeyboardInterrupt.
struct StopsAt final : CustomMetricFn {
    int at;
    // Mutable and atomic because call is const and may run on another thread while the test reads
    // the count.
    mutable std::atomic<int> calls{0};
    explicit StopsAt(int n) : at(n) {}
    double call(std::string_view, std::string_view) const noexcept override {
        // fetch_add returns the old count, so adding 1 makes calls 1-based: StopsAt(5) requests
        // the stop during its fifth call.
        if (calls.fetch_add(1) + 1 == at) parallel::current_stop_token()->request_stop();
        // Slows each call so the texts cannot all be scored before the stop is seen.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 0.5;
    }
};

Metric custom(std::shared_ptr<CustomMetricFn> fn) {
    EXPECT_TRUE(register_custom_metric("stops_at_test", std::move(fn)).ok());
    auto m = metric_from_name("stops_at_test");
    // The name is removed at once; the returned Metric is still used afterwards.
    unregister_custom_metric("stops_at_test");
    return std::move(m).value();
}

std::vector<std::string> texts(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        // Texts are "c0", "c1", "c2", and so on.
        std::string text = "c";
        text += std::to_string(i);
        out.push_back(std::move(text));
    }
    return out;
}

TEST(Streaming_Bounded, ReturnsEverySentMatchInOrderForAnyCapacity) {
    const StreamingMatcher matcher("c1", Metric::builtin(0), 0.5);
    for (std::size_t capacity : {0, 1, 3, 64}) {
        const auto got = stream_bounded(matcher, texts(200), capacity);
        ASSERT_FALSE(got.empty());
        for (std::size_t k = 1; k < got.size(); ++k) EXPECT_LT(got[k - 1].position, got[k].position);
        // The second returned match is the exact copy of the query, scored 1.0.
        EXPECT_EQ(got[1].candidate, "c1");
        EXPECT_EQ(got[1].score, 1.0);
    }
}

TEST(Streaming_Bounded, AStopFromTheProducerEndsTheCallAndJoinsIt) {
    for (std::size_t capacity : {0, 1, 8}) {
        auto fn = std::make_shared<StopsAt>(20);
        const StreamingMatcher matcher("q", custom(fn), std::nullopt);
        parallel::StopToken token;
        parallel::StopScope scope(token);
        // The stop is requested on the 20th call, long before 100000 texts are done.
        EXPECT_THROW(stream_bounded(matcher, texts(100000), capacity), parallel::Cancelled);
        // Joined: the producer makes no call after the stream returned.
        const int calls = fn->calls.load();
        // If any metric call still ran after the stream returned, the count would grow during this
        // wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fn->calls.load(), calls);
        // Fewer than 30 calls shows the stop was noticed within a few candidates of the 20th.
        EXPECT_LT(calls, 30);
    }
}

TEST(Streaming_Bounded, ThePollerOfTheReceivingThreadStopsTheStream) {
    // A quadratic metric over long texts: the producer stops inside a score, at a row.
    const std::string query(3000, 'a');
    // Each score compares two 3000-character texts, so one score alone takes long enough for the
    // stop to land inside it.
    const StreamingMatcher matcher(query, Metric::builtin(19), std::nullopt);  // gotoh
    const std::vector<std::string> long_texts(1000, std::string(3000, 'b'));
    parallel::StopToken token;
    // The poller always answers true, so the first poll asks for a stop.
    parallel::StopScope scope(token, [](void*) { return true; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(stream_bounded(matcher, long_texts, 1), parallel::Cancelled);
    // The stream must stop well before scoring all 1000 long candidates.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Streaming_Chunk, ChecksTheStopBetweenCandidates) {
    auto fn = std::make_shared<StopsAt>(5);
    const StreamingMatcher matcher("q", custom(fn), std::nullopt);
    const auto owned = texts(1000);
    std::vector<std::string_view> views(owned.begin(), owned.end());
    parallel::StopToken token;
    parallel::StopScope scope(token);
    EXPECT_THROW(matcher.score_chunk(views), parallel::Cancelled);
    // Exactly five calls: the stop is checked before each candidate, so none follows the fifth.
    EXPECT_EQ(fn->calls.load(), 5);
}

}  // namespace
}  // namespace vorlith::metrics
