/*
 * Classifies a pair by the mean of its comparator scores, against one threshold or against bands.
 * can_reject_early decides, before all comparators have run, that the mean cannot reach the
 * threshold any more.
 */
#include "vorlith/classify/threshold.hpp"

#include <algorithm>

namespace vorlith::classify {

double mean_score(std::span<const double> scores) noexcept {
    // No scores give a mean of 0.
    if (scores.empty()) return 0.0;
    double sum = 0.0;
    for (double s : scores) sum += s;
    return sum / static_cast<double>(scores.size());
}

Decision ThresholdClassifier::decide(std::span<const double> scores) const {
    const double s = mean_score(scores);
    return {s, class_by_threshold(s, threshold_)};
}

bool ThresholdClassifier::can_reject_early(std::span<const double> scores,
                                           std::uint64_t comparator_count) const {
    if (comparator_count == 0) return false;
    double sum = 0.0;
    std::uint64_t positive = 0;
    for (double s : scores) {
        sum += s;
        if (s > 0.0) ++positive;
    }
    const double n = static_cast<double>(comparator_count);
    // Each comparator without a positive score is counted as 1. For example, with 4 comparators
    // and one score of 0.2, the bound is (0.2 + 3) / 4 = 0.8, so a threshold of 0.9 rejects.
    const double open =
        static_cast<double>(comparator_count - std::min(positive, comparator_count));
    return threshold_ > (sum + open) / n;
}

Decision ThresholdBandsClassifier::decide(std::span<const double> scores) const {
    const double s = mean_score(scores);
    return {s, class_by_bands(s, upper_, lower_)};
}

}  // namespace vorlith::classify
