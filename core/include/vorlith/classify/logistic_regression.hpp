// Logistic regression trained by batch gradient descent with an L2 penalty on the
// weights. Each iteration is one pass over all samples (O(N x K)); training stops
// early once no parameter moves by 1e-6 or more, or before a pass that would make a
// parameter infinite or NaN on finite samples (a diverging descent keeps its last
// finite model). The pass runs on the worker pool in blocks whose sums are added in a
// fixed order, so the model is the same for every number of workers; a stop of the
// caller's token is seen between iterations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorlith/classify/training_set.hpp"
#include "vorlith/result.hpp"

namespace vorlith::classify {

struct LogisticConfig {
    double learning_rate = 0.1;
    std::uint64_t max_iterations = 1000;
    double regularization = 0.01;
    double threshold = 0.5;
};

inline constexpr double kLogisticTolerance = 1e-6;

struct LogisticModel {
    std::vector<double> weights;  // one per feature
    double bias = 0.0;
    double threshold = 0.5;       // copied from the configuration
    std::uint64_t iterations = 0;  // passes run (not part of the model proper)
};

// Fails with InvalidConfig when vectors and labels differ in count, EmptyInput
// "need at least one training example" when there are none.
Result<LogisticModel> train_logistic_regression(const TrainingSet& vectors,
                                                std::span<const std::uint8_t> labels,
                                                const LogisticConfig& config);

}  // namespace vorlith::classify
