/*
 * Hands out one process-wide tokenizer registry, built on first call and never freed.
 */
#include "vorlith/preprocess/custom_tokenizer.hpp"

namespace vorlith::preprocess {

registry::NamedRegistry<CustomTokenizer>& CUSTOM_TOKENIZERS() {
    static auto* registry = new registry::NamedRegistry<CustomTokenizer>("tokenizer");
    return *registry;
}

}  // namespace vorlith::preprocess
