// Restricted Damerau-Levenshtein distance (optimal string alignment: no substring is
// edited after a transposition). Up to 64 code points on the shorter side after the
// common affix is removed, Hyyrö's bit-vector extension of Myers' algorithm with the
// transposition vector. Beyond, the same restricted to a band of diagonals with growing
// bounds (metrics/detail/edit_band.hpp); a limit is the largest bound tried.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "metrics/detail/affix.hpp"
#include "metrics/detail/edit_band.hpp"
#include "metrics/detail/scratch.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

template <class U>
std::uint64_t osa_single_word(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                              detail::PatternMask64& pm) {
    const std::size_t m = pattern.size();
    pm.assign(pattern);
    std::uint64_t vp = ~0ULL;
    std::uint64_t vn = 0;
    std::uint64_t d0 = 0;
    std::uint64_t pm_prev = 0;
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << (m - 1);
    for (const U c : text) {
        const std::uint64_t eq = pm.get(c);
        const std::uint64_t tr = (((~d0) & eq) << 1) & pm_prev;
        d0 = (((eq & vp) + vp) ^ vp) | eq | vn | tr;
        std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = d0 & vp;
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        hp = (hp << 1) | 1;
        vn = hp & d0;
        vp = (hn << 1) | ~(hp | d0);
        pm_prev = eq;
    }
    return score;
}

template <class U>
std::optional<std::uint64_t> osa_units(std::basic_string_view<U> a, std::basic_string_view<U> b,
                                       std::optional<std::uint64_t> limit) {
    if (a.size() > b.size()) std::swap(a, b);
    detail::trim_common_affix(a, b);
    if (a.empty()) {
        if (limit && b.size() > *limit) return std::nullopt;
        return b.size();
    }
    auto& scratch = detail::levenshtein_scratch();
    if (a.size() <= 64) {
        const std::uint64_t d = osa_single_word(a, b, scratch.mask64);
        if (limit && d > *limit) return std::nullopt;
        return d;
    }
    return detail::banded_distance<detail::EditKind::kOsa>(a, b, limit, scratch);
}

constexpr auto kDistance = [](auto x, auto y) { return *osa_units(x, y, std::nullopt); };
constexpr auto kSimilarity = [](auto x, auto y) {
    return normalized_similarity(*osa_units(x, y, std::nullopt), x.size(), y.size());
};

}  // namespace

std::uint64_t damerau_levenshtein_distance(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kDistance);
}

std::uint64_t damerau_levenshtein_distance(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kDistance);
}

std::optional<std::uint64_t> damerau_levenshtein_distance_threshold(std::string_view a,
                                                                    std::string_view b,
                                                                    std::uint64_t max) {
    // The length difference is a lower bound; check it before any decoding work.
    if (text::is_ascii(a) && text::is_ascii(b)) {
        const std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        if (diff > max) return std::nullopt;
    }
    return text::with_units(a, b, [max](auto x, auto y) -> std::optional<std::uint64_t> {
        const std::size_t diff = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
        if (diff > max) return std::nullopt;
        return osa_units(x, y, max);
    });
}

double damerau_levenshtein_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kSimilarity);
}

double damerau_levenshtein_similarity(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kSimilarity);
}

}  // namespace vorlith::metrics
