// The classic one-code phonetic coders: Soundex, Phonex, Cologne phonetics, NYSIIS and
// the Match Rating Approach (code and comparison). Each looks only at the ASCII letters
// of its UTF-8 input (digits, punctuation, blanks and non-ASCII letters such as é are
// ignored) and returns an ASCII code:
//   soundex, phonex      exactly four characters ("0000" without letters);
//   cologne_phonetic     digits, any length; empty without letters, and also when the
//                        only letters are H (no letter but H yields a code);
//   nysiis, mra_encode   at most six uppercase letters, empty without letters.
// All are O(bytes of input), allocate nothing for names of usual length, and are safe
// to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "vorlith/phonetic/encoder.hpp"

namespace vorlith::phonetic {

std::string soundex(std::string_view text);
std::string phonex(std::string_view text);
std::string cologne_phonetic(std::string_view text);
std::string nysiis(std::string_view text);
std::string mra_encode(std::string_view text);

// The Match Rating Approach comparison: true when the two names are rated alike. Two
// texts without letters match each other and nothing else; codes whose lengths differ
// by four or more never match.
bool mra_compare(std::string_view a, std::string_view b);

struct Soundex final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return soundex(text); }
};
struct Phonex final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return phonex(text); }
};
struct ColognePhonetic final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return cologne_phonetic(text); }
};
struct Nysiis final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return nysiis(text); }
};
struct MatchRatingApproach final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return mra_encode(text); }
};

}  // namespace vorlith::phonetic
