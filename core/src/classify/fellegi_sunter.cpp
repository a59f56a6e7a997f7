#include "vorlith/classify/fellegi_sunter.hpp"

#include <cmath>

namespace vorlith::classify {

namespace {

constexpr double kMissingM = 0.9;
constexpr double kMissingU = 0.1;

}  // namespace

double FellegiSunterClassifier::log_likelihood_ratio(
    std::span<const double> scores) const noexcept {
    double s = 0.0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const double m = i < m_probs_.size() ? m_probs_[i] : kMissingM;
        const double u = i < u_probs_.size() ? u_probs_[i] : kMissingU;
        if (scores[i] >= agreement_threshold_) {
            if (m > 0.0 && u > 0.0) s += std::log(m / u);
        } else {
            const double not_m = 1.0 - m;
            const double not_u = 1.0 - u;
            if (not_m > 0.0 && not_u > 0.0) s += std::log(not_m / not_u);
        }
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
