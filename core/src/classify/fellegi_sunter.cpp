/*
 * Scores a pair's comparator scores as a Fellegi-Sunter log-likelihood ratio and classifies the
 * sum with upper and lower bands. Agreement and disagreement weights, log(m/u) and
 * log((1-m)/(1-u)), are precomputed for each comparator that has both probabilities. Each score at
 * or above the agreement threshold adds the agreement weight; any other score adds the
 * disagreement weight. Comparators without a precomputed weight use their own m or u where one
 * exists, or 0.9 and 0.1. An estimated classifier takes m and u from EM.
 */
#include "vorlith/classify/fellegi_sunter.hpp"

#include <algorithm>
#include <cmath>

namespace vorlith::classify {

namespace {

constexpr double kMissingM = 0.9;
constexpr double kMissingU = 0.1;

}  // namespace

namespace {

double agree_term(double m, double u) noexcept {
    // A probability of 0 or below gives weight 0 instead of an infinite logarithm; m 0.9 and u 0.1
    // give log 9, about 2.197.
    return m > 0.0 && u > 0.0 ? std::log(m / u) : 0.0;
}

double disagree_term(double m, double u) noexcept {
    const double not_m = 1.0 - m;
    const double not_u = 1.0 - u;
    return not_m > 0.0 && not_u > 0.0 ? std::log(not_m / not_u) : 0.0;
}

}  // namespace

void FellegiSunterClassifier::precompute_weights() {
    // Weights are precomputed only for indexes that have both m and u.
    const std::size_t n = std::min(m_probs_.size(), u_probs_.size());
    agree_weight_.resize(n);
    disagree_weight_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        agree_weight_[i] = agree_term(m_probs_[i], u_probs_[i]);
        disagree_weight_[i] = disagree_term(m_probs_[i], u_probs_[i]);
    }
}

double FellegiSunterClassifier::log_likelihood_ratio(
    std::span<const double> scores) const noexcept {
    double s = 0.0;
    const std::size_t known = std::min(scores.size(), agree_weight_.size());
    for (std::size_t i = 0; i < known; ++i)
        s += scores[i] >= agreement_threshold_ ? agree_weight_[i] : disagree_weight_[i];
    for (std::size_t i = known; i < scores.size(); ++i) {
        // A comparator with neither probability scores plus or minus log 9.
        const double m = i < m_probs_.size() ? m_probs_[i] : kMissingM;
        const double u = i < u_probs_.size() ? u_probs_[i] : kMissingU;
        s += scores[i] >= agreement_threshold_ ? agree_term(m, u) : disagree_term(m, u);
    }
    return s;
}

Decision FellegiSunterClassifier::decide(std::span<const double> scores) const {
    const double s = log_likelihood_ratio(scores);
    return {s, class_by_bands(s, upper_, lower_, /*lower_inclusive=*/true)};
}

FellegiSunterClassifier estimate_fellegi_sunter_classifier(const learn::ScoreRows& rows,
                                                           const learn::EmConfig& config) {
    learn::EmResult estimate = learn::estimate_fellegi_sunter(rows, config);
    return FellegiSunterClassifier(std::move(estimate.m_probs), std::move(estimate.u_probs),
                                   kAutoUpper, kAutoLower);
}

}  // namespace vorlith::classify
