// Double Metaphone in its compact form: a primary and an alternate code that differ
// only for J, G before a front vowel and TH. Both codes always grow by the same number
// of characters, so they have equal length.
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::phonetic {

namespace {

using detail::is_vowel;

// Y counts here, unlike in detail::is_vowel. These are the letters that soften C and G and make DG
// and SC sound as J and S.
constexpr bool is_front_vowel(char c) noexcept { return c == 'E' || c == 'I' || c == 'Y'; }

// Both codes are cut to this length at the end.
constexpr std::size_t kMaxCode = 4;

// Both codes in fixed buffers; one step appends at most two characters, so six is room
// enough before the final cut to four.
struct Codes {
    char primary[kMaxCode + 2];
    char alternate[kMaxCode + 2];
    // One count for both arrays keeps the two codes the same length. add writes without a bound
    // check and relies on the loop stopping once four characters are written.
    std::size_t size = 0;

    void add(char p, char a) noexcept {
        primary[size] = p;
        alternate[size] = a;
        ++size;
    }
    void add(char c) noexcept { add(c, c); }
};

}  // namespace

DoubleMetaphoneCodes double_metaphone(std::string_view text) {
    // Non-letters are dropped and case is raised, so O'Brien is read as OBRIEN.
    const detail::Letters s(text);
    const std::size_t n = s.size();
    if (n == 0) return {};
    // For these pairs the first letter is never coded, so KNIGHT is coded from N. For AE, the E
    // takes the initial-vowel A.
    const std::size_t start = s.starts_with("AE") || s.starts_with("GN") ||
                                      s.starts_with("KN") || s.starts_with("PN") ||
                                      s.starts_with("WR")
                                  ? 1
                                  : 0;
    Codes codes;
    for (std::size_t i = start; i < n; ++i) {
        // Checked before each step, so a step begun at three may still add two (X) and reach five,
        // which is within the six-slot buffers.
        if (codes.size >= kMaxCode) break;
        const char c = s[i];
        const char prev = i > 0 ? s[i - 1] : '\0';
        const char next = s.at(i + 1);
        const char after = s.at(i + 2);
        // Consumes an immediate repeat of the current letter.
        const auto skip_double = [&] {
            if (next == c) ++i;
        };
        switch (c) {
            case 'A': case 'E': case 'I': case 'O': case 'U':
                // Only a vowel at the coding start is written, and always as A.
                if (i == start) codes.add('A');
                break;
            case 'B':
                codes.add('P');
                skip_double();
                break;
            case 'C':
                // CH consumes its H. A following front vowel is left for its own step, where a
                // non-initial vowel codes nothing.
                if (is_front_vowel(next)) {
                    codes.add('S');
                } else if (next == 'H') {
                    codes.add('X');
                    ++i;
                } else {
                    codes.add('K');
                    skip_double();
                }
                break;
            case 'D':
                // DG before a front vowel becomes J and consumes the G, so EDGE codes AJ.
                if (next == 'G' && is_front_vowel(after)) {
                    codes.add('J');
                    ++i;
                } else {
                    codes.add('T');
                    skip_double();
                }
                break;
            case 'G':
                if (is_front_vowel(next)) {
                    // The first of the three places where the codes part: J in the primary, K in
                    // the alternate.
                    codes.add('J', 'K');
                } else if (next == 'H') {
                    // GH codes K only before a vowel. Either way the H is consumed, so NIGHT codes
                    // NT.
                    if (is_vowel(after)) codes.add('K');
                    ++i;
                } else {
                    codes.add('K');
                    skip_double();
                }
                break;
            case 'H':
                // H is heard only before a vowel and never right after one.
                if (is_vowel(next) && (i == 0 || !is_vowel(prev))) codes.add('H');
                break;
            case 'J':
                // The second divergence: J in the primary, H in the alternate.
                codes.add('J', 'H');
                skip_double();
                break;
            case 'P':
                if (next == 'H') {
                    codes.add('F');
                    ++i;
                } else {
                    codes.add('P');
                    skip_double();
                }
                break;
            case 'S':
                if (next == 'C' && is_front_vowel(after)) {
                    codes.add('S');
                    // SC before a front vowel codes one S. Adding two here plus the loop's
                    // increment passes the S, the C and the vowel in one step.
                    i += 2;
                } else if (next == 'H') {
                    codes.add('X');
                    ++i;
                } else {
                    codes.add('S');
                    skip_double();
                }
                break;
            case 'T':
                if (next == 'H') {
                    // The third divergence: TH is T in the primary and 0 in the alternate.
                    codes.add('T', '0');
                    ++i;
                } else {
                    codes.add('T');
                    skip_double();
                }
                break;
            case 'W': case 'Y':
                // W and Y code only before a vowel, and then as A.
                if (is_vowel(next)) codes.add('A');
                break;
            case 'X':
                // The only step that adds two characters, which is why the buffers hold six.
                codes.add('K');
                codes.add('S');
                skip_double();
                break;
            default: {
                // F, K, L, M, N, Q, R, V and Z: one code each.
                const char code = c == 'Q' ? 'K' : c == 'V' ? 'F' : c == 'Z' ? 'S' : c;
                codes.add(code);
                skip_double();
                break;
            }
        }
    }
    // Cut to four. Both codes share one size, so they end equal in length.
    const std::size_t len = codes.size < kMaxCode ? codes.size : kMaxCode;
    return {std::string(codes.primary, len), std::string(codes.alternate, len)};
}

}  // namespace vorlith::phonetic
