// Many queries against many choices, keeping only the pairs that matter: those scoring
// at least a threshold, optionally only the k best per query. The result is sparse
// (row starts, columns, scores), so memory grows with the number of kept pairs, never
// with queries x choices: the peak is about the result once plus one block of it
// (a small share of the rows), the scratch of a worker is O(len(choices)), and
// the prefilter's index is freed before the result is assembled.
//
// Every kept score is Metric::similarity(queries[i], choices[j]) (length guard and
// custom metrics included), exactly as cdist computes it, so the result equals the
// dense matrix filtered by `score >= threshold` (NaN never passes) and, with top_k,
// cut to the k best of each row (higher score first, lower column on ties). Within a
// row columns ascend. Results are identical for any pool size.
//
// Candidates that cannot reach the threshold are skipped before they are scored: by
// length for the edit-distance metrics and by the batch kernels' own bounds, and, for
// levenshtein, damerau_levenshtein and hamming, by a q-gram prefilter that only looks
// at choices sharing enough 3-grams (code points) with the query to reach the
// threshold (the q-gram lemma; exact, never a heuristic).
//
// Runs on the worker pool; the calling thread waits (stop.hpp: Ctrl-C ends the call
// with Cancelled). Texts are UTF-8; lengths are code points.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::metrics {

// Whether the q-gram prefilter is used where it applies: Auto decides by the size of
// the job, the other two force it (for tests and measurements; results are the same).
enum class Prefilter { Auto, Always, Never };

struct SparseOptions {
    double threshold = 0.0;
    std::optional<std::uint64_t> top_k;  // at most this many pairs per query
    Prefilter prefilter = Prefilter::Auto;
};

// Row i holds the pairs of queries[i]: columns[row_starts[i] .. row_starts[i + 1]),
// ascending, and their scores (rounded to float).
struct SparseMatches {
    std::vector<std::uint64_t> row_starts;  // len(queries) + 1 entries
    std::vector<std::uint32_t> columns;
    std::vector<float> scores;
};

// The largest number of choices a call takes (columns are 32-bit).
constexpr std::uint64_t kMaxSparseChoices = 0xFFFFFFFFu;

// choices.size() must not exceed kMaxSparseChoices.
SparseMatches match_sparse(std::span<const std::string_view> queries,
                           std::span<const std::string_view> choices, const Metric& metric,
                           const SparseOptions& options);

}  // namespace vorlith::metrics
