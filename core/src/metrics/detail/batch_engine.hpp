// The batch scorer behind match_best, match_batch and cdist for the metrics that have
// lane-parallel kernels (levenshtein, jaro, jaro_winkler): every text is decoded once
// per call, candidates are packed by length into vector lanes, and each query runs one
// pass over a pack. Every score equals Metric::similarity(query, candidate) bit for
// bit, length guard included; whatever the kernels do not cover (empty texts, texts
// longer than 64 code points, very long queries) is scored by the metric itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "vorlith/metrics/batch.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::metrics::detail {

// Whether batch_scores serves this metric.
bool has_batch_kernel(const Metric& metric) noexcept;

// Lets a single-query batch skip candidates that cannot matter: those whose score is
// provably below `fixed`, or (track_best) below the best score seen so far, or after
// a candidate that reached the highest possible score. Skipped cells get -infinity;
// every other cell is exact.
struct ScoreFloor {
    double fixed = -std::numeric_limits<double>::infinity();
    bool track_best = false;
    std::atomic<double> best{-std::numeric_limits<double>::infinity()};
    std::atomic<std::size_t> first_perfect{std::numeric_limits<std::size_t>::max()};
};

// out[i * b.size() + j] = metric.similarity(a[i], b[j]) for a metric with a batch
// kernel; on the worker pool when parallel is true, else on the calling thread.
void batch_scores(TextList a, TextList b, const Metric& metric, double* out, bool parallel,
                  ScoreFloor* floor = nullptr);
// The same, for texts given as UTF-8 only.
void batch_scores(std::span<const std::string_view> a, std::span<const std::string_view> b,
                  const Metric& metric, double* out, bool parallel,
                  ScoreFloor* floor = nullptr);

// For tests: whether the AVX2 entry points may be used (they are, by default, when
// the processor has AVX2). The baseline entry points give identical results.
void set_batch_avx2_allowed(bool allowed) noexcept;
bool batch_avx2_active() noexcept;

}  // namespace vorlith::metrics::detail
