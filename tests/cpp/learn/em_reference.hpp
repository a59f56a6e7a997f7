// EM estimation the literal way: both exponentials of every vector at every iteration.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vorlith/learn/em.hpp"

namespace vorlith::testing::em_ref {

using namespace vorlith::learn;


// Agreement bits of every vector, row-major with K columns, and each vector's field
// count (at most K).
struct Agreement {
    // K, the number of columns. A row shorter than K leaves its trailing bits at 0.
    std::size_t fields = 0;
    std::vector<unsigned char> bits;
    std::vector<std::size_t> lengths;
};

// Each row is cut to at most K scores, and each kept score becomes 1 when it is at least
// kEmAgreement. A NaN score fails that comparison and becomes 0. Fields a short row lacks stay 0,
// but lengths[j] keeps them out of both sums.
inline Agreement binarise(const ScoreRows& rows, std::size_t k_fields) {
    Agreement g;
    g.fields = k_fields;
    g.bits.assign(rows.size() * k_fields, 0);
    g.lengths.resize(rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto row = rows[j];
        const std::size_t len = std::min(row.size(), k_fields);
        g.lengths[j] = len;
        for (std::size_t k = 0; k < len; ++k) g.bits[j * k_fields + k] = row[k] >= kEmAgreement;
    }
    return g;
}

inline double clamp_prob(double v) noexcept {
    // NaN stays NaN, as with a plain comparison clamp.
    if (v < kEmMinProb) return kEmMinProb;
    if (v > kEmMaxProb) return kEmMaxProb;
    return v;
}

// The larger of the two; NaN when either is NaN, so that a NaN change never converges.
inline double max_change(double delta, double change) noexcept {
    // std::max(delta, NaN) returns delta, because NaN < x is false, so a NaN change would be lost
    // without this check.
    if (std::isnan(delta) || std::isnan(change)) return std::nan("");
    return std::max(delta, change);
}

// Each iteration works in log space. It computes every vector's match weight w = p·Πm / (p·Πm +
// (1-p)·Πu) over the vector's own fields. The new p is the mean of w, m_k is the w total over
// vectors agreeing on k divided by the w total, and u_k is the same with 1-w over n - s. The loop
// stops when the largest change in p, m or u is below the threshold, or after max_iterations.
inline EmResult reference_em(const learn::ScoreRows& rows, const learn::EmConfig& config) {
    learn::EmResult result;
    result.p_match = config.initial_p_match;
    // With no rows there are no fields, so m and u stay empty and the iteration count stays 0.
    if (rows.size() == 0) {
        result.converged = true;
        return result;
    }
    // Only the first row sets K, so longer later rows are truncated to it.
    const std::size_t k_fields = rows[0].size();
    const Agreement g = binarise(rows, k_fields);
    std::vector<double> m(k_fields, kEmInitialM);
    std::vector<double> u(k_fields, kEmInitialU);
    double p = config.initial_p_match;

    const std::size_t n = rows.size();
    const double n_real = static_cast<double>(n);
    // ln of the floored probabilities of agreement (index 1) and disagreement (index 0).
    std::vector<double> log_m0(k_fields), log_m1(k_fields), log_u0(k_fields), log_u1(k_fields);
    std::vector<double> a_sum(k_fields), b_sum(k_fields);
    std::uint64_t t = 0;
    bool converged = false;
    // A maximum of 0 skips the loop and returns the initial m, u and p, not converged.
    while (t < config.max_iterations) {
        ++t;
        for (std::size_t k = 0; k < k_fields; ++k) {
            // The floor keeps the log finite once m or u is exactly 0 or 1.
            log_m1[k] = std::log(std::fmax(m[k], kEmFloor));
            log_m0[k] = std::log(std::fmax(1.0 - m[k], kEmFloor));
            log_u1[k] = std::log(std::fmax(u[k], kEmFloor));
            log_u0[k] = std::log(std::fmax(1.0 - u[k], kEmFloor));
        }
        // A start p outside (0, 1) makes one of these logs NaN or infinite, and the NaN then
        // spreads to every later value.
        const double log_p = std::log(p);
        const double log_q = std::log(1.0 - p);
        std::fill(a_sum.begin(), a_sum.end(), 0.0);
        std::fill(b_sum.begin(), b_sum.end(), 0.0);
        double s = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const unsigned char* bits = g.bits.data() + j * k_fields;
            const std::size_t len = g.lengths[j];
            double log_m = log_p;
            double log_u = log_q;
            for (std::size_t k = 0; k < len; ++k) {
                log_m += bits[k] ? log_m1[k] : log_m0[k];
                log_u += bits[k] ? log_u1[k] : log_u0[k];
            }
            // Subtracting the larger log makes it exp(0) = 1, so the exponentials neither overflow
            // nor underflow. For example, log_m = -1000 and log_u = -1001 give a = 1, b = e^-1 ≈
            // 0.368 and w ≈ 0.731.
            const double top = std::fmax(log_m, log_u);  // the other one when either is NaN
            const double a = std::exp(log_m - top);
            const double b = std::exp(log_u - top);
            const double w = a / (a + b);
            s += w;
            // Only agreeing fields add to the sums. Disagreement totals follow from s and n - s
            // and are never stored.
            for (std::size_t k = 0; k < len; ++k) {
                if (bits[k]) {
                    a_sum[k] += w;
                    b_sum[k] += 1.0 - w;
                }
            }
        }
        const double p_next = s / n_real;
        double delta = std::fabs(p_next - p);
        for (std::size_t k = 0; k < k_fields; ++k) {
            // The floor keeps the division finite when every weight is 0 (s = 0) or every weight
            // is 1 (n - s = 0).
            const double m_next = clamp_prob(a_sum[k] / std::fmax(s, kEmFloor));
            const double u_next = clamp_prob(b_sum[k] / std::fmax(n_real - s, kEmFloor));
            delta = max_change(delta, std::fabs(m_next - m[k]));
            delta = max_change(delta, std::fabs(u_next - u[k]));
            m[k] = m_next;
            u[k] = u_next;
        }
        p = p_next;
        // The test is strictly less than, so a threshold of 0 or a NaN delta never converges and
        // the loop runs to max_iterations.
        if (delta < config.convergence_threshold) {
            converged = true;
            break;
        }
    }
    result.m_probs = std::move(m);
    result.u_probs = std::move(u);
    result.p_match = p;
    result.iterations = t;
    result.converged = converged;
    return result;
}

}  // namespace vorlith::testing::em_ref
