// Classifiers on the weighted sum of the scores: s = sum of scores[i] * weights[i] for i
// below the shorter of the two lists (surplus scores or weights are ignored; weights are
// not normalised). Weight i applies to entry i of the comparison vector, that is, to the
// i-th comparator in the pipeline's run order.
#pragma once

#include <vector>

#include "vorlith/classify/classifier.hpp"

namespace vorlith::classify {

double weighted_score(std::span<const double> scores, std::span<const double> weights) noexcept;

// Match when s >= threshold. Rejects early when threshold > current + potential, where,
// over the entries below the shorter length, current is the weighted sum so far and
// potential adds the positive weights of the entries still at 0.0 (an entry computed
// as 0.0 counts as not yet computed). Negative weights add nothing to potential: the
// best a remaining entry can do with one is stay at 0.0.
class WeightedSumClassifier final : public Classifier {
  public:
    WeightedSumClassifier(std::vector<double> weights, double threshold)
        : weights_(std::move(weights)), threshold_(threshold) {}
    Decision decide(std::span<const double> scores) const override;
    bool can_reject_early(std::span<const double> scores,
                          std::uint64_t comparator_count) const override;

  private:
    std::vector<double> weights_;
    double threshold_;
};

// Match when s >= upper, NonMatch when s < lower, else Possible. Never rejects early.
class WeightedSumBandsClassifier final : public Classifier {
  public:
    WeightedSumBandsClassifier(std::vector<double> weights, double upper, double lower)
        : weights_(std::move(weights)), upper_(upper), lower_(lower) {}
    Decision decide(std::span<const double> scores) const override;

  private:
    std::vector<double> weights_;
    double upper_;
    double lower_;
};

}  // namespace vorlith::classify
