// Match Rating Approach: the code and the comparison of two codes.
#include <cstdlib>
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/classic.hpp"

namespace vorlith::phonetic {

namespace {

// The code into a fixed buffer: at most six characters survive, and the first three and
// last three of the longer skeleton are all that is needed to build them.
struct MraCode {
    char data[6];
    std::size_t size = 0;
    std::string_view view() const noexcept { return {data, size}; }
};

MraCode mra_code(std::string_view text) {
    MraCode code;
    char tail[3];          // the last three kept letters, as a ring
    std::size_t kept = 0;  // letters kept so far
    char last = '\0';      // the last letter seen, for collapsing runs before vowels go
    for (const char ch : text) {
        if (!detail::is_ascii_letter(static_cast<unsigned char>(ch))) continue;
        const char c = detail::to_upper_ascii(ch);
        if (c == last) continue;
        last = c;
        if (kept > 0 && detail::is_vowel(c)) continue;
        if (kept < 6) code.data[kept] = c;
        tail[kept % 3] = c;
        ++kept;
    }
    if (kept <= 6) {
        code.size = kept;
    } else {
        for (std::size_t k = 0; k < 3; ++k) code.data[3 + k] = tail[(kept + k) % 3];
        code.size = 6;
    }
    return code;
}

int minimum_rating(std::size_t sum) noexcept {
    if (sum <= 4) return 5;
    if (sum <= 7) return 4;
    if (sum <= 11) return 3;
    return 2;
}

}  // namespace

std::string mra_encode(std::string_view text) { return std::string(mra_code(text).view()); }

bool mra_compare(std::string_view a, std::string_view b) {
    const MraCode ca = mra_code(a);
    const MraCode cb = mra_code(b);
    if (ca.size == 0 || cb.size == 0) return ca.size == 0 && cb.size == 0;
    const std::size_t diff = ca.size > cb.size ? ca.size - cb.size : cb.size - ca.size;
    if (diff >= 4) return false;
    // Each character of the first code removes the first equal, not yet removed
    // character of the second.
    bool removed[6] = {};
    std::size_t matched = 0;
    for (std::size_t i = 0; i < ca.size; ++i) {
        for (std::size_t j = 0; j < cb.size; ++j) {
            if (!removed[j] && cb.data[j] == ca.data[i]) {
                removed[j] = true;
                ++matched;
                break;
            }
        }
    }
    const auto unmatched = static_cast<int>(ca.size + cb.size - 2 * matched);
    return 6 - unmatched >= minimum_rating(ca.size + cb.size);
}

}  // namespace vorlith::phonetic
