// Levenshtein distance by Myers' bit-vector algorithm in Hyyrö's formulation: one
// 64-bit word when the shorter text has at most 64 code points after the common affix
// is removed. Beyond, the same restricted to a band of diagonals with growing bounds
// (metrics/detail/edit_band.hpp), shared with the restricted Damerau-Levenshtein
// distance; a limit is the largest bound tried.
#include <cstdint>
#include <optional>
#include <string_view>

#include "metrics/detail/affix.hpp"
#include "metrics/detail/edit_band.hpp"
#include "metrics/detail/myers.hpp"
#include "metrics/detail/scratch.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

template <class U>
std::optional<std::uint64_t> distance_units(std::basic_string_view<U> a,
                                            std::basic_string_view<U> b,
                                            std::optional<std::uint64_t> limit) {
    if (a.size() > b.size()) std::swap(a, b);
    detail::trim_common_affix(a, b);
    if (a.empty()) {
        if (limit && b.size() > *limit) return std::nullopt;
        return b.size();
    }
    auto& scratch = detail::levenshtein_scratch();
    if (a.size() <= 64) {
        scratch.mask64.assign(a);
        const std::uint64_t d = detail::myers_single_word(scratch.mask64, a.size(), b);
        if (limit && d > *limit) return std::nullopt;
        return d;
    }
    return detail::banded_distance<detail::EditKind::kLevenshtein>(a, b, limit, scratch);
}

constexpr auto kDistance = [](auto x, auto y) { return *distance_units(x, y, std::nullopt); };
constexpr auto kSimilarity = [](auto x, auto y) {
    return normalized_similarity(*distance_units(x, y, std::nullopt), x.size(), y.size());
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
        const std::optional<std::uint64_t> d = distance_units(x, y, max);
        return d ? ThresholdResult{true, *d} : ThresholdResult{false, 0};
    });
}

double levenshtein_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kSimilarity);
}

double levenshtein_similarity(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kSimilarity);
}

}  // namespace vorlith::metrics
