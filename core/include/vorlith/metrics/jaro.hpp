// Jaro similarity and its Winkler prefix boost, over the code points of UTF-8 input.
//
// Matching follows the classic greedy rule (each character of the first string takes
// the leftmost unmatched equal character of the second within the match window) and is
// computed with bit masks: one 64-bit word per mask up to 64 code points, vectors of
// words beyond. Complexity: O(p + q) word operations for strings of at most 64 code
// points, O(p * ceil(w / 64)) beyond, w the match window.
// Thread-safety: pure functions; scratch buffers are per thread.
#pragma once

#include <string_view>

#include "vorlith/metrics/metric.hpp"
#include "vorlith/text/code_units.hpp"

namespace vorlith::metrics {

// In [0, 1]: 1.0 for two empty strings, 0.0 when exactly one is empty or nothing
// matches; otherwise (m/p + m/q + (m - t)/m) / 3 with t half the number of matched
// pairs out of order (not rounded).
double jaro_similarity(std::string_view a, std::string_view b);

// jaro + l * prefix_weight * (1 - jaro), l the shared prefix length capped at 4.
// prefix_weight is taken as given: above 0.25 the result can exceed 1.
double jaro_winkler_similarity(std::string_view a, std::string_view b, double prefix_weight);

// The same when the result is at least floor; otherwise some value below floor (a bound
// of the score without transpositions, when that alone is below floor: they are then
// not counted). For runs that only ask which bounds a score reaches.
double jaro_similarity_from(std::string_view a, std::string_view b, double floor);
double jaro_winkler_similarity_from(std::string_view a, std::string_view b, double prefix_weight,
                                    double floor);

// The same over texts held as fixed-width code points: nothing to decode.
double jaro_similarity(text::CodeUnits a, text::CodeUnits b);
double jaro_winkler_similarity(text::CodeUnits a, text::CodeUnits b, double prefix_weight);

struct Jaro final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return jaro_similarity(a, b);
    }
};

struct JaroWinkler final : SimilarityMetric {
    double prefix_weight = 0.1;

    JaroWinkler() = default;
    explicit JaroWinkler(double weight) : prefix_weight(weight) {}
    double similarity(std::string_view a, std::string_view b) const override {
        return jaro_winkler_similarity(a, b, prefix_weight);
    }
};

}  // namespace vorlith::metrics
