// Similarities that compare strings as bags or sets of parts: cosine over character
// n-gram counts, Jaccard over word tokens, Sorensen-Dice over character bigrams,
// n-gram Jaccard, token sort and token set ratios, and the best-window partial ratio.
// Every result is in [0, 1]. Characters are code points; n-grams are windows of n
// consecutive code points without padding. Word tokens come from the matching
// tokeniser (vorlith/preprocess/tokenize.hpp) and compare exactly (case-sensitive).
//
// Complexity: the n-gram metrics sort their n-grams, O(k log k) for k n-grams; the
// token ratios are dominated by one bit-parallel Levenshtein of the joined tokens;
// partial ratio is O((l - m + 1) * ceil(m/64) * m) for lengths m <= l.
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorlith/metrics/metric.hpp"
#include "vorlith/result.hpp"

namespace vorlith::metrics {

// Cosine of the n-gram count vectors (exact integer dot product and norms). 1.0 when
// neither string has an n-gram, 0.0 when exactly one has none. InvalidConfig when
// n is 0.
Result<double> cosine_similarity(std::string_view a, std::string_view b, std::uint64_t n);

// |A & B| / |A | B| over the sets of distinct tokens; 1.0 when both are empty.
double jaccard_similarity(std::string_view a, std::string_view b);

// 2 * shared bigrams (with multiplicity) / (bigrams of a + bigrams of b); 1.0 when
// neither string has a bigram, 0.0 when exactly one has none.
double sorensen_dice_similarity(std::string_view a, std::string_view b);

// Jaccard of the sets of distinct n-grams; 1.0 when both sets are empty. InvalidConfig
// when n is 0.
Result<double> ngram_similarity(std::string_view a, std::string_view b, std::uint64_t n);

// Levenshtein ratio of the tokens sorted byte-wise and joined with single spaces.
double token_sort_ratio(std::string_view a, std::string_view b);

// Best Levenshtein ratio among the sorted intersection and the intersection extended by
// each side's remaining tokens.
double token_set_ratio(std::string_view a, std::string_view b);

// Best Levenshtein ratio of the shorter string against each window of its length in the
// longer one, stopping at the first perfect window.
double partial_ratio(std::string_view a, std::string_view b);

// The error of an n-gram size of 0.
VorlithError invalid_ngram_size(std::string_view metric);

struct Cosine final : SimilarityMetric {
    // InvalidConfig when n is 0, so that a built metric always scores.
    static Result<Cosine> create(std::uint64_t n);
    std::uint64_t n() const noexcept { return n_; }
    double similarity(std::string_view a, std::string_view b) const override;

  private:
    explicit Cosine(std::uint64_t n) : n_(n) {}
    std::uint64_t n_;
};

struct NgramSimilarity final : SimilarityMetric {
    static Result<NgramSimilarity> create(std::uint64_t n);
    std::uint64_t n() const noexcept { return n_; }
    double similarity(std::string_view a, std::string_view b) const override;

  private:
    explicit NgramSimilarity(std::uint64_t n) : n_(n) {}
    std::uint64_t n_;
};

struct Jaccard final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return jaccard_similarity(a, b);
    }
};
struct SorensenDice final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return sorensen_dice_similarity(a, b);
    }
};
struct TokenSort final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return token_sort_ratio(a, b);
    }
};
struct TokenSet final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return token_set_ratio(a, b);
    }
};
struct PartialRatio final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return partial_ratio(a, b);
    }
};

}  // namespace vorlith::metrics
