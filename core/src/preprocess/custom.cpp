/*
 * Hands out one process-wide preprocessor registry, built on first call and never freed.
 */
#include "vorlith/preprocess/custom.hpp"

namespace vorlith::preprocess {

registry::NamedRegistry<CustomPreprocessor>& CUSTOM_PREPROCESSORS() {
    static auto* registry = new registry::NamedRegistry<CustomPreprocessor>("preprocessor");
    return *registry;
}

}  // namespace vorlith::preprocess
