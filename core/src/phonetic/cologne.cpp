// Cologne phonetics (Kölner Phonetik). Raw codes are produced left to right and
// collapsed as they are produced, so no intermediate code list is kept.
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/classic.hpp"

namespace vorlith::phonetic {

namespace {

constexpr bool in(char c, std::string_view set) noexcept {
    return set.find(c) != std::string_view::npos;
}

// The raw code of the letter at i (one or two digits), or nothing for H.
std::string_view raw_code(const detail::Letters& s, std::size_t i) noexcept {
    const char c = s[i];
    const char prev = i > 0 ? s[i - 1] : '\0';
    const char next = s.at(i + 1);
    switch (c) {
        case 'A': case 'E': case 'I': case 'J': case 'O': case 'U': case 'Y':
            return "0";
        case 'H':
            return "";
        case 'B':
            return "1";
        case 'P':
            return next == 'H' ? "3" : "1";
        case 'D': case 'T':
            return in(next, "CSZ") && next != '\0' ? "8" : "2";
        case 'F': case 'V': case 'W':
            return "3";
        case 'G': case 'K': case 'Q':
            return "4";
        case 'X':
            return "48";
        case 'L':
            return "5";
        case 'M': case 'N':
            return "6";
        case 'R':
            return "7";
        case 'S': case 'Z':
            return "8";
        case 'C':
            if (i > 0 && (prev == 'S' || prev == 'Z')) return "8";
            return next != '\0' && in(next, "AHKLOQRUX") ? "4" : "8";
        default:
            return "";
    }
}

}  // namespace

std::string cologne_phonetic(std::string_view text) {
    const detail::Letters letters(text);
    // Collapsed raw codes; a run of equal codes (zeros included) is one code.
    std::string codes;
    codes.reserve(letters.size() + 1);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        for (const char d : raw_code(letters, i)) {
            if (codes.empty() || codes.back() != d) codes.push_back(d);
        }
    }
    // A lone code stands even when it is 0; otherwise zeros go, leading one included.
    if (codes.size() <= 1) return codes;
    std::string out;
    out.reserve(codes.size());
    for (const char d : codes) {
        if (d != '0') out.push_back(d);
    }
    if (out.empty()) return std::string(1, '0');
    return out;
}

}  // namespace vorlith::phonetic
