// Unsupervised estimation of the Fellegi-Sunter parameters with expectation-
// maximisation: from unlabeled comparison vectors, for each field k the probability m_k
// that it agrees for a true match and u_k that it agrees for a non-match, and the
// overall match proportion p.
//
// A field agrees when its score is >= 0.5 (NaN disagrees). K is the length of the first
// vector; a shorter vector contributes through its own fields only, and a longer one is
// read up to K fields. Weights are computed in log space, both exponents shifted by
// their maximum. A vector's weight depends only on its agreement pattern, computed once:
// each iteration evaluates one weight per distinct pattern (at most min(N, (K+1) 2^K)),
// then sums the vectors' contributions in vector order, so every sum is the one a
// per-vector computation gives.
//
// Thread-safety: a pure function of its arguments; runs on the calling thread and
// checks the thread's stop token between blocks of vectors (parallel/stop.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorlith::learn {

struct EmConfig {
    std::uint64_t max_iterations = 100;
    double convergence_threshold = 1e-6;
    double initial_p_match = 0.1;
};

struct EmResult {
    std::vector<double> m_probs;
    std::vector<double> u_probs;
    double p_match = 0.0;
    std::uint64_t iterations = 0;  // completed iterations
    bool converged = false;
};

inline constexpr double kEmInitialM = 0.9;
inline constexpr double kEmInitialU = 0.1;
inline constexpr double kEmAgreement = 0.5;
inline constexpr double kEmFloor = 1e-10;
inline constexpr double kEmMinProb = 1e-6;
inline constexpr double kEmMaxProb = 0.999999;

// A read-only view of N comparison vectors: a list of lists (lengths may differ) or a
// row-major matrix of rows x width. The viewed memory must outlive the view.
class ScoreRows {
  public:
    ScoreRows(std::span<const std::vector<double>> lists) noexcept
        : lists_(lists.data()), rows_(lists.size()) {}
    ScoreRows(const std::vector<std::vector<double>>& lists) noexcept
        : ScoreRows(std::span<const std::vector<double>>(lists)) {}
    ScoreRows(const double* flat, std::size_t rows, std::size_t width) noexcept
        : flat_(flat), rows_(rows), width_(width) {}

    std::size_t size() const noexcept { return rows_; }
    std::span<const double> operator[](std::size_t i) const noexcept {
        if (lists_ != nullptr) return lists_[i];
        return {flat_ + i * width_, width_};
    }

  private:
    const std::vector<double>* lists_ = nullptr;
    const double* flat_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t width_ = 0;
};

// Steps: no vectors -> empty lists, p = initial_p_match, 0 iterations, converged.
// Otherwise m_k = 0.9, u_k = 0.1, p = initial_p_match; with max_iterations 0 these are
// returned, not converged. Each iteration: E-step weights w_j, then p' = S / N,
// m'_k = clamp(A_k / max(S, 1e-10)), u'_k = clamp(B_k / max(N - S, 1e-10)) into
// [1e-6, 0.999999] (p is not clamped); stop converged when the largest change is below
// convergence_threshold, or not converged after max_iterations. Parameters are not
// validated: values outside (0, 1) for p propagate NaN, and a NaN change never converges.
EmResult estimate_fellegi_sunter(const ScoreRows& rows, const EmConfig& config);

// The sums of one E-step over some of the vectors, for an estimation whose vectors are
// spread over several places: the sums of every part, added, are the sums of the whole
// (up to the order of the additions), from which the M-step takes p' = S / N,
// m'_k = clamp(A_k / max(S, 1e-10)), u'_k = clamp(B_k / max(N - S, 1e-10)).
struct EmSums {
    std::uint64_t n = 0;   // vectors
    double s = 0.0;        // sum of the weights w_j
    std::vector<double> a;  // per field: sum of w_j over the vectors that agree
    std::vector<double> b;  // per field: sum of 1 - w_j over the same vectors
};
// With K = m.size() (= u.size()) fields; a vector contributes through its first
// min(len, K) fields, as in estimate_fellegi_sunter. Sums in vector order. counts, when
// not empty, gives how many vectors each row stands for (one entry per row): a vector's
// weight depends only on which of its fields agree, so a table of the distinct agreement
// patterns with their counts gives the sums of all the vectors it was made from.
EmSums em_step_sums(const ScoreRows& rows, std::span<const double> m, std::span<const double> u,
                    double p, std::span<const std::uint64_t> counts = {});

// The M-step's probability clamp into [1e-6, 0.999999] (NaN stays NaN).
double em_clamp(double v) noexcept;

}  // namespace vorlith::learn
