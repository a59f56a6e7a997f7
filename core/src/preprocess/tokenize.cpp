// Tokens are found as byte slices of the input and copied out only at the end, so
// tokenize_for_matching_views, the hot path of the token metrics, never allocates a
// string.
#include "vorlith/preprocess/tokenize.hpp"

#include <array>
#include <utility>

#include "preprocess/detail/char_walk.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::preprocess {

namespace {

using detail::is_white_space_cp;
using detail::next_char;

// Inclusive bounds of one block of code points that count as CJK.
struct Range {
    char32_t first;
    char32_t last;
};

// The blocks are ascending and do not overlap. The lowest bound, 0x1100, lets smart_views skip the
// scan for every code point below it.
constexpr std::array<Range, 13> kCjkRanges{{
    {0x1100, 0x11FF},   {0x2F00, 0x2FDF},   {0x3040, 0x309F},   {0x30A0, 0x30FF},
    {0x3100, 0x312F},   {0x3200, 0x32FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xAC00, 0xD7AF},   {0xF900, 0xFAFF},   {0x20000, 0x2A6DF}, {0x2A700, 0x2CEAF},
    {0x30000, 0x323AF},
}};

// Appends the whitespace-separated pieces of text.
void split_white_space(std::string_view text, std::vector<std::string_view>& out) {
    constexpr std::size_t kNone = std::string_view::npos;
    // start is the byte offset where the current piece began, or kNone between pieces. A run of
    // whitespace therefore yields no empty pieces: "a  b" gives "a" and "b".
    std::size_t start = kNone;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto step = next_char(text, pos);
        if (is_white_space_cp(step.cp)) {
            if (start != kNone) out.push_back(text.substr(start, pos - start));
            start = kNone;
        } else if (start == kNone) {
            start = pos;
        }
        pos += step.len_bytes;
    }
    // The last piece has no whitespace after it to close it, so it is appended here.
    if (start != kNone) out.push_back(text.substr(start));
}

// Byte offsets of the character starts of text, plus text.size() at the end.
std::vector<std::size_t> char_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    // One offset per byte plus the end is the most possible, which happens for pure ASCII text.
    offsets.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size(); pos += next_char(text, pos).len_bytes)
        offsets.push_back(pos);
    // The end sentinel lets offsets[i + n] mark the end of a window that stops at the last
    // character.
    offsets.push_back(text.size());
    return offsets;
}

// Windows of n characters of a contiguous run whose character starts are offsets.
void contiguous_windows(std::string_view text, const std::vector<std::size_t>& offsets,
                        std::size_t first, std::size_t count, std::uint64_t n,
                        std::vector<std::string_view>& out) {
    // Yields count - n + 1 windows when n <= count, and none otherwise. For example, "abcd" with n
    // = 2 gives "ab", "bc" and "cd".
    for (std::size_t i = first; i + n <= first + count; ++i)
        out.push_back(text.substr(offsets[i], offsets[i + n] - offsets[i]));
}

// Each CJK character becomes a token of its own, and the text between CJK characters is split at
// whitespace. For example, "ab 東京x" gives "ab", "東", "京" and "x".
void smart_views(std::string_view text, std::vector<std::string_view>& out) {
    std::size_t run_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto step = next_char(text, pos);
        if (step.cp >= 0x1100 && is_cjk(step.cp)) {
            split_white_space(text.substr(run_start, pos - run_start), out);
            out.push_back(text.substr(pos, step.len_bytes));
            // The next non-CJK run starts just after this character, so the character is never
            // part of a whitespace piece.
            run_start = pos + step.len_bytes;
        }
        pos += step.len_bytes;
    }
    split_white_space(text.substr(run_start), out);
}

std::vector<std::string> to_strings(const std::vector<std::string_view>& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

template <class F>
TokenLists batch(std::span<const std::string_view> texts, F&& tokenize) {
    // Tokenizes each texts[i] with the given function through parallel::map.
    return parallel::map(texts.size(), [&](std::size_t i) { return tokenize(texts[i]); });
}

}  // namespace

