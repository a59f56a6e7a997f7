// The match window and the final Jaro formula, shared by the pairwise kernel and the
// lane-parallel batch kernel so that both produce bit-identical scores.
#pragma once

#include <algorithm>
#include <array>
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

// The reciprocals of the lengths up to 64, each rounded once.
inline constexpr auto kReciprocals = [] {
    std::array<double, 65> r{};
    for (std::size_t n = 1; n < r.size(); ++n) r[n] = 1.0 / static_cast<double>(n);
    return r;
}();

// A bound never below jaro_value(p, q, m, 0), for p, q <= 64, without a division: the
// reciprocals come from the table and the sum is raised by a margin (1e-12) far above
// the rounding of either form. For deciding that a pair cannot reach a bound.
inline double jaro_upper_bound(std::size_t p, std::size_t q, std::size_t m) noexcept {
    if (m == 0) return 0.0;
    const double md = static_cast<double>(m);
    return (md * kReciprocals[p] + md * kReciprocals[q] + 1.0) * (1.0 / 3.0) * (1.0 + 1e-12);
}

// j plus the Winkler boost for a shared prefix of `prefix` units (already capped at 4).
inline double winkler_boost(double j, std::size_t prefix, double prefix_weight) {
    return j + static_cast<double>(prefix) * prefix_weight * (1.0 - j);
}

}  // namespace vorlith::metrics::detail
