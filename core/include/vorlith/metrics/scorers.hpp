// Stateful scorers: a TF-IDF matcher fitted on a corpus, a composite of weighted
// catalogue metrics (with named presets), and streaming matchers that score candidates
// against a fixed query, one bounded variant of which scores on a producer thread
// feeding a fixed-capacity channel. All are immutable after construction and safe to
// share between threads. Scores go through Metric::similarity, except TF-IDF, which is
// its own cosine over token weights.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlith/metrics/batch.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/parallel/channel.hpp"
#include "vorlith/result.hpp"

namespace vorlith::metrics {

class TfIdfMatcher {
  public:
    // idf(t) = ln(N / df(t)) with N = max(documents, 1); no smoothing.
    static TfIdfMatcher fit(std::span<const std::string_view> corpus);

    // Cosine of the two TF-IDF vectors; 0.0 when either norm is 0.
    double similarity(std::string_view a, std::string_view b) const;
    // Candidates scoring at least threshold (all without one), best first, stable.
    std::vector<MatchResult> match_batch(std::string_view query,
                                         std::span<const std::string_view> candidates,
                                         std::optional<double> threshold) const;
    std::uint64_t num_documents() const noexcept { return num_documents_; }
    // The idf of a lower-cased token (0 when unseen).
    double idf(std::string_view token) const;
    // The fitted state, and a matcher from it (the state of another matcher).
    const std::unordered_map<std::string, double>& idf_table() const noexcept { return idf_; }
    static TfIdfMatcher from_state(std::unordered_map<std::string, double> idf,
                                   std::uint64_t num_documents) {
        TfIdfMatcher m;
        m.idf_ = std::move(idf);
        m.num_documents_ = num_documents;
        return m;
    }

  private:
    using Vector = std::vector<std::pair<std::string, double>>;  // sorted by token
    Vector weights(std::string_view text) const;
    static double cosine(const Vector& a, const Vector& b);

    std::unordered_map<std::string, double> idf_;
    std::uint64_t num_documents_ = 0;
};

class CompositeScorer {
  public:
    // Resolves every name in order; EmptyInput for no component, InvalidConfig unless the
    // weights sum to a positive value; weights are divided by their sum.
    static Result<CompositeScorer> create(
        std::span<const std::pair<std::string_view, double>> components);
    // "name_matching", "address_matching" or "general_purpose".
    static Result<CompositeScorer> preset(std::string_view name);
    // A scorer holding exactly these components, weights taken as they are (the state
    // of a scorer made by create); EmptyInput for no component.
    static Result<CompositeScorer> from_components(std::vector<std::pair<Metric, double>> components);
    const std::vector<std::pair<Metric, double>>& components() const noexcept { return components_; }

    double similarity(std::string_view a, std::string_view b) const;
    // Sequential; ties keep the earliest candidate.
    std::optional<MatchResult> match_best(std::string_view query,
                                          std::span<const std::string_view> candidates,
                                          std::optional<double> threshold) const;
    std::vector<MatchResult> match_batch(std::string_view query,
                                         std::span<const std::string_view> candidates,
                                         std::optional<double> threshold,
                                         std::optional<std::uint64_t> limit) const;

  private:
    std::vector<std::pair<Metric, double>> components_;
};

class StreamingMatcher {
  public:
    StreamingMatcher(std::string query, Metric metric, std::optional<double> threshold)
        : query_(std::move(query)), metric_(std::move(metric)), threshold_(threshold) {}

    // The score, or nothing when below the threshold.
    std::optional<double> score(std::string_view candidate) const;
    // (position in chunk, score) of the candidates that pass, in order.
    std::vector<std::pair<std::uint64_t, double>> score_chunk(
        std::span<const std::string_view> candidates) const;

    const std::string& query() const noexcept { return query_; }
    const Metric& metric() const noexcept { return metric_; }
    std::optional<double> threshold() const noexcept { return threshold_; }

  private:
    std::string query_;
    Metric metric_;
    std::optional<double> threshold_;
};

// One scored candidate handed over by the producer thread.
struct StreamedMatch {
    std::string candidate;
    double score = 0.0;
    std::uint64_t position = 0;  // within the chunk
};

using MatchChannel = parallel::BoundedChannel<StreamedMatch>;

// One bounded streaming call, start to end. Starts the producer thread, which owns
// copies of the query, metric, threshold and candidates, scores the candidates in
// order and sends those that pass, blocking while the channel (capacity buffer_size,
// 0: direct hand-over) is full; receives on the calling thread and returns what was
// sent, in order. The producer works under the caller's StopToken (parallel/stop.hpp);
// the receiving loop checks it and runs the caller's poller at least every
// kPollInterval. When the call is stopped the channel is closed, the producer is
// joined, and Cancelled is thrown. The producer has always ended when this returns.
// Throws InternalError "failed to spawn thread" when no thread can be started.
std::vector<StreamedMatch> stream_bounded(const StreamingMatcher& matcher,
                                          std::vector<std::string> candidates,
                                          std::size_t buffer_size);

}  // namespace vorlith::metrics
