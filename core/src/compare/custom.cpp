/*
 * Scores a pair of field values with a function looked up by name in a process-wide registry,
 * passing it both values' text forms. A null on either side scores 0.0 without calling the
 * function.
 */
#include "vorlith/compare/custom.hpp"

namespace vorlith::compare {

double CustomComparator::compare(const FieldValue& left, const FieldValue& right) const {
    if (left.is_null() || right.is_null()) return 0.0;
    return fn_->call(left.text_form(), right.text_form());
}

registry::NamedRegistry<CustomComparatorFn>& CUSTOM_COMPARATORS() {
    // The registry is built on the first call and never deleted, so later calls, including ones
    // made during static destruction at exit, still reach it.
    static auto* registry = new registry::NamedRegistry<CustomComparatorFn>("comparator");
    return *registry;
}

Result<std::unique_ptr<CustomComparator>> custom_comparator_from_name(std::string field,
                                                                      std::string_view name) {
    auto fn = CUSTOM_COMPARATORS().get(name);
    // An unknown name returns the registry's error, and no comparator is made.
    if (!fn.ok()) return fn.error();
    return std::make_unique<CustomComparator>(std::move(field), std::string(name),
                                              std::move(fn).value());
}

}  // namespace vorlith::compare
