/*
 * Scores one query against many candidates, or every pair of two lists, under a Metric. Each entry
 * point first asks detail::batch_scores for a dense row or matrix when has_batch_kernel accepts
 * the metric. Otherwise it scores candidates one by one through a QueryScorer, spread over the
 * pool with reduce_best, collect or for_each_index. Results are filtered by an optional threshold
 * and ordered by best_first. The _latest and _sequential variants stay on the calling thread and
 * poll a Checkpoint before each candidate.
 */
#include "vorlith/metrics/batch.hpp"

#include <algorithm>

#include "metrics/detail/batch_engine.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::metrics {

struct QueryScorer::Prepared {};

// The query is measured against the length limit once, here, so each later score call only has to
// measure the candidate.
QueryScorer::QueryScorer(const Metric& metric, std::string_view query)
    : metric_(metric),
      query_(query),
      query_too_long_(exceeds_max_string_length(query, std::string_view())),
      prepared_(nullptr) {}

QueryScorer::~QueryScorer() { delete prepared_; }

// Measures the candidate alone. Callers that score one candidate against many queries can compute
// the flag once and pass it to the two-argument form, as cdist does.
double QueryScorer::score(std::string_view candidate) const {
    return score(candidate, exceeds_max_string_length(std::string_view(), candidate));
}

double QueryScorer::score(std::string_view candidate, bool candidate_too_long) const {
    // Either side over the limit scores 0.0 without calling the metric. Otherwise the unguarded
    // similarity runs, since both lengths were already checked.
    if (query_too_long_ || candidate_too_long) return 0.0;
    return metric_.similarity_unguarded(query_, candidate);
}

// With no limit, or a limit at least the result count, a full stable sort keeps every result. A
// smaller limit keeps only that many. A limit of 0 leaves the list empty.
void best_first(std::vector<MatchResult>& results, std::optional<std::uint64_t> limit) {
    if (!limit || *limit >= results.size()) {
        std::stable_sort(results.begin(), results.end(),
                         [](const MatchResult& x, const MatchResult& y) {
                             return ranks_before(x.score, y.score);
                         });
        return;
    }
    // Ties broken by index: the order a stable sort of index-ordered results gives.
    const auto keep = results.begin() + static_cast<std::ptrdiff_t>(*limit);
    std::partial_sort(results.begin(), keep, results.end(),
                      [](const MatchResult& x, const MatchResult& y) {
                          if (ranks_before(x.score, y.score)) return true;
                          // Neither score ranks before the other, so they tie and the lower index
                          // goes first.
                          return !ranks_before(y.score, x.score) && x.index < y.index;
                      });
    results.erase(keep, results.end());
}

namespace {

// Scores of every candidate against query, when the metric has a batch kernel. Scores
// below threshold, and with track_best those that cannot be the lowest-index best, may
// be -infinity instead.
std::optional<ScoreMatrix> batch_row(std::string_view query, TextList candidates,
                                             const Metric& metric, bool parallel,
                                             std::optional<double> threshold, bool track_best) {
    // No kernel: nullopt tells the caller to score the candidates one by one instead.
    if (!detail::has_batch_kernel(metric)) return std::nullopt;
    ScoreMatrix scores(candidates.utf8.size());  // every cell is written
    detail::ScoreFloor floor;
    if (threshold) floor.fixed = *threshold;
    floor.track_best = track_best;
    // The query is wrapped as a one-element list, so the output is a 1 × n matrix, i.e. one row.
    // The floor carries the threshold and the track_best flag, which let the engine skip
    // candidates.
    detail::batch_scores(TextList{std::span<const std::string_view>(&query, 1)}, candidates,
                         metric, scores.data(), parallel, &floor);
    return scores;
}

}  // namespace

std::optional<MatchResult> match_best(std::string_view query,
                                      std::span<const std::string_view> candidates,
                                      const Metric& metric, std::optional<double> threshold) {
    return match_best(query, TextList{candidates}, metric, threshold);
}

std::optional<MatchResult> match_best(std::string_view query, TextList texts,
                                      const Metric& metric, std::optional<double> threshold) {
    const std::span<const std::string_view> candidates = texts.utf8;
    // An empty list has no best, and nothing is scored.
    if (candidates.empty()) return std::nullopt;
    // With track_best set, pruned cells hold -infinity, which never ranks ahead of a real score.
    if (auto scores = batch_row(query, texts, metric, true, threshold, true)) {
        // The same rule as the pool's reduction: a later score replaces the best only
        // when strictly better.
        std::size_t best = 0;
        // The scan starts at 1 and replaces the best only on a strictly better score, so ties keep
        // the lowest index. For scores {0.5, 0.9, 0.9} the best is index 1.
        for (std::size_t i = 1; i < scores->size(); ++i)
            if (ranks_before((*scores)[i], (*scores)[best])) best = i;
        const double s = (*scores)[best];
        // The negated >= also rejects NaN and a -infinity best, which is left when every cell was
        // pruned.
        if (threshold && !(s >= *threshold)) return std::nullopt;
        return MatchResult{best, s};
    }
    const QueryScorer scorer(metric, query);
    auto best = parallel::reduce_best(
        candidates.size(), [&](std::size_t i) { return scorer.score(candidates[i]); },
        [](double x, double y) { return ranks_before(x, y); });
    if (!best) return std::nullopt;
    if (threshold && !(best->second >= *threshold)) return std::nullopt;
    return MatchResult{best->first, best->second};
}

