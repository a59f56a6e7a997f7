/*
 * Builds a TF-IDF model from a corpus and compares texts by cosine similarity of their weight
 * vectors. fit counts, for each case-folded token, how many documents contain it and stores idf =
 * log(N / df). weights turns a text into a vector sorted by token, with tf * idf per distinct
 * token, and cosine merges two such vectors. match_batch weights the query once and scores each
 * candidate against it.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/metrics/scorers.hpp"
#include "vorlith/preprocess/text.hpp"
#include "vorlith/preprocess/tokenize.hpp"

namespace vorlith::metrics {

namespace {

// fit and weights both use this, so the idf keys and the vector keys are folded the same way.
std::vector<std::string> lowered_tokens(std::string_view text) {
    std::vector<std::string> tokens = preprocess::tokenize_for_matching(text);
    for (std::string& t : tokens) t = preprocess::fold_case(t);
    return tokens;
}

}  // namespace

TfIdfMatcher TfIdfMatcher::fit(std::span<const std::string_view> corpus) {
    std::unordered_map<std::string, std::uint64_t> df;
    for (std::string_view doc : corpus) {
        std::vector<std::string> tokens = lowered_tokens(doc);
        // Deduplicating per document makes df count documents rather than occurrences.
        std::sort(tokens.begin(), tokens.end());
        tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
        for (std::string& t : tokens) ++df[std::move(t)];
    }
    TfIdfMatcher m;
    m.num_documents_ = corpus.size();
    // Example: with N = 4, a token in 2 documents gets log(2) ≈ 0.693, and a token in all 4 gets
    // 0, so it adds nothing.
    const double n = static_cast<double>(std::max<std::size_t>(corpus.size(), 1));
    m.idf_.reserve(df.size());
    for (auto& [token, count] : df) m.idf_.emplace(token, std::log(n / static_cast<double>(count)));
    return m;
}

double TfIdfMatcher::idf(std::string_view token) const {
    auto it = idf_.find(std::string(token));
    // A token unseen during fit weighs 0.
    return it == idf_.end() ? 0.0 : it->second;
}

TfIdfMatcher::Vector TfIdfMatcher::weights(std::string_view text) const {
    std::vector<std::string> tokens = lowered_tokens(text);
    // When there are no tokens, total is 0, but the loop below never runs, so no division happens.
    const double total = static_cast<double>(tokens.size());
    std::sort(tokens.begin(), tokens.end());
    Vector out;
    // Sorting groups equal tokens into runs, and each run yields one entry, leaving keys unique
    // and sorted as cosine requires; "a b a" gives a: 2/3, b: 1/3 before idf.
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t j = i;
        while (j < tokens.size() && tokens[j] == tokens[i]) ++j;
        const double tf = static_cast<double>(j - i) / total;
        auto it = idf_.find(tokens[i]);
        out.emplace_back(std::move(tokens[i]), tf * (it == idf_.end() ? 0.0 : it->second));
        i = j;
    }
    return out;
}

double TfIdfMatcher::cosine(const Vector& a, const Vector& b) {
    double dot = 0.0;
    // This is a merge walk over two sorted key lists; only shared tokens add to the dot product.
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].first < b[j].first) {
            ++i;
        } else if (b[j].first < a[i].first) {
            ++j;
        } else {
            dot += a[i++].second * b[j++].second;
        }
    }
    double na = 0.0;
    double nb = 0.0;
    for (const auto& [t, w] : a) na += w * w;
    for (const auto& [t, w] : b) nb += w * w;
    const double norms = std::sqrt(na) * std::sqrt(nb);
    // An empty vector or one with all-zero weights scores 0.
    return norms == 0.0 ? 0.0 : dot / norms;
}

double TfIdfMatcher::similarity(std::string_view a, std::string_view b) const {
    return cosine(weights(a), weights(b));
}

std::vector<MatchResult> TfIdfMatcher::match_batch(std::string_view query,
                                                   std::span<const std::string_view> candidates,
                                                   std::optional<double> threshold) const {
    const Vector q = weights(query);
    std::vector<MatchResult> out;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        // Candidate weights are rebuilt on every call; only the query's weights are reused.
        const double s = cosine(q, weights(candidates[i]));
        if (!threshold || s >= *threshold) out.push_back(MatchResult{i, s});
    }
    // Results are reordered before return; each MatchResult still carries its position in
    // candidates.
    best_first(out, std::nullopt);
    return out;
}

}  // namespace vorlith::metrics
