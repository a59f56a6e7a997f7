// Classifiers on the mean of the scores (0.0 for an empty vector; entries skipped by
// early rejection count with their 0.0): one threshold, or two bands.
#pragma once

#include "vorlith/classify/classifier.hpp"

namespace vorlith::classify {

// The arithmetic mean of scores; 0.0 when empty.
double mean_score(std::span<const double> scores) noexcept;

// Match when the mean is >= threshold. Rejects early when even a score of 1.0 in every
// entry still at 0.0 could not lift the mean to the threshold (an entry computed as 0.0
// counts as not yet computed).
class ThresholdClassifier final : public Classifier {
  public:
    explicit ThresholdClassifier(double threshold) noexcept : threshold_(threshold) {}
    Decision decide(std::span<const double> scores) const override;
    bool can_reject_early(std::span<const double> scores,
                          std::uint64_t comparator_count) const override;
    double threshold() const noexcept { return threshold_; }

  private:
    double threshold_;
};

// Match when the mean is >= upper, NonMatch when it is < lower, else Possible. Never
// rejects early (a pair that cannot match may still be Possible).
class ThresholdBandsClassifier final : public Classifier {
  public:
    ThresholdBandsClassifier(double upper, double lower) noexcept : upper_(upper), lower_(lower) {}
    Decision decide(std::span<const double> scores) const override;

  private:
    double upper_;
    double lower_;
};

}  // namespace vorlith::classify
