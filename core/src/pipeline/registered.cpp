/*
 * Exposes the name-based factories for custom blockers, comparators and classifiers through the
 * CustomComponents interface. Each method forwards the name. upcast turns the factory's typed
 * pointer into the base pointer the interface returns and passes errors through unchanged.
 * registered_components hands out one shared instance.
 */
#include "vorlith/blocking/custom.hpp"
#include "vorlith/classify/custom.hpp"
#include "vorlith/compare/custom.hpp"
#include "vorlith/pipeline/assemble.hpp"

namespace vorlith::pipeline {

namespace {

// An error result is returned as is; a success gives up its pointer, converted to Base.
template <class Base, class T>
Result<std::unique_ptr<Base>> upcast(Result<std::unique_ptr<T>> r) {
    if (!r.ok()) return r.error();
    return std::unique_ptr<Base>(std::move(r).value());
}

class RegisteredComponents final : public CustomComponents {
  public:
    Result<BlockerPtr> blocker(const std::string& name) const override {
        return upcast<blocking::BlockingStrategy>(blocking::custom_blocker_from_name(name));
    }
    Result<ComparatorPtr> comparator(const std::string& field,
                                     const std::string& name) const override {
        return upcast<compare::FieldComparator>(compare::custom_comparator_from_name(field, name));
    }
    Result<classify::ClassifierPtr> classifier(const std::string& name) const override {
        return upcast<classify::Classifier>(classify::custom_classifier_from_name(name));
    }
};

}  // namespace

// Built on the first call; C++ runs this initialization once even when the first callers arrive
// concurrently, and every caller then gets the same object.
const CustomComponents& registered_components() {
    static const RegisteredComponents components;
    return components;
}

}  // namespace vorlith::pipeline
