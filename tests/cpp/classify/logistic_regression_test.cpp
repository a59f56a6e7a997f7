/*
 * Tests logistic-regression training. Hand-traced steps and the error texts are checked first,
 * then a separable set, early stopping, and non-finite inputs. The lane trainer must give
 * identical bits for every pool size and kernel, and must match the sample-by-sample reference_fit
 * within 1e-12. lane_exp must stay within two units in the last place of std::exp, and a stopped
 * token must throw. Configs are aggregate-initialized as {learning_rate, max_iterations,
 * regularization, threshold}, as reference_fit's use of the fields shows.
 */
#include "vorlith/classify/logistic_regression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "classify/detail/logistic_lanes.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::classify {
namespace {

Result<LogisticModel> train(const std::vector<std::vector<double>>& x,
                            const std::vector<std::uint8_t>& y, const LogisticConfig& config) {
    auto set = TrainingSet::from_rows(x);
    EXPECT_TRUE(set.ok());
    return train_logistic_regression(*set, y, config);
}

TEST(Logistic_Table, KnownSteps) {
    // With zero iterations the model stays at zero. The weight count, 2, comes from the first row,
    // even though the second row is longer.
    auto none = train({{1.0, 2.0}, {0.0, 1.0, 5.0}}, {1, 0}, {0.1, 0, 0.01, 0.7});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->weights, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(none->bias, 0.0);
    EXPECT_EQ(none->threshold, 0.7);

    // Traced: at zero weights every z is 0 and the sigmoid is 0.5, so the errors are -0.5 and 0.5.
    // That gives gb = 0 and g = 1*(-0.5) + 0*0.5 = -0.5. The weight step is 0.1*(-0.5/2) = -0.025,
    // so the weight becomes 0.025 and the bias stays 0.
    auto one = train({{1.0}, {0.0}}, {1, 0}, {0.1, 1, 0.0, 0.5});
    ASSERT_TRUE(one.ok());
    EXPECT_DOUBLE_EQ(one->weights[0], 0.025);
    EXPECT_EQ(one->bias, 0.0);
    EXPECT_EQ(one->iterations, 1u);
}

TEST(Logistic_Errors, MismatchAndEmpty) {
    auto mismatch = train({{1.0}}, {1, 0}, {});
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(to_text(mismatch.error()), "invalid configuration: vectors and labels must have same length");
    auto empty = train({}, {}, {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(to_text(empty.error()), "empty input: need at least one training example");
}

TEST(Logistic_Separable, LearnsTheBoundary) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::vector<double>> x;
    std::vector<std::uint8_t> y;
    while (x.size() < 400) {
        const double a = u(rng), b = u(rng);
        // Skipping points within 0.2 of the line a+b=1 makes the set linearly separable, so every
        // sign must come out right.
        if (std::abs(a + b - 1.0) < 0.2) continue;  // a margin around the boundary
        x.push_back({a, b});
        y.push_back(a + b > 1.0 ? 1 : 0);
    }
    auto m = train(x, y, {1.0, 5000, 0.0, 0.5});
    ASSERT_TRUE(m.ok());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const double z = m->bias + m->weights[0] * x[j][0] + m->weights[1] * x[j][1];
        EXPECT_EQ(z > 0.0, y[j] == 1) << j;
    }
}

TEST(Logistic_EarlyStop, StopsWhenStepsVanish) {
    // Balanced labels on zero vectors: the start is already the optimum.
    auto m = train({{0.0}, {0.0}}, {1, 0}, {0.5, 100000, 0.01, 0.5});
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->iterations, 1u);
}

// The pass of the definition, one sample after the other with the C library's exp.
LogisticModel reference_fit(const std::vector<std::vector<double>>& x, const std::vector<std::uint8_t>& y,
                            const LogisticConfig& config) {
    const std::size_t k_count = x[0].size();
    LogisticModel m;
    m.weights.assign(k_count, 0.0);
    for (std::uint64_t t = 0; t < config.max_iterations; ++t) {
        std::vector<double> g(k_count, 0.0);
        double gb = 0.0;
        for (std::size_t j = 0; j < x.size(); ++j) {
            double z = m.bias;
            for (std::size_t k = 0; k < k_count; ++k) z += m.weights[k] * x[j][k];
            const double e = 1.0 / (1.0 + std::exp(-z)) - y[j];
            gb += e;
            for (std::size_t k = 0; k < k_count; ++k) g[k] += x[j][k] * e;
        }
        double largest = 0.0;
        for (std::size_t k = 0; k < k_count; ++k) {
            const double step = config.learning_rate * (config.regularization * m.weights[k] +
                                                        g[k] / static_cast<double>(x.size()));
            m.weights[k] -= step;
            largest = std::max(largest, std::abs(step));
        }
        const double step_b = config.learning_rate * gb / static_cast<double>(x.size());
        m.bias -= step_b;
        // iterations is set before the break, so the pass that meets the tolerance is counted.
        m.iterations = t + 1;
        if (std::max(std::abs(step_b), largest) < kLogisticTolerance) break;
    }
    return m;
}

struct Noisy {
    std::vector<std::vector<double>> x;
    std::vector<std::uint8_t> y;
};

