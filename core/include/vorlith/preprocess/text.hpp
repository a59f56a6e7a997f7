// Small text normalisations: case folding, white space, ASCII punctuation, Unicode
// normal forms and diacritics. Every function takes UTF-8 text and returns a new
// text; none fails and none keeps state, so all are safe to call from any thread.
// Cost is linear in the length of the text; pure-ASCII input takes byte-wise fast
// paths that give the same results as the general (ICU-backed) paths.
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess {

enum class NormalizationForm { Nfc, Nfd, Nfkc, Nfkd };
enum class Locale { Default, Turkish };

// Full Unicode lowercase mapping of the whole text, including the final-sigma rule
// (a capital sigma ending a word becomes ς). Characters may lengthen: İ gives i
// followed by U+0307.
std::string fold_case(std::string_view s);

// Turkish: I gives ı, İ gives i, every other character its own lowercase mapping,
// without the final-sigma rule. Default: fold_case.
std::string fold_case_locale(std::string_view s, Locale locale);

// Whether a and b are byte-equal after fold_case_locale in the given locale.
bool locale_aware_compare(std::string_view a, std::string_view b, Locale locale);

// The tokens of s (pieces between runs of White_Space) joined with single blanks.
std::string normalize_whitespace(std::string_view s);

// s without the 32 ASCII punctuation characters; everything else is kept.
std::string strip_punctuation(std::string_view s);

std::string normalize_unicode(std::string_view s, NormalizationForm form);

// NFD, then every character of General Category Mn, Mc or Me removed; the result is
// not recomposed, and letters without a decomposition (ø, ł, ß) stay.
std::string strip_diacritics(std::string_view s);

}  // namespace vorlith::preprocess
