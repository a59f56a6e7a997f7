// The process-wide registry of custom tokenizers, CUSTOM_TOKENIZERS: names mapped to
// functions from a text to its tokens. No operation reads it yet: it is filled,
// emptied and listed (registry/registry.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/registry/registry.hpp"

namespace vorlith::preprocess {

// A custom tokenizer: text in, tokens out. Called from any thread, possibly
// concurrently; never fails (an implementation maps its failures to a fixed result).
using CustomTokenizer = std::function<std::vector<std::string>(std::string_view)>;

// Kind "tokenizer".
registry::NamedRegistry<CustomTokenizer>& CUSTOM_TOKENIZERS();

}  // namespace vorlith::preprocess
