// Word-token metrics: Jaccard over token sets, and the token sort and token set
// ratios, which reduce to Levenshtein ratios of joined token lists. Tokens are views
// into the inputs (the matching tokeniser never copies), sorted byte-wise, which for
// UTF-8 is code-point order. Token lists and joined strings live in per-thread scratch
// so that repeated calls do not allocate.
#include <algorithm>
#include <iterator>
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

struct TokenScratch {
    Tokens a, b, inter, diff_ab, diff_ba;
    std::string joined_a, joined_b;
};

TokenScratch& token_scratch() {
    thread_local TokenScratch scratch;
    return scratch;
}

void sorted_tokens(std::string_view text, bool distinct, Tokens& out) {
    out.clear();
    preprocess::tokenize_for_matching_views(text, out);
    std::sort(out.begin(), out.end());
    if (distinct) out.erase(std::unique(out.begin(), out.end()), out.end());
}

void join(const Tokens& tokens, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out += ' ';
        out += tokens[i];
    }
}

}  // namespace

double jaccard_similarity(std::string_view a, std::string_view b) {
    auto& s = token_scratch();
    sorted_tokens(a, true, s.a);
    sorted_tokens(b, true, s.b);
    if (s.a.empty() && s.b.empty()) return 1.0;
    std::size_t inter = 0;
    for (std::size_t i = 0, j = 0; i < s.a.size() && j < s.b.size();) {
        if (s.a[i] < s.b[j]) {
            ++i;
        } else if (s.b[j] < s.a[i]) {
            ++j;
        } else {
            ++inter, ++i, ++j;
        }
    }
    return static_cast<double>(inter) / static_cast<double>(s.a.size() + s.b.size() - inter);
}

double token_sort_ratio(std::string_view a, std::string_view b) {
    auto& s = token_scratch();
    sorted_tokens(a, false, s.a);
    sorted_tokens(b, false, s.b);
    join(s.a, s.joined_a);
    join(s.b, s.joined_b);
    return levenshtein_similarity(s.joined_a, s.joined_b);
}

// With inter the sorted intersection joined by spaces and combined_ab = inter, a space
// and the sorted a-only tokens (just one of the two when the other is empty), the
// result is the best of lev_ratio(inter, combined_ab), lev_ratio(inter, combined_ba)
// and lev_ratio(combined_ab, combined_ba). inter is a prefix of both combined strings,
// so the first two are length arithmetic (an empty difference gives 1.0, the
// maximum), and the third is the distance between the two differences alone.
double token_set_ratio(std::string_view a, std::string_view b) {
    auto& s = token_scratch();
    sorted_tokens(a, true, s.a);
    sorted_tokens(b, true, s.b);
    if (s.a.empty() || s.b.empty()) return s.a.empty() && s.b.empty() ? 1.0 : 0.0;
    s.inter.clear();
    s.diff_ab.clear();
    s.diff_ba.clear();
    std::set_intersection(s.a.begin(), s.a.end(), s.b.begin(), s.b.end(),
                          std::back_inserter(s.inter));
    std::set_difference(s.a.begin(), s.a.end(), s.b.begin(), s.b.end(),
                        std::back_inserter(s.diff_ab));
    std::set_difference(s.b.begin(), s.b.end(), s.a.begin(), s.a.end(),
                        std::back_inserter(s.diff_ba));
    if (!s.inter.empty() && (s.diff_ab.empty() || s.diff_ba.empty())) return 1.0;
    // Code points of each joined list; the separator after a non-empty inter is one.
    auto joined_len = [](const Tokens& t) {
        std::size_t n = t.empty() ? 0 : t.size() - 1;
        for (const std::string_view tok : t) n += text::count_code_points(tok);
        return n;
    };
    const std::size_t len_inter = joined_len(s.inter);
    const std::size_t head = s.inter.empty() ? 0 : len_inter + 1;
    const std::size_t len_ab = head + joined_len(s.diff_ab);
    const std::size_t len_ba = head + joined_len(s.diff_ba);
    join(s.diff_ab, s.joined_a);
    join(s.diff_ba, s.joined_b);
    const std::uint64_t d = levenshtein_distance(s.joined_a, s.joined_b);
    return std::max({normalized_similarity(len_ab - len_inter, len_inter, len_ab),
                     normalized_similarity(len_ba - len_inter, len_inter, len_ba),
                     normalized_similarity(d, len_ab, len_ba)});
}

}  // namespace vorlith::metrics
