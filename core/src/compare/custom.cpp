#include "vorlith/compare/custom.hpp"

namespace vorlith::compare {

double CustomComparator::compare(const FieldValue& left, const FieldValue& right) const {
    if (left.is_null() || right.is_null()) return 0.0;
    return fn_->call(left.text_form(), right.text_form());
}

}  // namespace vorlith::compare
