// Plain dynamic-programming oracles for the edit distances, written for clarity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlith::testing {

// Fills a full (|a|+1) by (|b|+1) table over code points. d[i][j] is the distance between the
// first i units of a and the first j units of b, with insertion, deletion and substitution each
// costing 1. Kitten and sitting come out at 3.
inline std::uint64_t reference_levenshtein(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::uint64_t>> d(a.size() + 1, std::vector<std::uint64_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

inline std::uint64_t reference_osa(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::uint64_t>> d(a.size() + 1, std::vector<std::uint64_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // A swap of two adjacent units costs 1 when they appear reversed in b. Cells two steps
            // back are never edited again, so "ca" to "abc" stays 3.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

inline double reference_weighted(const std::u32string& a, const std::u32string& b, double ins,
                                 double del, double sub, double tra) {
    // When either text is empty, the whole other text is inserted or deleted at its per-unit cost.
    // For example, "" against "abc" with an insertion cost of 2 gives 6.
    if (a.empty()) return static_cast<double>(b.size()) * ins;
    if (b.empty()) return static_cast<double>(a.size()) * del;
    std::vector<std::vector<double>> d(a.size() + 1, std::vector<double>(b.size() + 1));
    // The first column is built from deletions and the first row from insertions, matching the
    // empty-text shortcuts above.
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<double>(i) * del;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<double>(j) * ins;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            double v = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0.0 : sub);
            // fmin returns the other operand when one is NaN, so a NaN cost never wins a minimum.
            v = std::fmin(v, d[i - 1][j] + del);
            v = std::fmin(v, d[i][j - 1] + ins);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::fmin(v, d[i - 2][j - 2] + tra);
            d[i][j] = v;
        }
    return d[a.size()][b.size()];
}

}  // namespace vorlith::testing
