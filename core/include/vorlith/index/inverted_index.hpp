// InvertedIndex: posting lists from tokens (white-space words, or character n-grams) to
// the indices of the strings holding them, built once and read-only, for finding the
// strings that share the most tokens with a query (counted with repetition, as the
// n-gram index counts). Not saved to files.
//
// Units: code points. Thread-safety: immutable after build. Complexity: a query touches
// only the posting lists of its tokens. Equal counts come in ascending index order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/index/ngram_index.hpp"
#include "vorlith/index/text_arena.hpp"

namespace vorlith::index {

// Whitespace (split at runs of Unicode white space) or Ngram with n >= 1.
struct IndexTokenizer {
    enum class Kind { Whitespace, Ngram } kind = Kind::Whitespace;
    std::uint64_t n = 0;
};

// "whitespace", or "ngram:N" with N a decimal integer >= 1 (an optional leading '+').
// On failure, the message: "unknown tokenizer: ..." or "invalid ngram size: ...".
struct TokenizerChoice {
    std::optional<IndexTokenizer> tokenizer;
    std::string error;
};
TokenizerChoice parse_index_tokenizer(std::string_view name);

using InvertedMatch = IndexMatch<std::uint64_t>;  // distance holds the shared count

class InvertedIndex {
  public:
    static InvertedIndex build(std::span<const std::string_view> strings, IndexTokenizer tokenizer);

    // The tokens of text, owned.
    static std::vector<std::string> tokenize(std::string_view text, IndexTokenizer tokenizer);

    // Strings sharing at least max(min_shared, 1) tokens with query, by count descending.
    std::vector<InvertedMatch> search(std::string_view query, std::uint64_t min_shared) const;
    // The k strings sharing the most tokens with query.
    std::vector<InvertedMatch> search_top_k(std::string_view query, std::uint64_t k) const;

    std::uint64_t size() const noexcept { return strings_.size(); }
    std::uint64_t vocab_size() const noexcept { return postings_.size(); }
    // What build was given: the tokenizer and string i (i < size()).
    IndexTokenizer tokenizer() const noexcept { return tokenizer_; }
    std::string_view string_at(std::uint64_t i) const noexcept { return text_.view(strings_[i]); }

  private:
    // The first `keep` matches sharing at least max(min_shared, 1) tokens.
    std::vector<InvertedMatch> matches(std::string_view query, std::uint64_t min_shared, std::uint64_t keep) const;

    IndexTokenizer tokenizer_;
    std::vector<TextSpan> strings_;
    TextArena text_;
    Postings postings_;
};

}  // namespace vorlith::index
