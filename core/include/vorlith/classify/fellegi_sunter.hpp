// The Fellegi-Sunter classifier: s = the sum over the vector's positions of the log
// likelihood ratio of agreement (score >= the agreement threshold: ln(m / u)) or
// disagreement (ln((1 - m) / (1 - u))), natural logarithms; a term whose numerator or
// denominator is not positive adds nothing. m and u of a position past the end of
// m_probs / u_probs are 0.9 and 0.1. Partial agreement does not exist. Class by bands
// with NonMatch when s <= lower. Never rejects early.
//
// The automatic variant estimates m and u from a run's own comparison vectors (EM,
// learn/em.hpp) and then classifies with upper 4.0, lower -4.0: estimate_fellegi_sunter_
// classifier.
#pragma once

#include <span>
#include <vector>

#include "vorlith/classify/classifier.hpp"
#include "vorlith/learn/em.hpp"

namespace vorlith::classify {

class FellegiSunterClassifier final : public Classifier {
  public:
    static constexpr double kDefaultAgreementThreshold = 0.5;

    FellegiSunterClassifier(std::vector<double> m_probs, std::vector<double> u_probs, double upper,
                            double lower, double agreement_threshold = kDefaultAgreementThreshold)
        : m_probs_(std::move(m_probs)),
          u_probs_(std::move(u_probs)),
          upper_(upper),
          lower_(lower),
          agreement_threshold_(agreement_threshold) {
        precompute_weights();
    }

    Decision decide(std::span<const double> scores) const override;

    // The sum of log likelihood ratios alone.
    double log_likelihood_ratio(std::span<const double> scores) const noexcept;

    const std::vector<double>& m_probs() const noexcept { return m_probs_; }
    const std::vector<double>& u_probs() const noexcept { return u_probs_; }

  private:
    void precompute_weights();

    std::vector<double> m_probs_;
    std::vector<double> u_probs_;
    // Per field the term an agreement (or a disagreement) adds, for the fields that have
    // both an m and a u; the same logarithms every pair would otherwise take again.
    std::vector<double> agree_weight_;
    std::vector<double> disagree_weight_;
    double upper_;
    double lower_;
    double agreement_threshold_;
};

// The classifier of the automatic variant: m and u estimated by EM from scores (one row
// per comparison vector, in vector order) with config, bands 4.0 / -4.0, agreement
// threshold 0.5. With no rows the estimate has empty lists, which is harmless since
// nothing is then classified.
inline constexpr double kAutoUpper = 4.0;
inline constexpr double kAutoLower = -4.0;
FellegiSunterClassifier estimate_fellegi_sunter_classifier(const learn::ScoreRows& rows,
                                                           const learn::EmConfig& config);

}  // namespace vorlith::classify
