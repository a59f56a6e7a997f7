// The process-wide registry of custom preprocessors, CUSTOM_PREPROCESSORS: names
// mapped to functions that a "custom:<name>" chain step runs (see ops.hpp). The step
// holds the registry's lock only for the look-up (registry/registry.hpp), so a
// preprocessor removed while it runs stays alive until it returns.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vorlith/registry/registry.hpp"
#include "vorlith/result.hpp"

namespace vorlith::preprocess {

// A custom preprocessor: text in, new text (or an error, which stops the chain) out.
// Called from any thread, possibly concurrently (a host callable serialises itself on
// the interpreter lock).
using CustomPreprocessor = std::function<Result<std::string>(std::string_view)>;

// Kind "preprocessor".
registry::NamedRegistry<CustomPreprocessor>& CUSTOM_PREPROCESSORS();

}  // namespace vorlith::preprocess
