/*
 * Turns a vector of per-field scores into a weighted sum and classifies that sum by one threshold
 * or by an upper and lower band. can_reject_early asks whether a partly filled score vector could
 * still reach the threshold.
 */
#include "vorlith/classify/weighted.hpp"

#include <algorithm>

namespace vorlith::classify {

double weighted_score(std::span<const double> scores, std::span<const double> weights) noexcept {
    // Scores or weights beyond the shorter span are ignored.
    const std::size_t m = std::min(scores.size(), weights.size());
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) s += scores[i] * weights[i];
    return s;
}

Decision WeightedSumClassifier::decide(std::span<const double> scores) const {
    const double s = weighted_score(scores, weights_);
    return {s, class_by_threshold(s, threshold_)};
}

bool WeightedSumClassifier::can_reject_early(std::span<const double> scores,
                                             std::uint64_t comparator_count) const {
    (void)comparator_count;
    const std::size_t m = std::min(scores.size(), weights_.size());
    double current = 0.0;
    double potential = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        if (scores[i] == 0.0) {
            // Still open: the best a score in [0, 1] can add is a positive weight.
            if (weights_[i] > 0.0) potential += weights_[i];
        } else {
            current += scores[i] * weights_[i];
        }
    }
    // Rejects when even the largest reachable sum stays below the threshold: weights 0.5 and 0.8
    // with scores 0.9 and 0 give 0.45 + 0.8 = 1.25, so a threshold of 1.3 rejects.
    return threshold_ > current + potential;
}

Decision WeightedSumBandsClassifier::decide(std::span<const double> scores) const {
    const double s = weighted_score(scores, weights_);
    return {s, class_by_bands(s, upper_, lower_)};
}

}  // namespace vorlith::classify
