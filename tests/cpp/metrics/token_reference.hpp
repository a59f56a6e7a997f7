// Plain oracles for the token and n-gram metrics: maps and sets of n-grams, every
// window of the partial ratio, and the token set ratio with its three Levenshtein
// runs, written for clarity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metrics/edit_reference.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/preprocess/tokenize.hpp"

namespace vorlith::testing {

// Cosine of the n-gram count vectors, with counts kept per distinct substring of length n.
inline double plain_cosine(const std::u32string& a, const std::u32string& b, std::size_t n) {
    std::map<std::u32string, std::uint64_t> ca, cb;
    for (std::size_t i = 0; i + n <= a.size(); ++i) ++ca[a.substr(i, n)];
    for (std::size_t i = 0; i + n <= b.size(); ++i) ++cb[b.substr(i, n)];
    // A text shorter than n has no n-grams. Both without n-grams scores 1; only one without scores
    // 0.
    if (ca.empty() || cb.empty()) return ca.empty() && cb.empty() ? 1.0 : 0.0;
    std::uint64_t dot = 0, na = 0, nb = 0;
    for (auto& [k, v] : ca) {
        na += v * v;
        auto it = cb.find(k);
        if (it != cb.end()) dot += v * it->second;
    }
    for (auto& [k, v] : cb) nb += v * v;
    // Example with n = 1: "ab" and "ab" give dot = 2, na = nb = 2, so 2 / (√2 · √2) = 1.
    return static_cast<double>(dot) / (std::sqrt(static_cast<double>(na)) * std::sqrt(static_cast<double>(nb)));
}

inline double plain_ngram_jaccard(const std::u32string& a, const std::u32string& b, std::size_t n) {
    std::set<std::u32string> sa, sb, all;
    for (std::size_t i = 0; i + n <= a.size(); ++i) sa.insert(a.substr(i, n));
    for (std::size_t i = 0; i + n <= b.size(); ++i) sb.insert(b.substr(i, n));
    // Both empty scores 1. If only one is empty, inter is 0 over a non-zero union, which gives 0.
    if (sa.empty() && sb.empty()) return 1.0;
    std::size_t inter = 0;
    for (auto& g : sa) inter += sb.count(g);
    // Intersection over union, with the union counted as |A| + |B| − inter. For "abc"/"abd" with n
    // = 2: {ab, bc} and {ab, bd} give 1 / 3.
    return static_cast<double>(inter) / static_cast<double>(sa.size() + sb.size() - inter);
}

inline double plain_partial(const std::u32string& a, const std::u32string& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    // s is the shorter text; at equal length s is a and l is b.
    const std::u32string& s = a.size() <= b.size() ? a : b;
    const std::u32string& l = a.size() <= b.size() ? b : a;
    double best = 0.0;
    // Each offset of l holding a full window of |s| characters is compared, and the best window
    // wins.
    for (std::size_t t = 0; t + s.size() <= l.size(); ++t) {
        // Example: "ab" against "xab". The window "xa" is 2 edits away and gives 0; "ab" gives 1;
        // the best is 1.
        const double r = 1.0 - static_cast<double>(reference_levenshtein(s, l.substr(t, s.size()))) /
                                   static_cast<double>(s.size());
        best = std::max(best, r);
    }
    return best;
}

inline std::string join_words(std::vector<std::string> words) {
    std::string out;
    // Words are joined by single spaces, with none before the first word or after the last.
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

inline double plain_token_set(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::set<std::string> out;
        // The set drops repeated tokens and keeps them in ascending order. This order fixes the
        // joined strings below.
        for (auto& t : preprocess::tokenize_for_matching(s)) out.insert(t);
        return out;
    };
    const auto sa = split(a), sb = split(b);
    // Both texts without tokens score 1; only one without scores 0.
    if (sa.empty() || sb.empty()) return sa.empty() && sb.empty() ? 1.0 : 0.0;
    std::vector<std::string> inter, ab, ba;
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(inter));
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(ab));
    std::set_difference(sb.begin(), sb.end(), sa.begin(), sa.end(), std::back_inserter(ba));
    const std::string i = join_words(inter), dab = join_words(ab), dba = join_words(ba);
    // Intersection followed by the words only in a. When either part is empty, no space is added,
    // so "" plus "x" gives "x", not " x".
    const std::string cab = dab.empty() ? i : i.empty() ? dab : i + " " + dab;
    const std::string cba = dba.empty() ? i : i.empty() ? dba : i + " " + dba;
    // The best of three Levenshtein similarities: intersection against each combined string, and
    // the two combined strings against each other.
    return std::max({metrics::levenshtein_similarity(i, cab), metrics::levenshtein_similarity(i, cba),
                     metrics::levenshtein_similarity(cab, cba)});
}

inline double plain_token_sort(const std::string& a, const std::string& b) {
    auto sorted = [](const std::string& s) {
        auto t = preprocess::tokenize_for_matching(s);
        // Tokens are sorted by std::string's byte order before joining.
        std::sort(t.begin(), t.end());
        return join_words(t);
    };
    return metrics::levenshtein_similarity(sorted(a), sorted(b));
}

}  // namespace vorlith::testing
