// Script-specific cleanup for right-to-left scripts and bidirectional text: Arabic
// and Hebrew marks, Arabic letter variants, bidirectional control characters.
// Pure, thread-safe, never fail; linear in the length of the text. Characters not
// named by an operation are copied byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess {

// Removes tatweel U+0640, the marks U+064B–U+065F and superscript alef U+0670.
std::string strip_arabic_diacritics(std::string_view s);

// Removes the points and cantillation marks U+0591–U+05BD, U+05BF, U+05C1, U+05C2,
// U+05C4, U+05C5 and U+05C7; keeps maqaf, paseq, sof pasuq and U+05C6.
std::string strip_hebrew_diacritics(std::string_view s);

// آ, أ and إ become ا; ة becomes ه. Nothing else changes.
std::string normalize_arabic(std::string_view s);

// Removes U+200E, U+200F, U+061C, U+202A–U+202E and U+2066–U+2069.
std::string strip_bidi_marks(std::string_view s);

}  // namespace vorlith::preprocess
