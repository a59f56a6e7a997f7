// Soundex and Phonex. Both share the digit table and the same walk over the letters
// after the first code character; they differ in how that first character is chosen.
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "phonetic/detail/soundex_digits.hpp"
#include "vorlith/phonetic/classic.hpp"

namespace vorlith::phonetic {

namespace {

using detail::soundex_digit;
using detail::to_upper_ascii;

// Appends the digits of the letters in rest to a code that already holds its first
// character. H and W keep the last digit, so a repeat across them is not written again;
// a vowel clears it, so a repeat across a vowel is. Non-letters are passed over.
std::string finish(char first, char last, std::string_view rest) {
    char code[4] = {first, '0', '0', '0'};
    std::size_t n = 1;
    for (const char ch : rest) {
        if (!detail::is_ascii_letter(static_cast<unsigned char>(ch))) continue;
        if (n == 4) break;
        const char c = to_upper_ascii(ch);
        const char d = soundex_digit(c);
        if (d != '\0' && d != last) code[n++] = d;
        if (c != 'H' && c != 'W') last = d;
    }
    return std::string(code, 4);
}

}  // namespace

std::string soundex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !detail::is_ascii_letter(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return "0000";
    const char first = to_upper_ascii(text[i]);
    return finish(first, soundex_digit(first), text.substr(i + 1));
}

std::string phonex(std::string_view text) {
    const detail::Letters letters(text);
    const std::size_t n = letters.size();
    if (n == 0) return "0000";
    const char c0 = letters[0];
    const char c1 = letters.at(1);
    // A single H, W or Y keeps its letter: the start-dropping rules below all need a
    // second letter to drop towards.
    if (n == 1 && (c0 == 'H' || c0 == 'W' || c0 == 'Y')) return std::string{c0, '0', '0', '0'};
    const bool drop_first =
        (c0 == 'A' && c1 == 'E') || (c0 == 'K' && c1 == 'N') || (c0 == 'P' && c1 == 'F') ||
        (c0 == 'P' && c1 == 'H') || (c0 == 'W' && n >= 2) || letters.starts_with("SCH") ||
        (n >= 2 && (c0 == 'H' || c0 == 'Y'));
    const std::size_t start = drop_first ? 1 : 0;
    const char lead = letters[start];
    const bool vowel = detail::is_vowel(lead) || lead == 'Y';
    const char first = vowel ? 'V' : lead;
    return finish(first, soundex_digit(first), letters.view().substr(start + 1));
}

}  // namespace vorlith::phonetic
