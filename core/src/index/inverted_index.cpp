/*
 * Builds and queries a token index over a fixed list of strings. parse_index_tokenizer turns a
 * name into either the whitespace tokenizer or a character n-gram tokenizer of size N. build
 * copies each string into the text arena and records, for each token, the indices of the strings
 * that produced it, in ascending order. search and search_top_k tokenize the query with the
 * build's tokenizer, hand the posting lists to count_shared through matches, and copy each matched
 * string out.
 */
#include "vorlith/index/inverted_index.hpp"

#include <limits>

#include "vorlith/preprocess/tokenize.hpp"

namespace vorlith::index {

TokenizerChoice parse_index_tokenizer(std::string_view name) {
    if (name == "whitespace") return {IndexTokenizer{}, {}};
    constexpr std::string_view kPrefix = "ngram:";
    if (name.substr(0, kPrefix.size()) != kPrefix) {
        return {std::nullopt,
                "unknown tokenizer: " + std::string(name) + ". Expected: 'whitespace' or 'ngram:N'"};
    }
    const std::string_view size = name.substr(kPrefix.size());
    const std::string invalid = "invalid ngram size: " + std::string(size);
    std::string_view digits = size;
    // An optional leading '+' is accepted: "ngram:+3" gives n = 3, while "ngram:", "ngram:+" and
    // "ngram:3a" are invalid.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return {std::nullopt, invalid};
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {std::nullopt, invalid};
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Rejects a digit that would push n past 2^64 - 1, tested before multiplying so the value
        // never wraps.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return {std::nullopt, invalid};
        n = n * 10 + d;
    }
    // A size of zero is invalid even though it parses.
    if (n == 0) return {std::nullopt, invalid};
    return {IndexTokenizer{IndexTokenizer::Kind::Ngram, n}, {}};
}

std::vector<std::string> InvertedIndex::tokenize(std::string_view text, IndexTokenizer tokenizer) {
    if (tokenizer.kind == IndexTokenizer::Kind::Whitespace) return preprocess::whitespace_tokenize(text);
    std::vector<std::string> out;
    for (std::string_view g : char_ngrams(text, tokenizer.n)) out.emplace_back(g);
    return out;
}

InvertedIndex InvertedIndex::build(std::span<const std::string_view> strings, IndexTokenizer tokenizer) {
    InvertedIndex index;
    index.tokenizer_ = tokenizer;
    index.strings_.reserve(strings.size());
    for (std::uint64_t i = 0; i < strings.size(); ++i) {
        index.strings_.push_back(index.text_.add(strings[i]));
        for (std::string& t : tokenize(strings[i], tokenizer)) {
            auto it = index.postings_.find(t);
            // A token repeated within one string pushes that string's index once per occurrence.
            if (it == index.postings_.end()) it = index.postings_.emplace(std::move(t), std::vector<std::uint64_t>{}).first;
            it->second.push_back(i);
        }
    }
    return index;
}

std::vector<InvertedMatch> InvertedIndex::search(std::string_view query, std::uint64_t min_shared) const {
    return matches(query, min_shared, UINT64_MAX);
}

std::vector<InvertedMatch> InvertedIndex::search_top_k(std::string_view query, std::uint64_t k) const {
    // k = 0 returns before the query is even tokenized.
    if (k == 0) return {};
    return matches(query, 1, k);
}

std::vector<InvertedMatch> InvertedIndex::matches(std::string_view query, std::uint64_t min_shared,
                                                  std::uint64_t keep) const {
    const auto tokens = tokenize(query, tokenizer_);
    // The views point into tokens, which stays alive until count_shared has returned.
    const std::vector<std::string_view> views(tokens.begin(), tokens.end());
    std::vector<InvertedMatch> out;
    for (const auto& [i, c] : count_shared(postings_, views, min_shared, strings_.size(), nullptr, keep))
        out.push_back(InvertedMatch{std::string(text_.view(strings_[i])), i, c});
    return out;
}

}  // namespace vorlith::index
