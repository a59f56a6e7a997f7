// Restricted Damerau-Levenshtein distance (optimal string alignment: no substring is
// edited after a transposition). Up to 64 code points on the shorter side after the
// common affix is removed, Hyyrö's bit-vector extension of Myers' algorithm with the
// transposition vector; beyond, its block extension over several words. A limit far
// below the length runs the three-row dynamic programme, which stops at the first row
// whose minimum exceeds the limit.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "metrics/detail/affix.hpp"
#include "metrics/detail/myers.hpp"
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

// Hyyrö's block extension of the same, over the text: carries of the addition, of the
// horizontal deltas and of the transposition vector run from word to word. The pattern's
// masks are in block, and the previous unit's are read where the table holds them, so a
// step stores only the state words: `words` of them (W when W is not 0: the count is
// then fixed, and state the caller holds in local arrays stays in registers). zeros is
// a row of as many zero words.
template <std::size_t W, class U>
[[gnu::always_inline]] inline std::uint64_t osa_steps(std::size_t m, std::basic_string_view<U> text,
                                                     const detail::BlockPatternMasks& block,
                                                     std::size_t words, std::uint64_t* vp,
                                                     std::uint64_t* vn, std::uint64_t* d0_prev,
                                                     const std::uint64_t* zeros) {
    const std::size_t n = W != 0 ? W : words;
    const std::uint64_t* pm_prev = zeros;  // before the first unit
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << ((m - 1) % 64);
    for (const U c : text) {
        const std::uint64_t* eq = block.get(static_cast<char32_t>(c));
        std::uint64_t hp_carry = 1;
        std::uint64_t hn_carry = 0;
        std::uint64_t carry = 0;
        std::uint64_t tr_carry = 0;
        std::uint64_t hp = 0;
        std::uint64_t hn = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t pm = eq[k];
            const std::uint64_t t = (~d0_prev[k]) & pm;
            const std::uint64_t tr = ((t << 1) | tr_carry) & pm_prev[k];
            tr_carry = t >> 63;
            const std::uint64_t v = vp[k];
            const std::uint64_t sum = detail::add_carry(pm & v, v, carry);
            const std::uint64_t d0 = (sum ^ v) | pm | vn[k] | tr;
            hp = vn[k] | ~(d0 | v);
            hn = d0 & v;
            detail::shift_deltas(hp, hn, d0, hp_carry, hn_carry, vp[k], vn[k]);
            d0_prev[k] = d0;
        }
        // hp and hn are the last word's.
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        pm_prev = eq;
    }
    return score;
}

// The block extension for patterns of any length; the state words live in the scratch.
template <class U>
std::uint64_t osa_multi_word(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                             detail::LevenshteinScratch& s) {
    s.block.assign(pattern);
    const std::size_t words = s.block.words();
    s.vp.assign(words, ~0ULL);
    s.vn.assign(words, 0);
    s.d0_prev.assign(words, 0);
    s.pm_prev.assign(words, 0);
    return osa_steps<0>(pattern.size(), text, s.block, words, s.vp.data(), s.vn.data(),
                        s.d0_prev.data(), s.pm_prev.data());
}

// The same for patterns of W words (2 to 4, the common long texts), with the state
// words in locals the compiler keeps in registers: loading and storing them cost as
// much as the arithmetic.
template <std::size_t W, class U>
std::uint64_t osa_fixed_words(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                              detail::BlockPatternMasks& block) {
    block.assign(pattern);
    std::array<std::uint64_t, W> vp, vn{}, d0_prev{};
    vp.fill(~0ULL);
    const std::array<std::uint64_t, W> zeros{};
    return osa_steps<W>(pattern.size(), text, block, W, vp.data(), vn.data(), d0_prev.data(),
                        zeros.data());
}

// The recurrence over rows of `rows` (the longer text) and columns of `cols`. With a
// limit, stops as soon as a whole row exceeds it and answers nothing.
template <class U>
std::optional<std::uint64_t> osa_rows(std::basic_string_view<U> rows,
                                      std::basic_string_view<U> cols,
                                      std::optional<std::uint64_t> limit,
                                      detail::LevenshteinScratch& s) {
    const std::size_t n = cols.size();
    auto& two = s.row_two_back;
    auto& prev = s.row_prev;
    auto& cur = s.row_cur;
    two.assign(n + 1, 0);
    prev.resize(n + 1);
    cur.assign(n + 1, 0);
    for (std::size_t j = 0; j <= n; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        cur[0] = i;
        std::uint64_t row_min = i;
        const U ri = rows[i - 1];
        for (std::size_t j = 1; j <= n; ++j) {
            const U cj = cols[j - 1];
            std::uint64_t v = prev[j - 1] + (ri == cj ? 0 : 1);
            v = std::min(v, cur[j - 1] + 1);
            v = std::min(v, prev[j] + 1);
            if (i > 1 && j > 1 && ri == cols[j - 2] && rows[i - 2] == cj)
                v = std::min(v, two[j - 2] + 1);
            cur[j] = v;
            row_min = std::min(row_min, v);
        }
        if (limit && row_min > *limit) return std::nullopt;
        std::swap(two, prev);
        std::swap(prev, cur);
    }
    if (limit && prev[n] > *limit) return std::nullopt;
    return prev[n];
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
    // With a limit well below the pattern length, the row minimum stops hopeless pairs
    // early; otherwise the bit-parallel blocks are faster.
    if (limit && *limit < a.size() / 8) return osa_rows(b, a, limit, scratch);
    std::uint64_t d;
    switch ((a.size() + 63) / 64) {
        case 2:
            d = osa_fixed_words<2>(a, b, scratch.block);
            break;
        case 3:
            d = osa_fixed_words<3>(a, b, scratch.block);
            break;
        case 4:
            d = osa_fixed_words<4>(a, b, scratch.block);
            break;
        default:
            d = osa_multi_word(a, b, scratch);
    }
    if (limit && d > *limit) return std::nullopt;
    return d;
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
