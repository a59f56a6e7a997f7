// Word-token metrics: Jaccard over token sets, and the token sort and token set
// ratios, which reduce to Levenshtein ratios of joined token lists. Tokens are views
// into the inputs (the matching tokeniser never copies), sorted byte-wise, which for
// UTF-8 is code-point order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/metrics/edit.hpp"
#include "vorlith/metrics/token.hpp"
#include "vorlith/preprocess/tokenize.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

using Tokens = std::vector<std::string_view>;

Tokens sorted_tokens(std::string_view text, bool distinct) {
    Tokens t;
    preprocess::tokenize_for_matching_views(text, t);
    std::sort(t.begin(), t.end());
    if (distinct) t.erase(std::unique(t.begin(), t.end()), t.end());
    return t;
}

std::string join(const Tokens& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += ' ';
        out += tokens[i];
    }
    return out;
}

std::string combine(const std::string& inter, const std::string& diff) {
    if (diff.empty()) return inter;
    if (inter.empty()) return diff;
    return inter + ' ' + diff;
}

}  // namespace

double jaccard_similarity(std::string_view a, std::string_view b) {
    const Tokens ta = sorted_tokens(a, true);
    const Tokens tb = sorted_tokens(b, true);
    if (ta.empty() && tb.empty()) return 1.0;
    std::size_t inter = 0;
    for (std::size_t i = 0, j = 0; i < ta.size() && j < tb.size();) {
        if (ta[i] < tb[j]) {
            ++i;
        } else if (tb[j] < ta[i]) {
            ++j;
        } else {
            ++inter, ++i, ++j;
        }
    }
    return static_cast<double>(inter) / static_cast<double>(ta.size() + tb.size() - inter);
}

double token_sort_ratio(std::string_view a, std::string_view b) {
    return levenshtein_similarity(join(sorted_tokens(a, false)), join(sorted_tokens(b, false)));
}

double token_set_ratio(std::string_view a, std::string_view b) {
    const Tokens ta = sorted_tokens(a, true);
    const Tokens tb = sorted_tokens(b, true);
    if (ta.empty() || tb.empty()) return ta.empty() && tb.empty() ? 1.0 : 0.0;
    Tokens inter, diff_ab, diff_ba;
    std::set_intersection(ta.begin(), ta.end(), tb.begin(), tb.end(), std::back_inserter(inter));
    std::set_difference(ta.begin(), ta.end(), tb.begin(), tb.end(), std::back_inserter(diff_ab));
    std::set_difference(tb.begin(), tb.end(), ta.begin(), ta.end(), std::back_inserter(diff_ba));
    const std::string joined_inter = join(inter);
    const std::string combined_ab = combine(joined_inter, join(diff_ab));
    const std::string combined_ba = combine(joined_inter, join(diff_ba));
    // inter is a prefix of both combined strings, so its distance to each is the
    // length difference: the ratio needs no Levenshtein run. An empty difference makes
    // that ratio 1.0, the maximum.
    const std::size_t len_inter = text::count_code_points(joined_inter);
    const std::size_t len_ab = text::count_code_points(combined_ab);
    const std::size_t len_ba = text::count_code_points(combined_ba);
    const double inter_ab = normalized_similarity(len_ab - len_inter, len_inter, len_ab);
    const double inter_ba = normalized_similarity(len_ba - len_inter, len_inter, len_ba);
    if (inter_ab == 1.0 || inter_ba == 1.0) return 1.0;
    return std::max({inter_ab, inter_ba, levenshtein_similarity(combined_ab, combined_ba)});
}

}  // namespace vorlith::metrics
