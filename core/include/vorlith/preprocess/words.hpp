// Token-level helpers: stop-word removal, abbreviation and synonym expansion, and
// name-abbreviation standardisation. Tokens are the pieces between runs of Unicode
// White_Space; results join the kept tokens with single blanks, so these functions
// also collapse white space (standardize_name excepted). Pure and thread-safe;
// linear in the length of the text.
#pragma once

#include <string>
#include <string_view>

#include "vorlith/preprocess/stop_words.hpp"

namespace vorlith::preprocess {

// Drops every token whose lowercase form is in words; keeps the others as they were.
std::string remove_stop_words(std::string_view s, const WordSet& words);

// Replaces every token whose lowercase form is a key of table by the key's value
// (unchanged); other tokens keep their original case. Only lowercase keys can match.
std::string expand_abbreviations(std::string_view s, const WordMap& table);

// Lowercases, then replaces the common name abbreviations (st. → saint, dr → doctor,
// mr → mister, mrs → missus, jr → junior, sr → senior) as plain substrings, in a
// fixed order; white space is left as it is.
std::string standardize_name(std::string_view s);

}  // namespace vorlith::preprocess
