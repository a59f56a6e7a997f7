/*
 * Scores two Text values 1.0 when the phonetic algorithm encodes them identically; otherwise, and
 * for non-Text values, it scores 0.0.
 */
#include "vorlith/compare/comparators.hpp"

namespace vorlith::compare {

double PhoneticComparator::compare(const FieldValue& left, const FieldValue& right) const {
    const std::string* a = left.text_if();
    const std::string* b = right.text_if();
    if (a == nullptr || b == nullptr) return 0.0;
    return algorithm_.encode(*a) == algorithm_.encode(*b) ? 1.0 : 0.0;
}

}  // namespace vorlith::compare
