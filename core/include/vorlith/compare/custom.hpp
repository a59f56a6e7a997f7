// CustomComparator: a comparator whose score comes from a caller-supplied function of
// two texts (in the host module, a registered host callable, found by name in
// CUSTOM_COMPARATORS). A Null value on either side scores 0.0 without a call; otherwise
// both are handed over in their text form (FieldValue::text_form), and the function's
// result is the score, unclamped. Cost 100, selectivity 1.0 (the defaults).
//
// Thread-safety: the function is called from worker threads and must be safe to call
// concurrently (a host callable serialises itself on the interpreter lock). It never
// fails: an implementation maps its own failures to a fixed score.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorlith/compare/comparator.hpp"
#include "vorlith/registry/registry.hpp"
#include "vorlith/result.hpp"

namespace vorlith::compare {

class CustomComparatorFn {
  public:
    virtual ~CustomComparatorFn() = default;
    virtual double call(std::string_view left, std::string_view right) const noexcept = 0;
};

class CustomComparator final : public FieldComparator {
  public:
    CustomComparator(std::string field, std::string name,
                     std::shared_ptr<const CustomComparatorFn> fn)
        : FieldComparator(std::move(field)), name_(std::move(name)), fn_(std::move(fn)) {}
    double compare(const FieldValue& left, const FieldValue& right) const override;
    // The name the function was registered under.
    const std::string& name() const noexcept { return name_; }

  private:
    std::string name_;
    std::shared_ptr<const CustomComparatorFn> fn_;
};

// The process-wide registry of custom comparators (kind "comparator").
registry::NamedRegistry<CustomComparatorFn>& CUSTOM_COMPARATORS();

// A comparator of field with the function registered under name, or InvalidConfig
// "unknown custom comparator: `{name}`".
Result<std::unique_ptr<CustomComparator>> custom_comparator_from_name(std::string field,
                                                                      std::string_view name);

}  // namespace vorlith::compare
