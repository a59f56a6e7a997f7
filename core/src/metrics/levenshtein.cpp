// Levenshtein distance by Myers' bit-vector algorithm in Hyyrö's formulation: one
// 64-bit word when the shorter text has at most 64 code points, Hyyrö's block
// extension (all words, no band) beyond.
#include <cstdint>
#include <string_view>

#include "metrics/detail/scratch.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

template <class U>
std::uint64_t single_word(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                          detail::PatternMask64& pm) {
    const std::size_t m = pattern.size();
    pm.assign(pattern);
    std::uint64_t vp = ~0ULL;
    std::uint64_t vn = 0;
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << (m - 1);
    for (const U c : text) {
        const std::uint64_t eq = pm.get(c);
        const std::uint64_t x = eq | vn;
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x;
        std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = vp & d0;
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        hp = (hp << 1) | 1;
        vn = hp & d0;
        vp = (hn << 1) | ~(hp | d0);
    }
    return score;
}

template <class U>
std::uint64_t multi_word(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                         detail::LevenshteinScratch& s) {
    const std::size_t m = pattern.size();
    s.block.assign(pattern);
    const std::size_t words = s.block.words();
    s.vp.assign(words, ~0ULL);
    s.vn.assign(words, 0);
    std::uint64_t* vp = s.vp.data();
    std::uint64_t* vn = s.vn.data();
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << ((m - 1) % 64);
    for (const U c : text) {
        const std::uint64_t* eq = s.block.get(static_cast<char32_t>(c));
        std::uint64_t hp_carry = 1;  // the top row grows by one per text position
        std::uint64_t hn_carry = 0;
        std::uint64_t add_carry = 0;
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t x = eq[k] | vn[k];
            const std::uint64_t xv = x & vp[k];
            const std::uint64_t t = xv + vp[k];
            const std::uint64_t sum = t + add_carry;
            add_carry = (t < xv) | (sum < t);
            const std::uint64_t d0 = (sum ^ vp[k]) | x;
            const std::uint64_t hp = vn[k] | ~(d0 | vp[k]);
            const std::uint64_t hn = vp[k] & d0;
            if (k == words - 1) {
                score += (hp & last) != 0;
                score -= (hn & last) != 0;
            }
            const std::uint64_t hps = (hp << 1) | hp_carry;
            const std::uint64_t hns = (hn << 1) | hn_carry;
            hp_carry = hp >> 63;
            hn_carry = hn >> 63;
            vn[k] = hps & d0;
            vp[k] = hns | ~(hps | d0);
        }
    }
    return score;
}

template <class U>
std::uint64_t distance_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.size() > b.size()) std::swap(a, b);
    // Common prefix and suffix never change the distance; trimming them shortens the
    // pattern, often below one word.
    while (!a.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    if (a.empty()) return b.size();
    auto& scratch = detail::levenshtein_scratch();
    if (a.size() <= 64) return single_word(a, b, scratch.mask64);
    return multi_word(a, b, scratch);
}

}  // namespace

std::uint64_t levenshtein_distance(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return distance_units(x, y); });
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
    return text::with_units(a, b, [](auto x, auto y) {
        return normalized_similarity(distance_units(x, y), x.size(), y.size());
    });
}

}  // namespace vorlith::metrics
