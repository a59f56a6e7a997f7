/*
 * Scores Integer or Float values by closeness: 1.0 minus the absolute difference over max_diff_,
 * floored at 0.0. When max_diff_ is not positive, only exact equality scores 1.0.
 */
#include <cmath>
#include <optional>

#include "vorlith/compare/comparators.hpp"

namespace vorlith::compare {

namespace {

std::optional<double> number_of(const FieldValue& v) noexcept {
    if (const double* f = v.float_if()) return *f;
    // Integers beyond 2^53 lose precision here, so distinct large integers can score as equal.
    if (const std::int64_t* i = v.integer_if()) return static_cast<double>(*i);
    return std::nullopt;
}

}  // namespace

double NumericComparator::compare(const FieldValue& left, const FieldValue& right) const {
    const auto a = number_of(left);
    const auto b = number_of(right);
    if (!a || !b) return 0.0;
    const double diff = *a - *b;
    // A NaN operand, or infinities of the same sign, give a NaN difference.
    if (std::isnan(diff)) return 0.0;
    if (max_diff_ <= 0.0) return diff == 0.0 ? 1.0 : 0.0;
    // E.g. 10 and 7 with max_diff_ 5 give 1 - 3/5 = 0.4; any difference of 5 or more gives 0.0.
    const double score = 1.0 - std::fabs(diff) / max_diff_;
    return score > 0.0 ? score : 0.0;  // also 0.0 for a NaN max_diff or inf / inf
}

}  // namespace vorlith::compare
