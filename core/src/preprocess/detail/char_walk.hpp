// Stepping through UTF-8 text one character at a time while keeping byte offsets,
// for tokenisers whose tokens are slices of their input. A byte that does not start a
// well-formed sequence is one character of its own (U+FFFD), so slices never split a
// valid character and invalid bytes stay in the token they belong to.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlith::preprocess::detail {

struct CharStep {
    char32_t cp;
    std::size_t len_bytes;
};

inline bool is_continuation(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

inline CharStep next_char(std::string_view s, std::size_t pos) noexcept {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1};
    const std::size_t left = s.size() - pos;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && is_continuation(at(1)))
        return {static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (at(1) & 0x3Fu)), 2};
    if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && is_continuation(at(1)) &&
        is_continuation(at(2))) {
        const unsigned char b1 = at(1);
        if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F)) return {0xFFFD, 1};
        return {static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) |
                                      (at(2) & 0x3Fu)),
                3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && left >= 4 && is_continuation(at(1)) &&
        is_continuation(at(2)) && is_continuation(at(3))) {
        const unsigned char b1 = at(1);
        if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F)) return {0xFFFD, 1};
        return {static_cast<char32_t>(((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) |
                                      ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu)),
                4};
    }
    return {0xFFFD, 1};
}

// The Unicode White_Space property.
constexpr bool is_white_space_cp(char32_t c) noexcept {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vorlith::preprocess::detail
