// Weighted Levenshtein distance with insert, delete, substitute and (adjacent)
// transpose costs, over code points. The recurrence needs only the two rows before
// the current one, so three rows stand in for the full matrix. A NaN operand of a
// minimum is ignored (the other value is kept), as fmin does.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

template <class U>
double weighted_units(std::basic_string_view<U> a, std::basic_string_view<U> b, double ins,
                      double del, double sub, double tra) {
    const std::size_t p = a.size();
    const std::size_t q = b.size();
    if (p == 0) return static_cast<double>(q) * ins;
    if (q == 0) return static_cast<double>(p) * del;
    thread_local std::vector<double> two, prev, cur;
    two.assign(q + 1, 0.0);
    prev.resize(q + 1);
    cur.assign(q + 1, 0.0);
    for (std::size_t j = 0; j <= q; ++j) prev[j] = static_cast<double>(j) * ins;
    for (std::size_t i = 1; i <= p; ++i) {
        cur[0] = static_cast<double>(i) * del;
        for (std::size_t j = 1; j <= q; ++j) {
            double v = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0.0 : sub);
            v = std::fmin(v, prev[j] + del);
            v = std::fmin(v, cur[j - 1] + ins);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::fmin(v, two[j - 2] + tra);
            cur[j] = v;
        }
        std::swap(two, prev);
        std::swap(prev, cur);
    }
    return prev[q];
}

}  // namespace

double weighted_levenshtein_distance(std::string_view a, std::string_view b, double insert_cost,
                                     double delete_cost, double substitute_cost,
                                     double transpose_cost) {
    return text::with_units(a, b, [&](auto x, auto y) {
        return weighted_units(x, y, insert_cost, delete_cost, substitute_cost, transpose_cost);
    });
}

double WeightedLevenshtein::similarity(std::string_view a, std::string_view b) const {
    return text::with_units(a, b, [&](auto x, auto y) {
        const std::size_t longer = std::max(x.size(), y.size());
        const double denom = static_cast<double>(longer) * std::fmax(insert_cost, delete_cost);
        if (longer == 0 || denom <= 0.0) return 1.0;
        const double d =
            weighted_units(x, y, insert_cost, delete_cost, substitute_cost, transpose_cost);
        return std::fmax(0.0, 1.0 - d / denom);
    });
}

}  // namespace vorlith::metrics
