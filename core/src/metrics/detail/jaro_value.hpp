// The match window and the final Jaro formula, shared by the pairwise kernel and the
// lane-parallel batch kernel so that both produce bit-identical scores.
#pragma once

#include <algorithm>
#include <cstddef>

namespace vorlith::metrics::detail {

inline std::size_t jaro_match_window(std::size_t p, std::size_t q) noexcept {
    const std::size_t longer = std::max(p, q);
    return longer / 2 >= 1 ? longer / 2 - 1 : 0;
}

// p, q: lengths; m: matches; unordered: matched pairs out of order.
inline double jaro_value(std::size_t p, std::size_t q, std::size_t m, std::size_t unordered) {
    if (m == 0) return 0.0;
    const double md = static_cast<double>(m);
    const double t = static_cast<double>(unordered) / 2.0;
    return (md / static_cast<double>(p) + md / static_cast<double>(q) + (md - t) / md) / 3.0;
}

// j plus the Winkler boost for a shared prefix of `prefix` units (already capped at 4).
inline double winkler_boost(double j, std::size_t prefix, double prefix_weight) {
    return j + static_cast<double>(prefix) * prefix_weight * (1.0 - j);
}

}  // namespace vorlith::metrics::detail
