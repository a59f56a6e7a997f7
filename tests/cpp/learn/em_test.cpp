/*
 * Checks estimate_fellegi_sunter and em_step_sums. Fixed cases cover empty input, zero iterations,
 * clamping, the agreement cut-off, ragged rows, an out-of-range start and cancellation. Vectors
 * sampled from known m, u and p test that the estimate recovers them. Random inputs must match
 * em_ref::reference_em bit for bit. A local driver rebuilds the iteration from em_step_sums summed
 * over parts of the rows and is compared with the whole estimation.
 */
#include "vorlith/learn/em.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "em_reference.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::learn {
namespace {

using Rows = std::vector<std::vector<double>>;

TEST(Em, NoVectors) {
    // The config is read in order as maximum iterations, convergence threshold and starting p.
    // With no rows, the start p comes back unchanged and the result counts as converged.
    const EmResult r = estimate_fellegi_sunter(Rows{}, EmConfig{100, 1e-6, 0.1});
    EXPECT_TRUE(r.m_probs.empty());
    EXPECT_TRUE(r.u_probs.empty());
    EXPECT_EQ(r.p_match, 0.1);
    EXPECT_EQ(r.iterations, 0u);
    EXPECT_TRUE(r.converged);
}

TEST(Em, ZeroIterationsGiveTheStart) {
    // K is 3, taken from the first row, and the second row is shorter. With no iteration the
    // result holds the starting m of 0.9, u of 0.1 and p of 0.25, and is not converged.
    const EmResult r =
        estimate_fellegi_sunter(Rows{{1.0, 0.0, 0.3}, {0.2}}, EmConfig{0, 1e-6, 0.25});
    EXPECT_EQ(r.m_probs, (std::vector<double>{0.9, 0.9, 0.9}));
    EXPECT_EQ(r.u_probs, (std::vector<double>{0.1, 0.1, 0.1}));
    EXPECT_EQ(r.p_match, 0.25);
    EXPECT_EQ(r.iterations, 0u);
    EXPECT_FALSE(r.converged);
}

TEST(Em, AllAgreeingClampsAfterOneIteration) {
    // Every field of every row is at or above 0.5, so every vector has the same weight w. Then a_k
    // = s and b_k = n - s, so the raw m and u are both 1, and both are clamped to the upper bound
    // 0.999999.
    const EmResult r = estimate_fellegi_sunter(Rows(20, {1.0, 0.5, 0.9}), EmConfig{1, 1e-6, 0.1});
    EXPECT_EQ(r.iterations, 1u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(r.m_probs[k], 0.999999);
        EXPECT_EQ(r.u_probs[k], 0.999999);
    }
}

TEST(Em, AgreementCutOffAtOneHalf) {
    // Every vector agrees on exactly one of two fields, so from m = 0.9, u = 0.1 every
    // weight is p and after one iteration m_k = u_k = the share of vectors agreeing on k:
    // 0.5 counts as agreement, 0.4999 and NaN as disagreement.
    const Rows rows = {{0.5, 0.4999}, {0.5, 0.4999}, {std::nan(""), 0.7}, {0.0, 0.7}};
    // Each vector is one agreement and one disagreement, so log_m = log p + ln 0.9 + ln 0.1 and
    // log_u = log(1-p) + ln 0.1 + ln 0.9. The field terms cancel, leaving w = p = 0.1 and a new p
    // of 0.1.
    const EmResult r = estimate_fellegi_sunter(rows, EmConfig{1, 1e-6, 0.1});
    ASSERT_EQ(r.m_probs.size(), 2u);
    EXPECT_NEAR(r.p_match, 0.1, 1e-12);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(r.m_probs[k], 0.5, 1e-12);
        EXPECT_NEAR(r.u_probs[k], 0.5, 1e-12);
    }
}

