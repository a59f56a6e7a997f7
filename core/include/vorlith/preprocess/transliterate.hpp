// Transliteration of six scripts into plain ASCII Latin letters. Each transliterator
// works code point by code point (Devanagari also looks one character ahead for
// vowel signs and the virama); a character of its script becomes its Latin string
// (possibly empty), every other character is copied byte for byte. No case change,
// no white-space change, no normalisation. Pure, thread-safe, never fail; linear in
// the length of the text.
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess {

enum class Script { Cyrillic, Greek, Arabic, Hebrew, Devanagari, Hangul };

std::string transliterate_cyrillic(std::string_view s);
std::string transliterate_greek(std::string_view s);
std::string transliterate_arabic(std::string_view s);
std::string transliterate_hebrew(std::string_view s);
std::string transliterate_devanagari(std::string_view s);
std::string transliterate_hangul(std::string_view s);

// The transliterator of script.
std::string transliterate(std::string_view s, Script script);

}  // namespace vorlith::preprocess
