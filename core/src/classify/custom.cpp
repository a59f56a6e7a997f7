/*
 * Keeps one process-wide registry of named custom classifier functions and builds a
 * CustomClassifier from a registered name.
 */
#include "vorlith/classify/custom.hpp"

namespace vorlith::classify {

registry::NamedRegistry<CustomClassifierFn>& CUSTOM_CLASSIFIERS() {
    // Created on first call and never deleted.
    static auto* registry = new registry::NamedRegistry<CustomClassifierFn>("classifier");
    return *registry;
}

Result<std::unique_ptr<CustomClassifier>> custom_classifier_from_name(std::string_view name) {
    auto fn = CUSTOM_CLASSIFIERS().get(name);
    // An unknown name returns the registry's error.
    if (!fn.ok()) return fn.error();
    return std::make_unique<CustomClassifier>(std::move(fn).value());
}

}  // namespace vorlith::classify
