// Forms of the hot text operations that append their result to a caller's buffer,
// so that a chain can reuse its buffers from text to text. Each appends exactly what
// the by-value function of the same name returns.
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess::detail {

void fold_case_into(std::string_view s, std::string& out);
void normalize_whitespace_into(std::string_view s, std::string& out);
void strip_punctuation_into(std::string_view s, std::string& out);
void strip_diacritics_into(std::string_view s, std::string& out);

}  // namespace vorlith::preprocess::detail
