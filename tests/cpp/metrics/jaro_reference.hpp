// The plain Jaro and Jaro-Winkler: boolean match flags and a scan of the window per
// position, written for clarity.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace vorlith::testing {

// Two texts match at i and j when a[i] equals b[j] and j is within w of i. Each b[j] is used at
// most once. If both texts are empty the score is 1; if only one is empty it is 0.
inline double reference_jaro(const std::u32string& a, const std::u32string& b) {
    const std::size_t p = a.size();
    const std::size_t q = b.size();
    if (p == 0 && q == 0) return 1.0;
    if (p == 0 || q == 0) return 0.0;
    const std::size_t longer = std::max(p, q);
    // The window is max(p, q) / 2 - 1, but never below 0. For MARTHA/MARHTA, longer = 6 gives w =
    // 2. For "ab"/"ba", longer = 2 gives w = 0, so only equal positions can match.
    const std::size_t w = longer / 2 >= 1 ? longer / 2 - 1 : 0;
    std::vector<bool> a_matched(p), b_matched(q);
    std::size_t m = 0;
    for (std::size_t i = 0; i < p; ++i) {
        const std::size_t lo = i > w ? i - w : 0;
        const std::size_t hi = std::min(q - 1, i + w);
        // Each a[i] takes the first unused equal b[j] in its window, scanning left to right. This
        // greedy leftmost choice decides which characters count as matched.
        for (std::size_t j = lo; j <= hi && lo < q; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++m;
                break;
            }
        }
    }
    if (m == 0) return 0.0;
    std::vector<char32_t> ma, mb;
    for (std::size_t i = 0; i < p; ++i)
        if (a_matched[i]) ma.push_back(a[i]);
    for (std::size_t j = 0; j < q; ++j)
        if (b_matched[j]) mb.push_back(b[j]);
    std::size_t u = 0;
    // u counts the places where the matched characters, read in order in each text, differ. For
    // MARTHA/MARHTA, the matched sequences are MARTHA and MARHTA, so u = 2.
    for (std::size_t k = 0; k < m; ++k) u += ma[k] != mb[k];
    const double md = static_cast<double>(m);
    // t stays fractional: u = 3 gives t = 1.5, not 1.
    const double t = static_cast<double>(u) / 2.0;
    return (md / static_cast<double>(p) + md / static_cast<double>(q) + (md - t) / md) / 3.0;
}

inline double reference_jaro_winkler(const std::u32string& a, const std::u32string& b,
                                     double weight) {
    const double j = reference_jaro(a, b);
    std::size_t l = 0;
    while (l < 4 && l < a.size() && l < b.size() && a[l] == b[l]) ++l;
    // The weight is not clamped. With l = 4 and weight 0.5, the result exceeds 1 whenever j < 1.
    return j + static_cast<double>(l) * weight * (1.0 - j);
}

}  // namespace vorlith::testing
