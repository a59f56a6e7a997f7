#include "vorlith/learn/em.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::learn {

namespace {

// Vectors between two stop checks of the E-step.
constexpr std::size_t kRowsPerCheck = 1 << 16;

constexpr std::uint32_t kNoPattern = 0xFFFFFFFF;

// The agreement pattern of every vector: its field count (at most K) and which of those
// fields agree. A vector's weight depends on its pattern only, so the E-step computes
// one weight per distinct pattern (at most (K + 1) x 2^K, and at most N) and then adds
// the vectors' contributions in vector order, exactly as a per-vector computation would.
struct Patterns {
    std::vector<std::size_t> lengths;                 // per pattern
    std::vector<unsigned char> bits;                  // per pattern, K columns
    std::vector<std::uint32_t> of_row;                // pattern of every vector
};

// Fields up to which patterns are numbered through a table of (K + 1) x 2^K slots
// rather than a hash map of their texts.
constexpr std::size_t kTableFields = 12;

Patterns find_patterns(const ScoreRows& rows, std::size_t k_fields) {
    Patterns g;
    g.of_row.resize(rows.size());
    const bool by_table = k_fields <= kTableFields;
    std::vector<std::uint32_t> table(by_table ? (k_fields + 1) << k_fields : 0, kNoPattern);
    std::unordered_map<std::string, std::uint32_t> ids;
    std::string key;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const auto row = rows[j];
        const std::size_t len = std::min(row.size(), k_fields);
        key.assign(len, '\0');
        std::size_t code = 0;
        for (std::size_t k = 0; k < len; ++k) {
            const bool agrees = row[k] >= kEmAgreement;
            key[k] = agrees ? '\1' : '\0';
            code |= std::size_t{agrees} << k;
        }
        const auto next = static_cast<std::uint32_t>(g.lengths.size());
        std::uint32_t id = next;
        if (by_table) {
            std::uint32_t& slot = table[(len << k_fields) | code];
            if (slot == kNoPattern) slot = next;
            id = slot;
        } else {
            id = ids.try_emplace(key, next).first->second;
        }
        if (id == next) {
            g.lengths.push_back(len);
            g.bits.insert(g.bits.end(), key.begin(), key.end());
            g.bits.resize(g.lengths.size() * k_fields, 0);
        }
        g.of_row[j] = id;
    }
    return g;
}

// S and the field sums A_k, B_k over the vectors in vector order. terms holds, per
// pattern, A's term of every field, then B's, then the weight: the weight (or
// 1 - weight) where the field agrees, +0.0 elsewhere. Adding +0.0 leaves every sum
// unchanged (a sum starts at +0.0 and its terms are >= +0.0 or NaN), so the sums are
// exactly those that skip the disagreeing and missing fields. With the field count fixed
// at compile time the 2K + 1 sums run side by side, S with the others (kept apart, S
// was held in memory across the stop check and every row waited for a store and a
// reload: 2.5x slower on 5M vectors of four fields).
template <std::size_t K>
double sum_fixed(std::span<const std::uint32_t> of_row, const std::vector<double>& terms,
                 std::vector<double>& a_sum, std::vector<double>& b_sum,
                 const parallel::Checkpoint& stop) {
    constexpr std::size_t kWidth = 2 * K + 1;
    double acc[kWidth] = {};
    const std::uint32_t* ids = of_row.data();
    const double* all_terms = terms.data();
    for (std::size_t start = 0; start < of_row.size(); start += kRowsPerCheck) {
        stop.check();
        const std::size_t end = std::min(of_row.size(), start + kRowsPerCheck);
        for (std::size_t j = start; j < end; ++j) {
            const double* t = all_terms + ids[j] * kWidth;
            for (std::size_t k = 0; k < kWidth; ++k) acc[k] += t[k];
        }
    }
    std::copy(acc, acc + K, a_sum.begin());
    std::copy(acc + K, acc + 2 * K, b_sum.begin());
    return acc[2 * K];
}

