// Integer edit distances (Levenshtein, restricted Damerau-Levenshtein a.k.a. optimal
// string alignment, Hamming), their thresholded forms, and the weighted Levenshtein
// distance. All count Unicode code points of UTF-8 input.
//
// Complexity: Levenshtein is bit-parallel, O(ceil(m/64) * n) word operations with m the
// shorter length; OSA is bit-parallel up to 64 code points on the shorter side and a
// three-row dynamic programme beyond; weighted Levenshtein is O(m * n).
// Thread-safety: pure functions; scratch buffers are per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlith/metrics/metric.hpp"
#include "vorlith/result.hpp"
#include "vorlith/text/code_units.hpp"

namespace vorlith::metrics {

std::uint64_t levenshtein_distance(std::string_view a, std::string_view b);

struct ThresholdResult {
    bool within;
    std::uint64_t distance;  // meaningful only when within
};
// within == (distance <= max); a length difference above max answers at once.
ThresholdResult levenshtein_distance_threshold(std::string_view a, std::string_view b,
                                               std::uint64_t max);

std::uint64_t damerau_levenshtein_distance(std::string_view a, std::string_view b);

// The distance when it is <= max, else nothing; stops at the first row whose minimum
// exceeds max.
std::optional<std::uint64_t> damerau_levenshtein_distance_threshold(std::string_view a,
                                                                    std::string_view b,
                                                                    std::uint64_t max);

// Positions whose code points differ; UnequalLength when the code-point counts differ.
Result<std::uint64_t> hamming_distance(std::string_view a, std::string_view b);

double weighted_levenshtein_distance(std::string_view a, std::string_view b,
                                     double insert_cost, double delete_cost,
                                     double substitute_cost, double transpose_cost);

double levenshtein_similarity(std::string_view a, std::string_view b);
double damerau_levenshtein_similarity(std::string_view a, std::string_view b);
Result<double> hamming_similarity(std::string_view a, std::string_view b);

// The same over texts held as fixed-width code points: nothing to decode.
std::uint64_t levenshtein_distance(text::CodeUnits a, text::CodeUnits b);
double levenshtein_similarity(text::CodeUnits a, text::CodeUnits b);
std::uint64_t damerau_levenshtein_distance(text::CodeUnits a, text::CodeUnits b);
double damerau_levenshtein_similarity(text::CodeUnits a, text::CodeUnits b);
Result<std::uint64_t> hamming_distance(text::CodeUnits a, text::CodeUnits b);
Result<double> hamming_similarity(text::CodeUnits a, text::CodeUnits b);

struct WeightedLevenshtein final : SimilarityMetric {
    double insert_cost = 1.0;
    double delete_cost = 1.0;
    double substitute_cost = 1.0;
    double transpose_cost = 1.0;

    WeightedLevenshtein() = default;
    WeightedLevenshtein(double ins, double del, double sub, double tra)
        : insert_cost(ins), delete_cost(del), substitute_cost(sub), transpose_cost(tra) {}

    double distance(std::string_view a, std::string_view b) const {
        return weighted_levenshtein_distance(a, b, insert_cost, delete_cost, substitute_cost,
                                             transpose_cost);
    }
    // max(0, 1 - distance / (L * max(insert, delete))), L the longer length; 1.0 when
    // that denominator is 0 or less.
    double similarity(std::string_view a, std::string_view b) const override;
};

namespace detail {
// The Hamming count without vector instructions, for comparing the two paths.
std::uint64_t hamming_distance_scalar(std::u32string_view a, std::u32string_view b);
}  // namespace detail

struct Levenshtein final : DistanceMetric {
    Result<std::uint64_t> distance(std::string_view a, std::string_view b) const override {
        return levenshtein_distance(a, b);
    }
};
struct DamerauLevenshtein final : DistanceMetric {
    Result<std::uint64_t> distance(std::string_view a, std::string_view b) const override {
        return damerau_levenshtein_distance(a, b);
    }
};
struct Hamming final : DistanceMetric {
    Result<std::uint64_t> distance(std::string_view a, std::string_view b) const override {
        return hamming_distance(a, b);
    }
};

}  // namespace vorlith::metrics
