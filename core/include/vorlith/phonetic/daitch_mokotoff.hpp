// Daitch-Mokotoff Soundex: a name becomes one or more six-digit codes. Letter groups of
// the ASCII letters of the text (other characters are ignored) are coded by a fixed
// table of 90 rules, each with a code for the start of the name, one for a position
// before a vowel and one for any other position; some rules offer two alternatives, so
// one name may yield several codes. At most 64 code sequences are followed per name.
// O(bytes of input * 64); safe to call from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/phonetic/encoder.hpp"

namespace vorlith::phonetic {

// The distinct codes of the text, sorted ascending; never empty ("000000" without
// letters).
std::vector<std::string> dm_soundex(std::string_view text);

// dm_soundex joined by "," (no blanks).
std::string daitch_mokotoff(std::string_view text);

struct DaitchMokotoff final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return daitch_mokotoff(text); }
};

namespace dm {

// A code group: one code (alternative is_pair false) or a pair of alternatives. Codes
// are digit strings; an empty code codes nothing.
struct CodeGroup {
    std::string_view first;
    std::string_view second;
    bool is_pair;
};

struct Rule {
    std::string_view pattern;  // one to seven uppercase ASCII letters
    CodeGroup at_start;
    CodeGroup before_vowel;
    CodeGroup other;
};

// The rule table, in its documented order.
std::span<const Rule> rules();

}  // namespace dm

}  // namespace vorlith::phonetic
