// Quotient tables of the final Levenshtein and Jaro formulas for the lane kernels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vorlith/metrics/metric.hpp"

namespace vorlith::metrics::detail {

// The divisions of the final formulas, done once per process: a lane result turns
// into its score by lookups, with the very same double operations as the pairwise
// kernels (so the same bits).
struct ScoreTables {
    static constexpr std::size_t kLongest = 190;  // the longest query of the Levenshtein lanes
    // levenshtein[longer][d] = normalized_similarity(d, longer, longer), d <= longer
    std::vector<double> levenshtein;
    // ratio[x][y] = x / y; order[m][u] = (m - u / 2) / m (Jaro's third term)
    double ratio[65][65];
    double order[65][65];

    ScoreTables() : levenshtein((kLongest + 1) * (kLongest + 1)) {
        for (std::size_t len = 0; len <= kLongest; ++len)
            for (std::size_t d = 0; d <= len; ++d)
                levenshtein[len * (kLongest + 1) + d] = normalized_similarity(d, len, len);
        for (std::size_t x = 0; x <= 64; ++x) {
            for (std::size_t y = 0; y <= 64; ++y) {
                ratio[x][y] = static_cast<double>(x) / static_cast<double>(y);
                const double md = static_cast<double>(x);
                order[x][y] = (md - static_cast<double>(y) / 2.0) / md;
            }
        }
    }
    double lev(std::size_t d, std::size_t p, std::size_t q) const noexcept {
        return levenshtein[std::max(p, q) * (kLongest + 1) + d];
    }
    // jaro_value(p, q, m, unordered) for p, q <= 64.
    double jaro(std::size_t p, std::size_t q, std::size_t m, std::size_t unordered) const noexcept {
        if (m == 0) return 0.0;
        return (ratio[m][p] + ratio[m][q] + order[m][unordered]) / 3.0;
    }
};

inline const ScoreTables& score_tables() {
    static const ScoreTables tables;
    return tables;
}

}  // namespace vorlith::metrics::detail