TEST(Em, ShorterVectorsUseTheirOwnFieldsAndLongerAreTruncated) {
    // K is 2 from the first row. The third row is cut to {0, 0}, and the second and fourth use
    // only their one field.
    const Rows rows = {{1.0, 1.0}, {1.0}, {0.0, 0.0, 1.0}, {0.0}};
    // A threshold of 0 can never be beaten by a change, because changes are never below 0, so all
    // 5 iterations run.
    const EmResult r = estimate_fellegi_sunter(rows, EmConfig{5, 0.0, 0.3});
    EXPECT_EQ(r.m_probs.size(), 2u);
    for (double m : r.m_probs) EXPECT_TRUE(m >= kEmMinProb && m <= kEmMaxProb);
    // A row-major matrix gives the same estimate as the same rows as lists.
    const std::vector<double> flat = {1.0, 1.0, 0.0, 0.0, 1.0, 0.0};
    // Read row-major with 2 columns, the six values are the rows {1,1}, {0,0} and {1,0}, which are
    // the rows given to b.
    const EmResult a = estimate_fellegi_sunter(ScoreRows(flat.data(), 3, 2), EmConfig{});
    const EmResult b =
        estimate_fellegi_sunter(Rows{{1.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}}, EmConfig{});
    EXPECT_EQ(a.m_probs, b.m_probs);
    EXPECT_EQ(a.u_probs, b.u_probs);
    EXPECT_EQ(a.iterations, b.iterations);
}

TEST(Em, InitialPOutsideTheUnitIntervalPropagatesNan) {
    // With p = 1.5, ln(1 - p) is NaN. It spreads through every weight into p and m, and a NaN
    // change never passes the threshold, so all 7 iterations run.
    const EmResult r = estimate_fellegi_sunter(Rows{{1.0}, {0.0}}, EmConfig{7, 1e-6, 1.5});
    EXPECT_TRUE(std::isnan(r.p_match));
    EXPECT_TRUE(std::isnan(r.m_probs[0]));
    EXPECT_EQ(r.iterations, 7u);
    EXPECT_FALSE(r.converged);
}

// Synthetic comparison vectors drawn from known m, u and p: the estimate recovers them.
TEST(Em, RecoversKnownParameters) {
    const std::vector<double> m = {0.95, 0.9, 0.85, 0.8, 0.9};
    const std::vector<double> u = {0.05, 0.2, 0.1, 0.3, 0.02};
    const double p = 0.2;
    // 40000 vectors with a fixed seed keep the sampling error inside the 0.02 and 0.03 tolerances
    // below, and make the run repeatable.
    const std::size_t n = 40000;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Rows rows;
    for (std::size_t j = 0; j < n; ++j) {
        const bool match = unit(rng) < p;
        std::vector<double> v;
        for (std::size_t k = 0; k < m.size(); ++k) {
            const bool agree = unit(rng) < (match ? m[k] : u[k]);
            // Scores spread on each side of the cut-off, like real comparator output.
            v.push_back(agree ? 0.5 + 0.5 * unit(rng) : 0.499 * unit(rng));
        }
        rows.push_back(std::move(v));
    }
    const EmResult r = estimate_fellegi_sunter(rows, EmConfig{500, 1e-8, 0.1});
    EXPECT_TRUE(r.converged);
    EXPECT_LT(r.iterations, 500u);
    EXPECT_NEAR(r.p_match, p, 0.02);
    for (std::size_t k = 0; k < m.size(); ++k) {
        EXPECT_NEAR(r.m_probs[k], m[k], 0.03) << k;
        EXPECT_NEAR(r.u_probs[k], u[k], 0.03) << k;
    }
}

TEST(Em, WellSeparatedDataConvergesEarly) {
    Rows rows;
    // There are 100 vectors that agree everywhere and 900 that disagree everywhere, except that
    // field 1 agrees on every seventh of them (129 of the 900). The two groups separate quickly.
    for (int i = 0; i < 100; ++i) rows.push_back({1.0, 1.0, 1.0});
    for (int i = 0; i < 900; ++i) rows.push_back({0.0, i % 7 == 0 ? 1.0 : 0.0, 0.0});
    const EmResult r = estimate_fellegi_sunter(rows, EmConfig{});
    EXPECT_TRUE(r.converged);
    EXPECT_LT(r.iterations, 30u);
    EXPECT_GE(r.iterations, 1u);
}

TEST(Em, StopsWhenTheTokenIsStopped) {
    parallel::StopToken token;
    // The token is stopped before the scope takes it, so the estimation throws Cancelled instead
    // of returning.
    token.request_stop();
    const parallel::StopScope scope(token);
    EXPECT_THROW(estimate_fellegi_sunter(Rows{{1.0}, {0.0}}, EmConfig{}), parallel::Cancelled);
}

