// Metaphone (the original single-code rule set).
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::phonetic {

namespace {

using detail::is_vowel;

constexpr bool is_front_vowel(char c) noexcept { return c == 'E' || c == 'I' || c == 'Y'; }

// Names beginning with these pairs are coded from their second letter.
bool skips_first(const detail::Letters& s) noexcept {
    // These are the same five pairs as in double_metaphone, so KNIGHT is coded from its N.
    return s.starts_with("AE") || s.starts_with("GN") || s.starts_with("KN") ||
           s.starts_with("PN") || s.starts_with("WR");
}

}  // namespace

std::string metaphone(std::string_view text) {
    const detail::Letters s(text);
    const std::size_t n = s.size();
    std::string out;
    // No letters give an empty code. There is no length cap below, so the code grows with the
    // name.
    if (n == 0) return out;
    out.reserve(n + 2);
    // The passed-over first letter still serves as prev for the letter after it.
    const std::size_t start = skips_first(s) ? 1 : 0;
    for (std::size_t i = start; i < n; ++i) {
        const char c = s[i];
        const char prev = i > 0 ? s[i - 1] : '\0';
        const char next = s.at(i + 1);
        const char after = s.at(i + 2);
        // C comes before the doubled-letter rule, so CC is coded twice (ACCIDENT: K, S).
        if (c == 'C') {
            if (next == 'H') {
                out.push_back('X');
                ++i;
            } else if (next == 'I' && after == 'A') {
                out.push_back('X');
            } else if (is_front_vowel(next)) {
                out.push_back('S');
            } else {
                out.push_back('K');
            }
            continue;
        }
        // Any other doubled letter codes once, since the second is skipped whatever its own rule
        // would give.
        if (c == prev) continue;
        switch (c) {
            case 'A': case 'E': case 'I': case 'O': case 'U':
                // Kept as itself, not as A. After AE, the E is the vowel that is kept.
                if (i == start) out.push_back(c);
                break;
            case 'B':
                // B is silent only as the last letter after M, so DUMB codes TM.
                if (!(prev == 'M' && i + 1 == n)) out.push_back('B');
                break;
            case 'D':
                // The G of DG is not consumed and takes its own step.
                out.push_back(next == 'G' && is_front_vowel(after) ? 'J' : 'T');
                break;
            case 'F': case 'J': case 'L': case 'M': case 'N': case 'R':
                out.push_back(c);
                break;
            case 'Q':
                out.push_back('K');
                break;
            case 'V':
                out.push_back('F');
                break;
            case 'Z':
                out.push_back('S');
                break;
            case 'X':
                out += "KS";
                break;
            case 'G':
                // GH before a consonant leaves the G silent and consumes the H, so NIGHT codes NT.
                if (next == 'H' && after != '\0' && !is_vowel(after)) {
                    ++i;
                } else if (i > 0 && next == 'N') {
                    // GN inside a name: the G is silent.
                } else if (is_front_vowel(next)) {
                    out.push_back('J');
                } else {
                    out.push_back('K');
                }
                break;
            case 'H':
                // H sounds only before a vowel and never right after one.
                if (is_vowel(next) && (i == 0 || !is_vowel(prev))) out.push_back('H');
                break;
            case 'K':
                // K after C is silent, since the C already wrote K, so JACK codes JK.
                if (prev != 'C') out.push_back('K');
                break;
            case 'P':
                if (next == 'H') {
                    out.push_back('F');
                    ++i;
                } else {
                    out.push_back('P');
                }
                break;
            case 'S':
                if (next == 'H') {
                    out.push_back('X');
                    ++i;
                } else if (next == 'I' && (after == 'O' || after == 'A')) {
                    out.push_back('X');
                    ++i;
                } else {
                    out.push_back('S');
                }
                break;
            case 'T':
                if (next == 'I' && (after == 'O' || after == 'A')) {
                    out.push_back('X');
                } else if (next == 'H') {
                    // TH is written as the character 0 and its H is consumed.
                    out.push_back('0');
                    ++i;
                } else {
                    out.push_back('T');
                }
                break;
            case 'W': case 'Y':
                // The letter is kept only before a vowel.
                if (is_vowel(next)) out.push_back(c);
                break;
            default:
                break;
        }
    }
    // The reserve is a hint only, since X writes two characters.
    return out;
}

}  // namespace vorlith::phonetic
