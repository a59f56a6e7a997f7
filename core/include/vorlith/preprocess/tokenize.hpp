// Tokenisers: whitespace words, character n-grams, single characters, and for text in
// Chinese, Japanese or Korean script single characters or character n-grams mixed
// with the words of the surrounding text. Characters are kept exactly as they are (no
// case folding, no normalisation); every count and window is in code points; tokens
// come back in text order. Each single-text tokeniser has a batch form that runs on
// the shared worker pool and returns one list per input, in input order.
//
// Whitespace is the Unicode White_Space property. A CJK character is a code point in
// one of the ranges listed in is_cjk.
//
// Thread-safety: pure functions. Complexity: O(bytes) per text, plus the output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith::preprocess {

// Hangul jamo and syllables, kana, bopomofo, CJK radicals, enclosed CJK, the unified
// ideographs and their extensions and compatibility ideographs. CJK punctuation and
// fullwidth forms are not CJK characters.
bool is_cjk(char32_t cp) noexcept;

// Maximal runs of non-whitespace characters.
std::vector<std::string> whitespace_tokenize(std::string_view text);

// Every window of n consecutive characters (whitespace included); empty when n is 0
// or exceeds the number of characters.
std::vector<std::string> ngram_tokenize(std::string_view text, std::uint64_t n);

// Every character that is not whitespace, one token each.
std::vector<std::string> character_tokenize(std::string_view text);

// The CJK characters of the text only, then windows of n as ngram_tokenize.
std::vector<std::string> cjk_ngram_tokenize(std::string_view text, std::uint64_t n);

// Every CJK character a token of its own; runs of other characters split at whitespace.
std::vector<std::string> smart_tokenize(std::string_view text);

// As smart_tokenize, but a run of L consecutive CJK characters becomes its windows of n
// when 1 <= n <= L, and its single characters otherwise.
std::vector<std::string> smart_tokenize_ngram(std::string_view text, std::uint64_t n);

// The tokeniser of the token-based metrics and the TF-IDF matcher: smart_tokenize when
// the text holds a CJK character, whitespace_tokenize otherwise.
std::vector<std::string> tokenize_for_matching(std::string_view text);

// Same tokens as tokenize_for_matching, appended to out as views into text (valid as
// long as text is); for callers that only compare tokens.
void tokenize_for_matching_views(std::string_view text, std::vector<std::string_view>& out);

using TokenLists = std::vector<std::vector<std::string>>;

TokenLists whitespace_tokenize_batch(std::span<const std::string_view> texts);
TokenLists ngram_tokenize_batch(std::span<const std::string_view> texts, std::uint64_t n);
TokenLists character_tokenize_batch(std::span<const std::string_view> texts);
TokenLists cjk_ngram_tokenize_batch(std::span<const std::string_view> texts, std::uint64_t n);
TokenLists smart_tokenize_batch(std::span<const std::string_view> texts);
TokenLists smart_tokenize_ngram_batch(std::span<const std::string_view> texts,
                                      std::uint64_t n);

}  // namespace vorlith::preprocess
