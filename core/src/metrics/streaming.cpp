/*
 * Scores candidate strings against one query with a metric and an optional threshold, either
 * serially over a span or by streaming them from a producer thread. In the streaming path the
 * producer computes scores and sends passing matches into a bounded MatchChannel, while the
 * calling thread drains the channel and polls for cancellation. Both sides share one stop token:
 * the current StopScope's token if there is one, or a local one otherwise. A producer exception is
 * captured and rethrown only after the thread is joined.
 */
#include <exception>
#include <thread>

#include "vorlith/metrics/scorers.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/parallel/thread.hpp"

namespace vorlith::metrics {

std::optional<double> StreamingMatcher::score(std::string_view candidate) const {
    const double s = metric_.similarity(query_, candidate);
    // With no threshold every score is kept; a score equal to the threshold passes.
    if (threshold_ && s < *threshold_) return std::nullopt;
    return s;
}

std::vector<std::pair<std::uint64_t, double>> StreamingMatcher::score_chunk(
    std::span<const std::string_view> candidates) const {
    std::vector<std::pair<std::uint64_t, double>> out;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        // The stored index is the position within this span, not within any larger list.
        if (auto s = score(candidates[i])) out.emplace_back(i, *s);
    }
    return out;
}

namespace {

// Joins the producer on every way out of stream_bounded; closing the receiving side
// first releases a producer blocked on a full channel.
struct ProducerGuard {
    MatchChannel& channel;
    std::thread thread;
    void join() {
        channel.close_receiver();
        if (thread.joinable()) thread.join();
    }
    ~ProducerGuard() { join(); }
};

}  // namespace

std::vector<StreamedMatch> stream_bounded(const StreamingMatcher& matcher,
                                          std::vector<std::string> candidates,
                                          std::size_t buffer_size) {
    parallel::StopToken own;
    parallel::StopScope* caller = parallel::StopScope::current();
    // The producer and the receiving loop share this token, so a stop requested on either side is
    // seen by both.
    parallel::StopToken& token = caller != nullptr ? caller->token() : own;
    MatchChannel channel(buffer_size);
    std::exception_ptr failure;  // of the producer; read after it was joined
    // Query, metric, threshold and candidates are owned by the lambda; only channel, token and
    // failure are shared, and the guard joins before any of them goes out of scope.
    auto producer = [&channel, &token, &failure, query = matcher.query(),
                     metric = matcher.metric(), threshold = matcher.threshold(),
                     items = std::move(candidates)]() mutable {
        try {
            parallel::StopScope scope(token);
            for (std::size_t i = 0; i < items.size() && !token.stop_requested(); ++i) {
                const double s = metric.similarity(query, items[i]);
                // Written as !(s >= t), this drops a NaN score, whereas score() keeps one.
                if (threshold && !(s >= *threshold)) continue;
                if (token.stop_requested()) break;
                // A false send means the receiving side closed, so producing more is pointless;
                // the candidate string is moved out of items.
                if (!channel.send(StreamedMatch{std::move(items[i]), s, i})) break;
            }
        } catch (...) {
            // The main thread reads failure only after join, so this write is ordered before that
            // read.
            failure = std::current_exception();
            token.request_stop();
        }
        channel.close_sender();
    };
    // The guard is built right after the spawn, so a throw from the loop below still closes the
    // channel and joins.
    ProducerGuard guard{channel, parallel::spawn_thread(std::move(producer))};
    std::vector<StreamedMatch> received;
    for (;;) {
        StreamedMatch item;
        // The bounded wait lets cancellation be checked even while no item arrives.
        const auto status = channel.receive_for(item, parallel::kPollInterval);
        if (status == MatchChannel::Status::Closed) break;
        if (status == MatchChannel::Status::Item) received.push_back(std::move(item));
        if (caller != nullptr) {
            // With a caller scope, its check_due handles stops; without one, a stop on the local
            // token ends the wait by throwing.
            caller->check_due();
        } else if (token.stop_requested()) {
            throw parallel::Cancelled{};
        }
    }
    // Joining before the failure check makes the producer's write to failure visible here.
    guard.join();
    if (failure) std::rethrow_exception(failure);
    // A stop seen by the producer alone (a host callable asked for it) ends the
    // stream early: what was received is not the whole answer.
    if (token.stop_requested()) throw parallel::Cancelled{};
    // Items arrive in send order, which is ascending candidate index.
    return received;
}

}  // namespace vorlith::metrics
