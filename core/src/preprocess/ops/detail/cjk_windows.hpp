// The "cjk_ngram_tokenize:<n>" chain step: the windows of n consecutive CJK
// characters of a text (all other characters dropped) joined with single blanks;
// empty when n is 0 or exceeds the number of CJK characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlith::preprocess::detail {

std::string cjk_windows(std::string_view s, std::uint64_t n);

}  // namespace vorlith::preprocess::detail