// A linear scan over the inclusive ranges, returning at the first match.
bool is_cjk(char32_t cp) noexcept {
    for (const Range& r : kCjkRanges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

std::vector<std::string> whitespace_tokenize(std::string_view text) {
    std::vector<std::string_view> views;
    split_white_space(text, views);
    return to_strings(views);
}

std::vector<std::string> ngram_tokenize(std::string_view text, std::uint64_t n) {
    // With n = 0 every window would be empty, so no tokens are returned.
    if (n == 0) return {};
    const auto offsets = char_offsets(text);
    std::vector<std::string_view> views;
    // offsets.size() - 1 is the character count, so windows never split a multibyte character. For
    // example, "héllo" with n = 3 gives "hél", "éll" and "llo".
    contiguous_windows(text, offsets, 0, offsets.size() - 1, n, views);
    return to_strings(views);
}

std::vector<std::string> character_tokenize(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto step = next_char(text, pos);
        // Whitespace characters are dropped; every other character becomes a token, so "a b" gives
        // "a" and "b".
        if (!is_white_space_cp(step.cp)) out.emplace_back(text.substr(pos, step.len_bytes));
        pos += step.len_bytes;
    }
    return out;
}

// Non-CJK characters are discarded before the windows are formed, so CJK characters separated by
// other text become adjacent. For example, "東 x京" with n = 2 gives "東京".
std::vector<std::string> cjk_ngram_tokenize(std::string_view text, std::uint64_t n) {
    if (n == 0) return {};
    // The kept characters are not contiguous in the text, so each window is built.
    std::vector<std::string_view> chars;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto step = next_char(text, pos);
        if (is_cjk(step.cp)) chars.push_back(text.substr(pos, step.len_bytes));
        pos += step.len_bytes;
    }
    std::vector<std::string> out;
    // Fewer CJK characters than n gives no tokens, which also keeps the subtraction in reserve
    // from wrapping.
    if (n > chars.size()) return out;
    out.reserve(chars.size() - n + 1);
    for (std::size_t i = 0; i + n <= chars.size(); ++i) {
        std::string token;
        for (std::size_t k = i; k < i + n; ++k) token += chars[k];
        out.push_back(std::move(token));
    }
    return out;
}

std::vector<std::string> smart_tokenize(std::string_view text) {
    std::vector<std::string_view> views;
    smart_views(text, views);
    return to_strings(views);
}

// Splits the text into maximal runs of CJK or non-CJK characters. Non-CJK runs are split at
// whitespace. A CJK run gives n-grams when its length is at least n, and single characters
// otherwise, including when n is 0. For example, with n = 2, "ab 東京都" gives "ab", "東京" and "京都",
// while a lone "東" stays "東".
std::vector<std::string> smart_tokenize_ngram(std::string_view text, std::uint64_t n) {
    const auto offsets = char_offsets(text);
    const std::size_t count = offsets.size() - 1;
    std::vector<std::string_view> views;
    std::size_t i = 0;
    while (i < count) {
        const std::size_t begin = i;
        const bool cjk = is_cjk(next_char(text, offsets[i]).cp);
        while (i < count && is_cjk(next_char(text, offsets[i]).cp) == cjk) ++i;
        if (!cjk) {
            split_white_space(text.substr(offsets[begin], offsets[i] - offsets[begin]), views);
        } else if (n >= 1 && n <= i - begin) {
            contiguous_windows(text, offsets, begin, i - begin, n, views);
        } else {
            contiguous_windows(text, offsets, begin, i - begin, 1, views);
        }
    }
    return to_strings(views);
}

// With no CJK character the whole text is one non-CJK run, which smart tokenising
// splits at whitespace: the two cases of the matching tokeniser are one pass.
std::vector<std::string> tokenize_for_matching(std::string_view text) {
    return smart_tokenize(text);
}

// Appends to out without clearing it. The views point into text and remain usable only while
// text's bytes do.
void tokenize_for_matching_views(std::string_view text, std::vector<std::string_view>& out) {
    smart_views(text, out);
}

// Each batch variant wraps its single-text tokenizer, capturing n by value where one is needed.
TokenLists whitespace_tokenize_batch(std::span<const std::string_view> texts) {
    return batch(texts, [](std::string_view t) { return whitespace_tokenize(t); });
}
TokenLists ngram_tokenize_batch(std::span<const std::string_view> texts, std::uint64_t n) {
    return batch(texts, [n](std::string_view t) { return ngram_tokenize(t, n); });
}
TokenLists character_tokenize_batch(std::span<const std::string_view> texts) {
    return batch(texts, [](std::string_view t) { return character_tokenize(t); });
}
TokenLists cjk_ngram_tokenize_batch(std::span<const std::string_view> texts, std::uint64_t n) {
    return batch(texts, [n](std::string_view t) { return cjk_ngram_tokenize(t, n); });
}
TokenLists smart_tokenize_batch(std::span<const std::string_view> texts) {
    return batch(texts, [](std::string_view t) { return smart_tokenize(t); });
}
TokenLists smart_tokenize_ngram_batch(std::span<const std::string_view> texts,
                                      std::uint64_t n) {
    return batch(texts, [n](std::string_view t) { return smart_tokenize_ngram(t, n); });
}

}  // namespace vorlith::preprocess
