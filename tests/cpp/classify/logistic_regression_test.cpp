#include "vorlith/classify/logistic_regression.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vorlith::classify {
namespace {

Result<LogisticModel> train(const std::vector<std::vector<double>>& x,
                            const std::vector<std::uint8_t>& y, const LogisticConfig& config) {
    auto set = TrainingSet::from_rows(x);
    EXPECT_TRUE(set.ok());
    return train_logistic_regression(*set, y, config);
}

TEST(Logistic_Table, KnownSteps) {
    auto none = train({{1.0, 2.0}, {0.0, 1.0, 5.0}}, {1, 0}, {0.1, 0, 0.01, 0.7});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->weights, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(none->bias, 0.0);
    EXPECT_EQ(none->threshold, 0.7);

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

}  // namespace
}  // namespace vorlith::classify
