// The Soundex digit of each uppercase letter, shared by Soundex and Phonex:
// BFPV 1, CGJKQSXZ 2, DT 3, L 4, MN 5, R 6; vowels, Y, H and W have none ('\0').
#pragma once

#include <array>

namespace vorlith::phonetic::detail {

inline constexpr std::array<char, 26> kSoundexDigits = {
    //  A     B    C    D    E     F    G    H     I     J    K    L    M
    '\0', '1', '2', '3', '\0', '1', '2', '\0', '\0', '2', '2', '4', '5',
    //  N    O     P    Q    R    S    T    U     V    W     X    Y     Z
    '5', '\0', '1', '2', '6', '2', '3', '\0', '1', '\0', '2', '\0', '2',
};

constexpr char soundex_digit(char upper) noexcept { return kSoundexDigits[upper - 'A']; }

}  // namespace vorlith::phonetic::detail
