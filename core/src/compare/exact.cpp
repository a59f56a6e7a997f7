/*
 * Scores 1.0 only when both values have the same kind and equal content, and 0.0 otherwise,
 * including when both are null.
 */
#include "vorlith/compare/comparators.hpp"

namespace vorlith::compare {

double ExactComparator::compare(const FieldValue& left, const FieldValue& right) const {
    // Once the kinds match, both sides are read through the same accessor; an Integer 1 against a
    // Float 1.0 scores 0.0.
    if (left.kind() != right.kind()) return 0.0;
    switch (left.kind()) {
        case record::FieldKind::Text:
        case record::FieldKind::Date:
            return *left.text_or_date_if() == *right.text_or_date_if() ? 1.0 : 0.0;
        case record::FieldKind::Integer:
            return *left.integer_if() == *right.integer_if() ? 1.0 : 0.0;
        case record::FieldKind::Float:
            // Uses IEEE equality, so NaN against NaN scores 0.0.
            return *left.float_if() == *right.float_if() ? 1.0 : 0.0;
        case record::FieldKind::Null:
            break;  // missing never agrees with missing
    }
    return 0.0;
}

}  // namespace vorlith::compare