// Up to this many fields, the sums run on a table of terms per pattern (at most
// (K + 1) x 2^K patterns of 2K + 1 terms each) with a fixed set of accumulators.
constexpr std::size_t kFixedFields = 8;

double sum_in_row_order(const Patterns& g, const std::vector<double>& weight,
                        const std::vector<double>& rest, std::vector<double>& terms,
                        std::size_t k_fields, std::vector<double>& a_sum,
                        std::vector<double>& b_sum, const parallel::Checkpoint& stop) {
    if (k_fields <= kFixedFields) {
        const std::size_t width = 2 * k_fields + 1;
        terms.resize(weight.size() * width);
        for (std::size_t i = 0; i < weight.size(); ++i) {
            for (std::size_t k = 0; k < k_fields; ++k) {
                const bool agrees = g.bits[i * k_fields + k] != 0;
                terms[i * width + k] = agrees ? weight[i] : 0.0;
                terms[i * width + k_fields + k] = agrees ? rest[i] : 0.0;
            }
            terms[i * width + 2 * k_fields] = weight[i];
        }
    }
    const std::span<const std::uint32_t> of_row = g.of_row;
    switch (k_fields) {
        case 1: return sum_fixed<1>(of_row, terms, a_sum, b_sum, stop);
        case 2: return sum_fixed<2>(of_row, terms, a_sum, b_sum, stop);
        case 3: return sum_fixed<3>(of_row, terms, a_sum, b_sum, stop);
        case 4: return sum_fixed<4>(of_row, terms, a_sum, b_sum, stop);
        case 5: return sum_fixed<5>(of_row, terms, a_sum, b_sum, stop);
        case 6: return sum_fixed<6>(of_row, terms, a_sum, b_sum, stop);
        case 7: return sum_fixed<7>(of_row, terms, a_sum, b_sum, stop);
        case 8: return sum_fixed<8>(of_row, terms, a_sum, b_sum, stop);
        default: break;
    }
    // Many fields: the patterns' bits, as many as the vectors at worst, rather than a
    // table of terms 16 times their size.
    double s = 0.0;
    std::fill(a_sum.begin(), a_sum.end(), 0.0);
    std::fill(b_sum.begin(), b_sum.end(), 0.0);
    for (std::size_t j = 0; j < g.of_row.size(); ++j) {
        if (j % kRowsPerCheck == 0) stop.check();
        const std::uint32_t i = g.of_row[j];
        const double w = weight[i];
        const double r = rest[i];
        s += w;
        const unsigned char* bits = g.bits.data() + i * k_fields;
        for (std::size_t k = 0; k < g.lengths[i]; ++k) {
            if (bits[k]) {
                a_sum[k] += w;
                b_sum[k] += r;
            }
        }
    }
    return s;
}

double clamp_prob(double v) noexcept {
    // NaN stays NaN, as with a plain comparison clamp.
    if (v < kEmMinProb) return kEmMinProb;
    if (v > kEmMaxProb) return kEmMaxProb;
    return v;
}

// The larger of the two; NaN when either is NaN, so that a NaN change never converges.
double max_change(double delta, double change) noexcept {
    if (std::isnan(delta) || std::isnan(change)) return std::nan("");
    return std::max(delta, change);
}

}  // namespace

