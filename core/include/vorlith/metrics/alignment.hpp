// Metrics built on sequence alignment of the code points of two UTF-8 strings: longest
// common subsequence (bit-parallel), longest common substring, Ratcliff-Obershelp
// (gestalt pattern matching), Needleman-Wunsch (linear gap), Gotoh (affine gap),
// Smith-Waterman (local), and an explained Levenshtein alignment.
//
// Complexity: LCS is O(ceil(m/64) * n) word operations, m the shorter length; the
// other dynamic programmes are O(p * q) time with one to three rows of per-thread
// scratch, except levenshtein_alignment, which keeps the full (p+1) x (q+1) matrix for
// its trace-back. Ratcliff-Obershelp is O(p * q) per block found.
// Thread-safety: pure functions; scratch buffers are per thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/metrics/metric.hpp"

namespace vorlith::metrics {

std::uint64_t lcs_length(std::string_view a, std::string_view b);
// 2 * lcs / (p + q); 1.0 when both are empty.
double lcs_similarity(std::string_view a, std::string_view b);

// Longest run of consecutive code points common to both; 0 if either is empty.
std::uint64_t longest_common_substring_length(std::string_view a, std::string_view b);
// 2 * length / (p + q); 1.0 when both are empty.
double longest_common_substring_similarity(std::string_view a, std::string_view b);

// 2 * matched / (p + q), matched the code points of the recursively found longest
// common blocks (the earliest-ending block wins a tie); 1.0 when both are empty.
double ratcliff_obershelp_similarity(std::string_view a, std::string_view b);

// Raw global alignment score with a linear gap: penalties are added as given, so they
// are negative in normal use. NaN operands are ignored by every maximum.
double needleman_wunsch_score(std::string_view a, std::string_view b, double match,
                              double mismatch, double gap);
// Score / (match * min(p, q)) clamped to [0, 1]; 1.0 for two empty strings, 0.0 when
// exactly one is empty or the denominator is 0 or less.
double needleman_wunsch_similarity(std::string_view a, std::string_view b, double match,
                                   double mismatch, double gap);

// Raw global alignment score with an affine gap: a gap of k code points scores
// gap_open + (k - 1) * gap_extend.
double gotoh_dp(std::string_view a, std::string_view b, double match, double mismatch,
                double gap_open, double gap_extend);
// Normalised as needleman_wunsch_similarity.
double gotoh_similarity(std::string_view a, std::string_view b, double match, double mismatch,
                        double gap_open, double gap_extend);

// Best local alignment score (never below 0); 0.0 when either string is empty.
double smith_waterman_score(std::string_view a, std::string_view b, double match,
                            double mismatch, double gap);
// Score / (match * min(p, q)) clamped to [0, 1]; 1.0 for two empty strings, 0.0 when
// exactly one is empty or the denominator is 0 or less.
double smith_waterman_similarity(std::string_view a, std::string_view b, double match,
                                 double mismatch, double gap);

// One step of an edit script. `a` is the code point of the first string (Match,
// Substitute, Delete), `b` that of the second (Substitute, Insert).
struct EditOp {
    enum class Kind { Match, Substitute, Insert, Delete };
    Kind kind;
    char32_t a;
    char32_t b;
};

struct Alignment {
    std::vector<EditOp> ops;  // left to right
    std::uint64_t distance = 0;

    // "match:c", "sub:x->y", "ins:c", "del:c" per operation.
    std::vector<std::string> op_names() const;
    // Three lines (first string, '|' on matches, second string; '-' marks a gap), one
    // cell per operation separated by single spaces, joined by line feeds.
    std::string visual() const;
};

// The unit-cost Levenshtein alignment; ties in the trace-back prefer match, then
// substitution, then deletion, then insertion.
Alignment levenshtein_alignment(std::string_view a, std::string_view b);

struct Lcs final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return lcs_similarity(a, b);
    }
};
struct LongestCommonSubstring final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return longest_common_substring_similarity(a, b);
    }
};
struct RatcliffObershelp final : SimilarityMetric {
    double similarity(std::string_view a, std::string_view b) const override {
        return ratcliff_obershelp_similarity(a, b);
    }
};

struct NeedlemanWunsch final : SimilarityMetric {
    double match_score = 2.0;
    double mismatch_penalty = -1.0;
    double gap_penalty = -1.0;

    NeedlemanWunsch() = default;
    NeedlemanWunsch(double match, double mismatch, double gap)
        : match_score(match), mismatch_penalty(mismatch), gap_penalty(gap) {}
    double similarity(std::string_view a, std::string_view b) const override {
        return needleman_wunsch_similarity(a, b, match_score, mismatch_penalty, gap_penalty);
    }
};

struct SmithWaterman final : SimilarityMetric {
    double match_score = 2.0;
    double mismatch_penalty = -1.0;
    double gap_penalty = -1.0;

    SmithWaterman() = default;
    SmithWaterman(double match, double mismatch, double gap)
        : match_score(match), mismatch_penalty(mismatch), gap_penalty(gap) {}
    double similarity(std::string_view a, std::string_view b) const override {
        return smith_waterman_similarity(a, b, match_score, mismatch_penalty, gap_penalty);
    }
};

struct Gotoh final : SimilarityMetric {
    double match_score = 1.0;
    double mismatch_penalty = -1.0;
    double gap_open = -1.0;
    double gap_extend = -0.5;

    Gotoh() = default;
    Gotoh(double match, double mismatch, double open, double extend)
        : match_score(match), mismatch_penalty(mismatch), gap_open(open), gap_extend(extend) {}
    double similarity(std::string_view a, std::string_view b) const override {
        return gotoh_similarity(a, b, match_score, mismatch_penalty, gap_open, gap_extend);
    }
};

}  // namespace vorlith::metrics