// Bit patterns, so that equal NaNs compare equal and -0.0 differs from 0.0.
std::vector<std::uint64_t> bits_of(const std::vector<double>& v) {
    // The raw 64 bits of each value.
    std::vector<std::uint64_t> out;
    for (double x : v) out.push_back(std::bit_cast<std::uint64_t>(x));
    return out;
}

void expect_identical(const EmResult& got, const EmResult& want) {
    EXPECT_EQ(bits_of(got.m_probs), bits_of(want.m_probs));
    EXPECT_EQ(bits_of(got.u_probs), bits_of(want.u_probs));
    // p is compared by bits too, so a NaN from the reference must be matched by a NaN with the
    // same pattern.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.p_match), std::bit_cast<std::uint64_t>(want.p_match));
    EXPECT_EQ(got.iterations, want.iterations);
    EXPECT_EQ(got.converged, want.converged);
}

// One weight per agreement pattern gives exactly the per-vector computation: random
// vectors with shorter and longer rows, NaN and boundary scores, odd starting points.
TEST(Em, IdenticalToThePerVectorComputation) {
    std::mt19937_64 rng(1414);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double special[] = {0.5, 0.4999, std::nan(""), 1.0, 0.0, -1.0};
    const double starts[] = {0.1, 0.5, 0.01, 0.9, 1.5, 0.0};
    for (int round = 0; round < 300; ++round) {
        // K is 14 on every 23rd round, 10 on other 17th rounds, and otherwise 0 to 8, so zero
        // fields is also covered.
        const std::size_t k_fields = round % 23 == 0 ? 14 : round % 17 == 0 ? 10 : rng() % 9;
        // There is at least one vector, and every tenth round allows up to 3000.
        const std::size_t n = 1 + rng() % (round % 10 == 0 ? 3000 : 60);
        const double p_true = unit(rng);
        Rows rows;
        for (std::size_t j = 0; j < n; ++j) {
            std::size_t len = k_fields;
            // The first row always has K fields because it fixes K. About one later row in eight
            // gets a length from 0 to K+2, so some rows are short and some are truncated.
            if (j > 0 && rng() % 8 == 0) len = rng() % (k_fields + 3);
            const bool match = unit(rng) < p_true;
            std::vector<double> v;
            for (std::size_t k = 0; k < len; ++k) {
                // About one score in sixteen is a special value: the 0.5 boundary, just below it,
                // NaN, or a value outside [0, 1].
                if (rng() % 16 == 0) {
                    v.push_back(special[rng() % 6]);
                } else {
                    v.push_back(unit(rng) < (match ? 0.85 : 0.2) ? 0.5 + 0.5 * unit(rng)
                                                                 : 0.499 * unit(rng));
                }
            }
            rows.push_back(std::move(v));
        }
        // Iterations run from 0 to 59. Every third round uses threshold 0, which never converges.
        // The starts include 1.5 and 0.0, whose logarithms are NaN or infinite.
        const EmConfig config{rng() % 60, round % 3 == 0 ? 0.0 : 1e-9 * (rng() % 1000),
                              starts[rng() % 6]};
        SCOPED_TRACE(round);
        expect_identical(estimate_fellegi_sunter(rows, config),
                         testing::em_ref::reference_em(rows, config));
    }
}

}  // namespace
}  // namespace vorlith::learn

