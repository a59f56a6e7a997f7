#include "vorlith/classify/logistic_regression.hpp"

#include <algorithm>
#include <cmath>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::classify {

Result<LogisticModel> train_logistic_regression(const TrainingSet& vectors,
                                                std::span<const std::uint8_t> labels,
                                                const LogisticConfig& config) {
    if (auto ok = check_labels(vectors, labels); !ok) return std::move(ok).error();
    if (vectors.rows() == 0) return empty_input("need at least one training example");
    const std::size_t n = vectors.rows();
    const std::size_t k_count = vectors.num_features();
    const double n_real = static_cast<double>(n);

    LogisticModel model;
    model.weights.assign(k_count, 0.0);
    model.threshold = config.threshold;
    std::vector<double> grad(k_count);
    std::vector<double> previous(k_count);
    std::vector<double>& w = model.weights;
    // A pass is O(N x K): every one looks at the clock.
    parallel::StopScope* const scope = parallel::StopScope::current();
    for (std::uint64_t t = 0; t < config.max_iterations; ++t) {
        if (scope != nullptr) scope->check_due();
        std::fill(grad.begin(), grad.end(), 0.0);
        double grad_b = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::span<const double> x = vectors.row(j);
            double z = model.bias;
            for (std::size_t k = 0; k < k_count; ++k) z += w[k] * x[k];
            const double p = 1.0 / (1.0 + std::exp(-z));
            const double e = p - static_cast<double>(labels[j]);
            grad_b += e;
            for (std::size_t k = 0; k < k_count; ++k) grad[k] += x[k] * e;
        }
        double largest = 0.0;
        bool finite = true;
        previous = w;
        for (std::size_t k = 0; k < k_count; ++k) {
            const double step =
                config.learning_rate * (config.regularization * w[k] + grad[k] / n_real);
            w[k] -= step;
            finite = finite && std::isfinite(w[k]);
            largest = std::max(largest, std::abs(step));
        }
        const double step_b = config.learning_rate * grad_b / n_real;
        // A diverging descent (a learning rate far too large) ends at its last finite
        // model instead of running into infinities and NaN.
        if (!finite || !std::isfinite(model.bias - step_b)) {
            w = previous;
            break;
        }
        model.bias -= step_b;
        model.iterations = t + 1;
        if (std::max(std::abs(step_b), largest) < kLogisticTolerance) break;
    }
    return model;
}

}  // namespace vorlith::classify
