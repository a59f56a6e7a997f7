// Shared by the Beider-Morse engine and the language guess.
#pragma once

#include <string>
#include <string_view>

#include "vorlith/phonetic/beider_morse.hpp"

namespace vorlith::phonetic::detail {

// Full Unicode lower-casing (root locale) of UTF-8 text; invalid sequences become
// U+FFFD first, so the result is always valid UTF-8.
std::string to_lower_full(std::string_view text);

// detect_language on text that is already lower-cased.
Language detect_language_lowered(std::string_view lowered) noexcept;

}  // namespace vorlith::phonetic::detail
