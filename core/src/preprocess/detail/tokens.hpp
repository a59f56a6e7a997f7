// Splitting text into tokens: the pieces between runs of Unicode White_Space. Empty
// pieces never occur. Tokens are views into the input.
#pragma once

#include <string>
#include <string_view>

#include "preprocess/detail/utf8_walk.hpp"

namespace vorlith::preprocess::detail {

// Whether a white-space character can begin with byte b (ASCII controls and blank,
// and the lead bytes of U+0085, U+00A0, U+1680, U+2000–U+205F and U+3000).
constexpr bool may_start_white_space(char b) noexcept {
    const auto c = static_cast<unsigned char>(b);
    return c <= 0x20 || c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3;
}

// Length in bytes of the white-space character at s[i], or 0 when there is none.
inline std::size_t white_space_at(std::string_view s, std::size_t i) noexcept {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return is_white_space(c) ? 1 : 0;
    // Only these lead bytes start a non-ASCII white-space character.
    if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
    const Decoded d = decode_at(s, i);
    return is_white_space(d.cp) ? d.len_bytes : 0;
}

// Calls f(token) for every token of s, in order.
template <class F>
void for_each_token(std::string_view s, F&& f) {
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t ws = white_space_at(s, i);
        if (ws == 0) {
            ++i;  // continuation bytes are never white space, so stepping bytewise is safe
            continue;
        }
        if (i > start) f(s.substr(start, i - start));
        i += ws;
        start = i;
    }
    if (i > start) f(s.substr(start, i - start));
}

// s without leading and trailing white space.
inline std::string_view trim_white_space(std::string_view s) noexcept {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t ws = white_space_at(s, b);
        if (ws == 0) break;
        b += ws;
    }
    std::size_t e = b;  // end of the last non-white-space character seen
    for (std::size_t i = b; i < s.size();) {
        const std::size_t ws = white_space_at(s, i);
        if (ws == 0) {
            ++i;
            e = i;
        } else {
            i += ws;
        }
    }
    return s.substr(b, e - b);
}

// Joins pieces with one blank between consecutive pieces (empty pieces included).
class Joiner {
  public:
    explicit Joiner(std::size_t reserve_bytes = 0) { out_.reserve(reserve_bytes); }
    void add(std::string_view piece) {
        if (any_) out_.push_back(' ');
        any_ = true;
        out_.append(piece);
    }
    std::string take() && { return std::move(out_); }

  private:
    std::string out_;
    bool any_ = false;
};

}  // namespace vorlith::preprocess::detail
