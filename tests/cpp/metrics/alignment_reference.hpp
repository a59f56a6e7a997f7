// Plain oracles for the alignment metrics: full dynamic-programming tables and the
// literal recursive Ratcliff-Obershelp, written for clarity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlith::testing {

// d[i][j] is the LCS length of the first i characters of a and the first j of b, with row and
// column 0 left at 0. For example, ABCBDAB against BDCABA gives 4.
inline std::uint64_t reference_lcs(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::uint64_t>> d(a.size() + 1, std::vector<std::uint64_t>(b.size() + 1));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
    return d[a.size()][b.size()];
}

// Tries every pair of start positions and extends while the characters are equal. An empty side
// gives 0.
inline std::uint64_t reference_substring(const std::u32string& a, const std::u32string& b) {
    std::uint64_t best = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            std::uint64_t k = 0;
            while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
            best = std::max(best, k);
        }
    return best;
}

// Ratcliff-Obershelp matched count: take the longest common block, then recurse on the pieces to
// its left and to its right. For "ab" against "abxab", the end pair (1,1) gives length 2 first,
// and the later (1,4) ties without replacing it. The right pieces "" and "xab" add nothing, so the
// count is 2.
inline std::uint64_t reference_matched(const std::u32string& x, const std::u32string& y) {
    if (x.empty() || y.empty()) return 0;
    // Scan run ends in row-major order; keep the first longest.
    std::size_t best = 0, end_i = 0, end_j = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t j = 0; j < y.size(); ++j) {
            std::size_t k = 0;
            while (k <= i && k <= j && x[i - k] == y[j - k]) ++k;
            // Strict greater-than keeps the first longest block in row-major order of end
            // positions.
            if (k > best) best = k, end_i = i + 1, end_j = j + 1;
        }
    if (best == 0) return 0;
    // end_i - best is where the block starts in x, so the two calls see only the text before and
    // after the block.
    return best + reference_matched(x.substr(0, end_i - best), y.substr(0, end_j - best)) +
           reference_matched(x.substr(end_i), y.substr(end_j));
}

// Local alignment: each cell is floored at 0 so an alignment can start anywhere, and the result is
// the largest cell. An empty side gives 0.
inline double reference_smith_waterman(const std::u32string& a, const std::u32string& b,
                                       double m, double s, double g) {
    std::vector<std::vector<double>> h(a.size() + 1, std::vector<double>(b.size() + 1, 0.0));
    double best = 0.0;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            h[i][j] = std::max({0.0, h[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? m : s),
                                h[i - 1][j] + g, h[i][j - 1] + g});
            best = std::max(best, h[i][j]);
        }
    return best;
}

// Global alignment: row 0 and column 0 hold the cost of aligning a prefix against nothing (i·g).
// The answer is the bottom-right cell, so "abc" against "abd" with m=2 and s=-1 gives 2 + 2 - 1 =
// 3.
inline double reference_needleman_wunsch(const std::u32string& a, const std::u32string& b,
                                         double m, double s, double g) {
    std::vector<std::vector<double>> h(a.size() + 1, std::vector<double>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) h[i][0] = static_cast<double>(i) * g;
    for (std::size_t j = 0; j <= b.size(); ++j) h[0][j] = static_cast<double>(j) * g;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            h[i][j] = std::max({h[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? m : s),
                                h[i - 1][j] + g, h[i][j - 1] + g});
    return h[a.size()][b.size()];
}

// Affine gaps by brute force over the three-state recurrence with full tables.
inline double reference_gotoh(const std::u32string& a, const std::u32string& b, double m,
                              double s, double o, double e) {
    // Stands in for minus infinity in gap states that cannot occur on the edges, and stays finite
    // when e is added.
    const double neg = -1e300;
    const std::size_t p = a.size(), q = b.size();
    std::vector<std::vector<double>> h(p + 1, std::vector<double>(q + 1)), f = h, ee = h;
    for (std::size_t j = 0; j <= q; ++j) {
        // A gap of length j costs o + (j-1)·e, so "" against "abc" with o = -1 and e = -0.5 gives
        // -2.
        h[0][j] = j == 0 ? 0.0 : o + static_cast<double>(j - 1) * e;
        f[0][j] = neg;
    }
    for (std::size_t i = 1; i <= p; ++i) {
        h[i][0] = o + static_cast<double>(i - 1) * e;
        ee[i][0] = neg;
        for (std::size_t j = 1; j <= q; ++j) {
            // f ends by setting a character of a against a gap, and ee ends by setting a character
            // of b against a gap. Opening a gap from h costs o, and extending the same gap costs
            // e.
            f[i][j] = std::max(h[i - 1][j] + o, f[i - 1][j] + e);
            ee[i][j] = std::max(h[i][j - 1] + o, ee[i][j - 1] + e);
            h[i][j] = std::max({h[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? m : s), f[i][j], ee[i][j]});
        }
    }
    return h[p][q];
}

}  // namespace vorlith::testing