std::vector<MatchResult> match_batch(std::string_view query,
                                     std::span<const std::string_view> candidates,
                                     const Metric& metric, std::optional<double> threshold,
                                     std::optional<std::uint64_t> limit) {
    return match_batch(query, TextList{candidates}, metric, threshold, limit);
}

std::vector<MatchResult> match_batch(std::string_view query, TextList texts,
                                     const Metric& metric, std::optional<double> threshold,
                                     std::optional<std::uint64_t> limit) {
    const std::span<const std::string_view> candidates = texts.utf8;
    std::vector<MatchResult> kept;
    // No track_best here, so every cell at or above the threshold holds its real score. Pruned
    // cells fall below the threshold and are dropped by the filter.
    if (auto scores = batch_row(query, texts, metric, true, threshold, false)) {
        for (std::size_t i = 0; i < scores->size(); ++i)
            if (!threshold || (*scores)[i] >= *threshold)
                kept.push_back(MatchResult{i, (*scores)[i]});
        best_first(kept, limit);
        return kept;
    }
    const QueryScorer scorer(metric, query);
    // Each candidate below the threshold yields nullopt and is left out of the collected results.
    kept = parallel::collect(candidates.size(), [&](std::size_t i) -> std::optional<MatchResult> {
            const double s = scorer.score(candidates[i]);
            if (threshold && !(s >= *threshold)) return std::nullopt;
            return MatchResult{i, s};
        });
    best_first(kept, limit);
    return kept;
}

ScoreMatrix cdist(std::span<const std::string_view> a, std::span<const std::string_view> b,
                  const Metric& metric) {
    return cdist(TextList{a}, TextList{b}, metric);
}

ScoreMatrix cdist(TextList a_texts, TextList b_texts, const Metric& metric) {
    const std::span<const std::string_view> a = a_texts.utf8, b = b_texts.utf8;
    // Row-major, a.size() rows by b.size() columns. The matrix is empty, and returned at once,
    // when either list is empty.
    ScoreMatrix out(a.size() * b.size());
    if (out.empty()) return out;
    if (detail::has_batch_kernel(metric)) {
        // No floor is passed, so the kernel writes every cell with its real score.
        detail::batch_scores(a_texts, b_texts, metric, out.data(), true);
        return out;
    }
    // Each text is measured against the length limit once, not once per row.
    std::vector<unsigned char> b_too_long(b.size());
    // Bytes rather than vector<bool>, so parallel writes to different j never share a word.
    parallel::for_each_index(b.size(), [&](std::size_t j) {
        b_too_long[j] = exceeds_max_string_length(std::string_view(), b[j]) ? 1 : 0;
    });
    parallel::for_each_index(a.size(), [&](std::size_t i) {
        const QueryScorer scorer(metric, a[i]);
        // Row i starts at i * b.size(). With 3 candidates, row 1 begins at offset 3.
        double* row = out.data() + i * b.size();
        for (std::size_t j = 0; j < b.size(); ++j) row[j] = scorer.score(b[j], b_too_long[j] != 0);
    });
    return out;
}

std::vector<double> pairwise_similarity(std::span<const std::string_view> a,
                                        std::span<const std::string_view> b, const Metric& metric) {
    // Pairs are taken only up to the shorter list. Sizes 3 and 5 give 3 scores, using the guarded
    // similarity.
    const std::size_t n = std::min(a.size(), b.size());
    return parallel::map(n, [&](std::size_t i) { return metric.similarity(a[i], b[i]); });
}

std::optional<MatchResult> match_best_latest(std::string_view query,
                                             std::span<const std::string_view> candidates,
                                             const Metric& metric, double threshold) {
    // Scored on this thread, with the threshold as the floor. Cells below it may be -infinity and
    // are skipped by the test below.
    const auto scores = batch_row(query, TextList{candidates}, metric, false, threshold, false);
    std::optional<MatchResult> best;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        const double s = scores ? (*scores)[i] : metric.similarity(query, candidates[i]);
        if (!(s >= threshold)) continue;
        // Replaces the best unless it is strictly higher, so among equal scores the latest index
        // wins, unlike match_best. Scores {0.8, 0.8} give index 1.
        if (!best || !(best->score > s)) best = MatchResult{i, s};
    }
    return best;
}

std::vector<MatchResult> match_batch_sequential(std::string_view query,
                                                std::span<const std::string_view> candidates,
                                                const Metric& metric, double threshold,
                                                std::optional<std::uint64_t> limit) {
    const auto scores = batch_row(query, TextList{candidates}, metric, false, threshold, false);
    std::vector<MatchResult> out;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        const double s = scores ? (*scores)[i] : metric.similarity(query, candidates[i]);
        // The results are collected in index order, which best_first's stable sort preserves among
        // ties.
        if (s >= threshold) out.push_back(MatchResult{i, s});
    }
    best_first(out, limit);
    return out;
}

}  // namespace vorlith::metrics