namespace vorlith::learn {
namespace {

// The estimation driven from outside by em_step_sums over parts of the vectors.
EmResult estimate_by_parts(const std::vector<Rows>& parts, const EmConfig& config) {
    // Repeats the reference loop, but each iteration adds up the EmSums of every part: the vector
    // count n, the weight total s and the per-field sums a and b. The parts are then turned into
    // new p, m and u. K comes from the first row of the first part, so that part must not be
    // empty.
    EmResult r;
    const std::size_t k = parts.front().front().size();
    r.m_probs.assign(k, kEmInitialM);
    r.u_probs.assign(k, kEmInitialU);
    r.p_match = config.initial_p_match;
    while (r.iterations < config.max_iterations) {
        ++r.iterations;
        EmSums total;
        total.a.assign(k, 0.0);
        total.b.assign(k, 0.0);
        for (const Rows& part : parts) {
            // Every part is scored with the same parameters from the previous iteration. The
            // parameters change only after all parts are summed.
            const EmSums s = em_step_sums(part, r.m_probs, r.u_probs, r.p_match);
            total.n += s.n;
            total.s += s.s;
            for (std::size_t i = 0; i < k; ++i) {
                total.a[i] += s.a[i];
                total.b[i] += s.b[i];
            }
        }
        const double n = static_cast<double>(total.n);
        const double p = total.s / n;
        double delta = std::fabs(p - r.p_match);
        for (std::size_t i = 0; i < k; ++i) {
            // These are the same M-step divisions as the reference, with the floor guarding s = 0
            // and s = n.
            const double m = em_clamp(total.a[i] / std::fmax(total.s, kEmFloor));
            const double u = em_clamp(total.b[i] / std::fmax(n - total.s, kEmFloor));
            delta = std::fmax(delta, std::fmax(std::fabs(m - r.m_probs[i]), std::fabs(u - r.u_probs[i])));
            r.m_probs[i] = m;
            r.u_probs[i] = u;
        }
        r.p_match = p;
        if (delta < config.convergence_threshold) {
            r.converged = true;
            break;
        }
    }
    return r;
}

TEST(EmSums, OnePartGivesTheEstimationBitForBitAndPartsAgreeClosely) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    Rows rows(500);
    for (auto& row : rows) {
        // About 20% are matches. Match scores are sqrt(U) and lean high, while non-match scores
        // are U·U and lean low, so the two groups differ on all 4 fields.
        const bool match = score(gen) < 0.2;
        for (int f = 0; f < 4; ++f) row.push_back(match ? std::sqrt(score(gen)) : score(gen) * score(gen));
    }
    const EmConfig config{100, 1e-9, 0.1};
    const EmResult whole = estimate_fellegi_sunter(rows, config);
    // One part gives the same additions in the same order, so exact equality is expected.
    const EmResult one = estimate_by_parts({rows}, config);
    EXPECT_EQ(one.iterations, whole.iterations);
    EXPECT_EQ(one.converged, whole.converged);
    EXPECT_EQ(one.p_match, whole.p_match);
    EXPECT_EQ(one.m_probs, whole.m_probs);
    EXPECT_EQ(one.u_probs, whole.u_probs);
    // The distinct agreement patterns with their counts give the same sums (up to order).
    std::map<std::vector<double>, std::uint64_t> patterns;
    for (const auto& row : rows) {
        std::vector<double> bits;
        for (double v : row) bits.push_back(v >= 0.5 ? 1.0 : 0.0);
        ++patterns[bits];
    }
    Rows distinct;
    std::vector<std::uint64_t> counts;
    for (const auto& [bits, count] : patterns) {
        distinct.push_back(bits);
        counts.push_back(count);
    }
    // Both calls use the final estimated parameters, so only the grouping of rows differs.
    const EmSums by_rows = em_step_sums(rows, whole.m_probs, whole.u_probs, whole.p_match);
    const EmSums by_counts = em_step_sums(distinct, whole.m_probs, whole.u_probs, whole.p_match, counts);
    EXPECT_EQ(by_counts.n, by_rows.n);
    EXPECT_NEAR(by_counts.s, by_rows.s, 1e-9);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(by_counts.a[i], by_rows.a[i], 1e-9);
        EXPECT_NEAR(by_counts.b[i], by_rows.b[i], 1e-9);
    }
    // Parts of 123, 277 and 100 rows change the order of the floating-point additions, so the
    // result agrees to 1e-12 rather than exactly.
    const EmResult split = estimate_by_parts(
        {Rows(rows.begin(), rows.begin() + 123), Rows(rows.begin() + 123, rows.begin() + 400),
         Rows(rows.begin() + 400, rows.end())},
        config);
    EXPECT_NEAR(split.p_match, whole.p_match, 1e-12);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(split.m_probs[i], whole.m_probs[i], 1e-12);
        EXPECT_NEAR(split.u_probs[i], whole.u_probs[i], 1e-12);
    }
}

}  // namespace
}  // namespace vorlith::learn
