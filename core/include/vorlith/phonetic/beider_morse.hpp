// Beider-Morse phonetic matching (simplified): a small rule engine rewrites the
// lowercased name letter group by letter group; rules that offer alternatives multiply
// the spellings, so a name yields a list of plausible phonetic forms, joined by "|".
// Two rule tables exist, a generic one and one for Ashkenazi names; the Ashkenazi one is
// used when asked for or when detect_language guesses an Ashkenazi name.
//
// Units: the engine works on the UTF-8 bytes of the lowercased text (all patterns are
// ASCII); characters no rule covers pass through whole. cleanup collapses runs of equal
// code points. At most max_alternatives (32 for the coder) alternatives are ever kept,
// which bounds the work at O(bytes * 32). Tables are immutable; safe from any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/phonetic/encoder.hpp"

namespace vorlith::phonetic {

enum class Language {
    Generic,
    English,
    German,
    French,
    Spanish,
    Italian,
    Portuguese,
    Polish,
    Russian,
    Ashkenazi,
};

// "generic", "english", ..., "ashkenazi".
std::string_view display_name(Language language) noexcept;

// A heuristic guess of a name's language or origin from its spelling.
Language detect_language(std::string_view text);

struct BmRule {
    std::string_view pattern;
    std::string_view left;         // empty: no condition
    std::string_view right;        // empty: no condition
    std::string_view replacement;  // alternatives separated by '|'; an alternative may be empty
};

extern const std::span<const BmRule> GENERIC_RULES;
extern const std::span<const BmRule> ASHKENAZI_RULES;

// Rewrites the (full-Unicode) lowercased text with the table; at most max_alternatives
// results, in the order the alternatives arise.
std::vector<std::string> apply_rules(std::string_view text, std::span<const BmRule> rules,
                                     std::size_t max_alternatives);

// Collapses every run of equal consecutive code points to one (case-sensitive).
std::string cleanup(std::string_view text);

inline constexpr std::size_t kBeiderMorseMaxAlternatives = 32;

class BeiderMorse final : public PhoneticEncoder {
  public:
    explicit BeiderMorse(bool ashkenazi = false) : ashkenazi_(ashkenazi) {}
    bool ashkenazi() const noexcept { return ashkenazi_; }

    // The alternatives joined by "|" ("" for an empty text).
    std::string encode(std::string_view text) const override;

    // The cleaned alternatives of one name (a single empty one for an empty text).
    std::vector<std::string> encode_all(std::string_view text) const;
    using PhoneticEncoder::encode_all;

  private:
    bool ashkenazi_;
};

std::string beider_morse(std::string_view text, bool ashkenazi);

}  // namespace vorlith::phonetic