EmResult estimate_fellegi_sunter(const ScoreRows& rows, const EmConfig& config) {
    EmResult result;
    result.p_match = config.initial_p_match;
    if (rows.size() == 0) {
        result.converged = true;
        return result;
    }
    const std::size_t k_fields = rows[0].size();
    const Patterns g = find_patterns(rows, k_fields);
    const std::size_t n_patterns = g.lengths.size();
    std::vector<double> m(k_fields, kEmInitialM);
    std::vector<double> u(k_fields, kEmInitialU);
    double p = config.initial_p_match;

    const std::size_t n = rows.size();
    const double n_real = static_cast<double>(n);
    // ln of the floored probabilities of agreement (index 1) and disagreement (index 0).
    std::vector<double> log_m0(k_fields), log_m1(k_fields), log_u0(k_fields), log_u1(k_fields);
    std::vector<double> a_sum(k_fields), b_sum(k_fields);
    std::vector<double> weight(n_patterns), rest(n_patterns), terms;
    const parallel::Checkpoint stop;
    std::uint64_t t = 0;
    bool converged = false;
    while (t < config.max_iterations) {
        ++t;
        for (std::size_t k = 0; k < k_fields; ++k) {
            log_m1[k] = std::log(std::fmax(m[k], kEmFloor));
            log_m0[k] = std::log(std::fmax(1.0 - m[k], kEmFloor));
            log_u1[k] = std::log(std::fmax(u[k], kEmFloor));
            log_u0[k] = std::log(std::fmax(1.0 - u[k], kEmFloor));
        }
        const double log_p = std::log(p);
        const double log_q = std::log(1.0 - p);
        for (std::size_t i = 0; i < n_patterns; ++i) {
            const unsigned char* bits = g.bits.data() + i * k_fields;
            const std::size_t len = g.lengths[i];
            double log_m = log_p;
            double log_u = log_q;
            for (std::size_t k = 0; k < len; ++k) {
                log_m += bits[k] ? log_m1[k] : log_m0[k];
                log_u += bits[k] ? log_u1[k] : log_u0[k];
            }
            const double top = std::fmax(log_m, log_u);  // the other one when either is NaN
            const double a = std::exp(log_m - top);
            const double b = std::exp(log_u - top);
            const double w = a / (a + b);
            weight[i] = w;
            rest[i] = 1.0 - w;
        }
        const double s = sum_in_row_order(g, weight, rest, terms, k_fields, a_sum, b_sum, stop);
        const double p_next = s / n_real;
        double delta = std::fabs(p_next - p);
        for (std::size_t k = 0; k < k_fields; ++k) {
            const double m_next = clamp_prob(a_sum[k] / std::fmax(s, kEmFloor));
            const double u_next = clamp_prob(b_sum[k] / std::fmax(n_real - s, kEmFloor));
            delta = max_change(delta, std::fabs(m_next - m[k]));
            delta = max_change(delta, std::fabs(u_next - u[k]));
            m[k] = m_next;
            u[k] = u_next;
        }
        p = p_next;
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

EmSums em_step_sums(const ScoreRows& rows, std::span<const double> m, std::span<const double> u,
                    double p, std::span<const std::uint64_t> counts) {
    const std::size_t k_fields = std::min(m.size(), u.size());
    EmSums sums;
    sums.n = 0;
    sums.a.assign(k_fields, 0.0);
    sums.b.assign(k_fields, 0.0);
    const double log_p = std::log(p);
    const double log_q = std::log(1.0 - p);
    const parallel::Checkpoint stop;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        if (j % kRowsPerCheck == 0) stop.check();
        const auto row = rows[j];
        const std::size_t len = std::min(row.size(), k_fields);
        double log_m = log_p;
        double log_u = log_q;
        for (std::size_t k = 0; k < len; ++k) {
            const bool agrees = row[k] >= kEmAgreement;
            log_m += std::log(std::fmax(agrees ? m[k] : 1.0 - m[k], kEmFloor));
            log_u += std::log(std::fmax(agrees ? u[k] : 1.0 - u[k], kEmFloor));
        }
        const double top = std::fmax(log_m, log_u);
        const double a = std::exp(log_m - top);
        const double b = std::exp(log_u - top);
        const double w = a / (a + b);
        const std::uint64_t count = counts.empty() ? 1 : counts[j];
        const double times = static_cast<double>(count);
        sums.n += count;
        sums.s += counts.empty() ? w : times * w;
        for (std::size_t k = 0; k < len; ++k) {
            if (row[k] >= kEmAgreement) {
                sums.a[k] += counts.empty() ? w : times * w;
                sums.b[k] += counts.empty() ? 1.0 - w : times * (1.0 - w);
            }
        }
    }
    return sums;
}

double em_clamp(double v) noexcept { return clamp_prob(v); }

}  // namespace vorlith::learn
