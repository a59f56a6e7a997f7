// Levenshtein distance by Myers' bit-vector algorithm in Hyyrö's formulation: one
// 64-bit word when the shorter text has at most 64 code points, Hyyrö's block
// extension (all words, no band) beyond.
#include <cstdint>
#include <string_view>

#include "metrics/detail/affix.hpp"
#include "metrics/detail/myers.hpp"
#include "metrics/detail/scratch.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

template <class U>
std::uint64_t distance_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.size() > b.size()) std::swap(a, b);
    detail::trim_common_affix(a, b);
    if (a.empty()) return b.size();
    auto& scratch = detail::levenshtein_scratch();
    if (a.size() <= 64) {
        scratch.mask64.assign(a);
        return detail::myers_single_word(scratch.mask64, a.size(), b);
    }
    scratch.block.assign(a);
    return detail::myers_multi_word(scratch.block, a.size(), b, scratch.vp, scratch.vn);
}


constexpr auto kDistance = [](auto x, auto y) { return distance_units(x, y); };
constexpr auto kSimilarity = [](auto x, auto y) {
    return normalized_similarity(distance_units(x, y), x.size(), y.size());
};
}  // namespace

std::uint64_t levenshtein_distance(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kDistance);
}

std::uint64_t levenshtein_distance(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kDistance);
}

ThresholdResult levenshtein_distance_threshold(std::string_view a, std::string_view b,
                                               std::uint64_t max) {
    return text::with_units(a, b, [max](auto x, auto y) {
        const std::uint64_t diff = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
        if (diff > max) return ThresholdResult{false, 0};
        const std::uint64_t d = distance_units(x, y);
        return ThresholdResult{d <= max, d};
    });
}

double levenshtein_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kSimilarity);
}

double levenshtein_similarity(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kSimilarity);
}

}  // namespace vorlith::metrics