// Overlapping classes of comparison-like scores; n not a multiple of four or of a block.
Noisy noisy_set(std::size_t n, std::size_t k_count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Noisy s;
    for (std::size_t j = 0; j < n; ++j) {
        const bool match = u(rng) < 0.3;
        std::vector<double> row;
        for (std::size_t k = 0; k < k_count; ++k) row.push_back(match ? std::sqrt(u(rng)) : u(rng) * u(rng));
        s.x.push_back(row);
        s.y.push_back(match ? 1 : 0);
    }
    return s;
}

// Compares bit patterns, which is stricter than ==: -0.0 differs from 0.0, and two NaNs with the
// same bits count as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Four lanes, a fixed block order: the same bits for any pool and either kernel.
TEST(Logistic_Lanes, SameModelForEveryPoolAndKernel) {
    // The first of the six (workers, kernel) runs becomes the baseline; every later run must match
    // its weights and bias bit for bit.
    const Noisy s = noisy_set(5003, 3, 11);
    const auto set = TrainingSet::from_rows(s.x).value();
    const LogisticConfig config{0.5, 40, 0.01, 0.5};
    LogisticModel first;
    bool have_first = false;
    for (std::uint64_t workers : {1, 2, 5}) {
        parallel::ScopedTestPool pool(workers);
        for (auto kernel : {detail::LaneKernel::Best, detail::LaneKernel::Portable}) {
            auto m = detail::train_logistic_lanes(set, s.y, config, kernel);
            ASSERT_TRUE(m.ok());
            if (!have_first) {
                first = *m;
                have_first = true;
                continue;
            }
            for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(m->weights[k], first.weights[k])) << workers;
            EXPECT_TRUE(same_bits(m->bias, first.bias)) << workers;
        }
    }
}

// Only the summation order and exp's last bit differ from the sample-by-sample pass.
TEST(Logistic_Lanes, AgreesWithTheSampleBySamplePass) {
    // Sizes below, at and just above four, plus a large odd size. The iteration counts must be
    // equal, since the stop test compares steps with the tolerance; weights and bias only need to
    // be within 1e-12.
    for (std::size_t n : {1u, 3u, 4u, 7u, 2049u}) {
        const Noisy s = noisy_set(n, 5, 100 + n);
        const LogisticConfig config{0.1, 200, 0.01, 0.5};
        const LogisticModel want = reference_fit(s.x, s.y, config);
        auto got = train(s.x, s.y, config);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->iterations, want.iterations) << n;
        for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(got->weights[k], want.weights[k], 1e-12) << n;
        EXPECT_NEAR(got->bias, want.bias, 1e-12) << n;
    }
}

TEST(Logistic_Lanes, ExpWithinTwoUnitsInTheLastPlace) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-745.0, 709.7);
    std::uniform_real_distribution<double> near(-40.0, 40.0);
    // Half the inputs span the whole finite, non-overflowing range; the other half sit in [-40,
    // 40]. Below the smallest normal double the error is bounded by 4 denormal steps. Above it the
    // bound is twice the gap to the next double above std::exp.
    for (int i = 0; i < 200000; ++i) {
        const double x = i % 2 ? u(rng) : near(rng);
        const double want = std::exp(x);
        const double got = detail::lane_exp(x);
        if (want < std::numeric_limits<double>::min()) {
            EXPECT_NEAR(got, want, 4 * std::numeric_limits<double>::denorm_min()) << x;
        } else {
            EXPECT_LE(std::abs(got - want), 2 * (std::nextafter(want, INFINITY) - want)) << x;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(detail::lane_exp(0.0), 1.0);
    EXPECT_EQ(detail::lane_exp(-0.0), 1.0);
    // exp(710) exceeds the largest double and exp(-746) is below the smallest denormal, so both
    // edges saturate.
    EXPECT_EQ(detail::lane_exp(710.0), inf);
    EXPECT_EQ(detail::lane_exp(1e300), inf);
    EXPECT_EQ(detail::lane_exp(inf), inf);
    EXPECT_EQ(detail::lane_exp(-746.0), 0.0);
    EXPECT_EQ(detail::lane_exp(-inf), 0.0);
    EXPECT_TRUE(std::isnan(detail::lane_exp(std::nan(""))));
}

TEST(Logistic_Lanes, NonFiniteValuesReachTheModel) {
    // A NaN feature turns z into NaN, and that reaches both the weights and the bias.
    auto m = train({{std::nan("")}, {1.0}}, {1, 0}, {0.1, 3, 0.0, 0.5});
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(std::isnan(m->weights[0]));
    EXPECT_TRUE(std::isnan(m->bias));
    // A huge value saturates the logistic function instead of failing.
    auto big = train({{1e300}, {-1e300}}, {1, 0}, {0.1, 1, 0.0, 0.5});
    ASSERT_TRUE(big.ok());
    EXPECT_TRUE(std::isfinite(big->bias));
}

TEST(Logistic_Stop, AStoppedTokenEndsTraining) {
    const Noisy s = noisy_set(64, 2, 5);
    const auto set = TrainingSet::from_rows(s.x).value();
    // The token is stopped before the StopScope installs it, so training must throw
    // parallel::Cancelled instead of returning an error.
    parallel::StopToken token;
    token.request_stop();
    parallel::StopScope scope(token);
    EXPECT_THROW((void)train_logistic_regression(set, s.y, {0.1, 1000, 0.01, 0.5}), parallel::Cancelled);
}

}  // namespace
}  // namespace vorlith::classify
