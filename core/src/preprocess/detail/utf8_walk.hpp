// Walking UTF-8 text one code point at a time while keeping byte positions, for the
// operations that copy untouched characters through byte for byte. An ill-formed
// sequence yields U+FFFD and consumes its longest valid prefix (at least one byte),
// as the decoder of vorlith/text/utf8.hpp does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vorlith/text/utf8.hpp"

namespace vorlith::preprocess::detail {

struct Decoded {
    char32_t cp;
    std::size_t len_bytes;
};

inline Decoded decode_at(std::string_view s, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c0 = byte(i);
    if (c0 < 0x80) return {c0, 1};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 1;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2;
        cp = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3;
        cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        return {text::kReplacement, 1};
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) return {text::kReplacement, j - i};
        const unsigned char c = byte(j);
        const bool ok = k == 0 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
        if (!ok) return {text::kReplacement, j - i};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, j - i};
}

// Calls f(cp, bytes) for every code point of s, bytes being its source bytes.
template <class F>
void for_each_code_point(std::string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_at(s, i);
        f(d.cp, s.substr(i, d.len_bytes));
        i += d.len_bytes;
    }
}

// The Unicode White_Space characters.
constexpr bool is_white_space(char32_t c) noexcept {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace vorlith::preprocess::detail
