// The gradient pass of logistic-regression training, four samples per step.
//
// Samples are regrouped by fours ("groups": for each feature the four samples' values
// side by side) and cut into blocks of a size that depends only on the number of
// features. A block's gradient sums are kept in four lanes (lane l adds the samples
// at positions 4g + l, in order) and folded as (l0 + l1) + (l2 + l3); the blocks'
// sums are added in block order. The result is therefore the same whatever the number
// of workers and whichever kernel runs: the portable kernel and the AVX2 kernel do the
// same IEEE operations lane by lane (on x86-64 neither may fuse a multiply and an add).
//
// e^x is computed here rather than by the C library, so that four lanes cost about
// as much as one call and the value does not depend on the C library: Cody-Waite reduction by
// ln 2, a degree-13 Taylor polynomial and a scaling by two powers of two (about one
// unit in the last place, overflow to infinity, underflow to zero, NaN kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlith/classify/logistic_regression.hpp"

namespace vorlith::classify::detail {

// e^x as the lanes compute it, one value at a time (for tests and short tails).
double lane_exp(double x) noexcept;

// Which kernel runs the pass: the best the processor has, or the portable one.
enum class LaneKernel { Best, Portable };

// train_logistic_regression with a chosen kernel; both give identical models.
Result<LogisticModel> train_logistic_lanes(const TrainingSet& vectors, std::span<const std::uint8_t> labels,
                                           const LogisticConfig& config, LaneKernel kernel);

}  // namespace vorlith::classify::detail
