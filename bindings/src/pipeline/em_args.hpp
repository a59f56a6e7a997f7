// The three EM settings shared by estimate_fellegi_sunter_params and the pipeline's
// automatic Fellegi-Sunter classifier, read from a bound call by their parameter names.
#pragma once

#include <optional>

#include "kit/call.hpp"
#include "vorlith/learn/em.hpp"

namespace vorlith::py {

// Empty (with the exception set) when an argument does not convert.
inline std::optional<learn::EmConfig> em_config_of(Call& c) {
    auto max_iterations = c.u64("max_iterations");
    if (!max_iterations) return std::nullopt;
    auto convergence_threshold = c.f64("convergence_threshold");
    if (!convergence_threshold) return std::nullopt;
    auto initial_p_match = c.f64("initial_p_match");
    if (!initial_p_match) return std::nullopt;
    return learn::EmConfig{*max_iterations, *convergence_threshold, *initial_p_match};
}

}  // namespace vorlith::py
