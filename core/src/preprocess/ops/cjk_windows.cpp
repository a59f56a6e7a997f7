/*
 * Builds the output of the "cjk_ngram_tokenize" step. It collects the byte spans of the CJK code
 * points in text order, then writes every window of n consecutive ones, with windows separated by
 * single blanks.
 */
#include "preprocess/ops/detail/cjk_windows.hpp"

#include <vector>

#include "preprocess/detail/utf8_walk.hpp"

namespace vorlith::preprocess::detail {

namespace {

// A code point counts when it falls in one of these inclusive ranges; all others, including blanks
// and Latin letters, are dropped before windowing.
bool is_cjk(char32_t c) noexcept {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2F00 && c <= 0x2FDF) ||
           (c >= 0x3040 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF) ||
           (c >= 0x3100 && c <= 0x312F) || (c >= 0x3200 && c <= 0x32FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2CEAF) ||
           (c >= 0x30000 && c <= 0x323AF);
}

}  // namespace

std::string cjk_windows(std::string_view s, std::uint64_t n) {
    std::vector<std::string_view> chars;
    for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (is_cjk(c)) chars.push_back(bytes);
    });
    std::string out;
    // For three CJK characters ABC, n=2 gives "AB BC", n=3 gives "ABC", and n=4 or n=0 gives an
    // empty string.
    if (n == 0 || n > chars.size()) return out;
    for (std::size_t i = 0; i + n <= chars.size(); ++i) {
        if (i > 0) out.push_back(' ');
        for (std::size_t k = i; k < i + n; ++k) out.append(chars[k]);
    }
    return out;
}

}  // namespace vorlith::preprocess::detail
