/*
 * Scores two Text values with a string similarity metric and gives each metric a relative cost,
 * looked up by its catalogue index. compare returns the metric's full similarity, while
 * compare_from passes a floor on to the metric's similarity_from. Both score 0.0 when either side
 * is not Text.
 */
#include <array>
#include <cstdint>
#include <variant>

#include "vorlith/compare/comparators.hpp"

namespace vorlith::compare {

namespace {

// Relative cost of one similarity, by catalogue position.
constexpr std::array<std::uint32_t, metrics::kBuiltinMetricCount> kMetricCost = {
    50,   // levenshtein
    50,   // damerau_levenshtein
    10,   // hamming
    20,   // jaro
    20,   // jaro_winkler
    30,   // cosine
    30,   // jaccard
    30,   // sorensen_dice
    60,   // weighted_levenshtein
    70,   // token_sort
    80,   // token_set
    80,   // partial_ratio
    50,   // lcs
    50,   // longest_common_substring
    40,   // ngram_similarity
    150,  // smith_waterman
    100,  // phonetic_hybrid
    60,   // ratcliff_obershelp
    150,  // needleman_wunsch
    160,  // gotoh
    120,  // monge_elkan
};
constexpr std::uint32_t kCustomMetricCost = 100;

}  // namespace

std::uint32_t metric_cost(const metrics::Metric& metric) noexcept {
    const std::uint32_t i = metric.index();
    // Any index at or past the table's end, such as a custom metric's, costs kCustomMetricCost;
    // e.g. index 4 (jaro_winkler) costs 20 and index 30 costs 100.
    return i < kMetricCost.size() ? kMetricCost[i] : kCustomMetricCost;
}

// cost_ reads the member metric_, not the moved-from parameter, so metric_ must be declared before
// cost_ to be initialized first.
StringComparator::StringComparator(std::string field, metrics::Metric metric)
    : FieldComparator(std::move(field)), metric_(std::move(metric)), cost_(metric_cost(metric_)) {}

double StringComparator::compare(const FieldValue& left, const FieldValue& right) const {
    const std::string* a = left.text_if();
    const std::string* b = right.text_if();
    if (a == nullptr || b == nullptr) return 0.0;
    return metric_.similarity(*a, *b);
}

double StringComparator::compare_from(const FieldValue& left, const FieldValue& right,
                                      double floor) const {
    const std::string* a = left.text_if();
    const std::string* b = right.text_if();
    if (a == nullptr || b == nullptr) return 0.0;
    return metric_.similarity_from(*a, *b, floor);
}

}  // namespace vorlith::compare
