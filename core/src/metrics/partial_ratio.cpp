// Partial ratio: the shorter string s (m code points) against every window of m code
// points of the longer one; the result is 1 - (least distance) / m.
//
// Three things keep this fast without changing the result. All windows share the
// pattern s, so its bit masks are built once and each window costs one bit-parallel
// Levenshtein pass. Each window gets a lower bound on its distance: when s fits one
// word, the distance from s to the closest substring of the text ending where the
// window ends, which one pass of Myers' search variant (free start) gives for every
// end position at once; beyond one word, m - c for a window sharing c code points
// with s as multisets (every kept character is a shared one; c is kept up to date
// while the window slides). Windows are visited by increasing bound, and the scan
// stops as soon as no remaining window can beat the best distance (in particular once
// a perfect window has been found).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "metrics/detail/myers.hpp"
#include "metrics/detail/pattern_masks.hpp"
#include "vorlith/metrics/token.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

struct PartialScratch {
    detail::PatternMask64 mask64;
    detail::BlockPatternMasks block;
    std::vector<std::uint64_t> vp, vn;
    std::vector<std::uint32_t> need, have;  // per distinct unit of s: count in s, in window
    std::vector<std::uint32_t> ids;         // per unit of the longer text, or kNone
    std::vector<std::uint32_t> shared;      // per window: c
    std::vector<std::uint32_t> bound;       // per window: lower bound of its distance
};

PartialScratch& partial_scratch() {
    thread_local PartialScratch scratch;
    return scratch;
}

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// The first position of c in the pattern, or kNone: a small dense id per distinct
// unit, read off the pattern masks.
template <class U>
std::uint32_t first_position(const PartialScratch& s, bool one_word, U c) {
    if (one_word) {
        const std::uint64_t mask = s.mask64.get(c);
        return mask == 0 ? kNone : static_cast<std::uint32_t>(std::countr_zero(mask));
    }
    const std::uint64_t* words = s.block.get(static_cast<char32_t>(c));
    for (std::size_t k = 0; k < s.block.words(); ++k)
        if (words[k] != 0) return static_cast<std::uint32_t>(k * 64 + std::countr_zero(words[k]));
    return kNone;
}

// Fills s.shared with the multiset intersection size of each window and `pattern`.
template <class U>
void shared_counts(std::basic_string_view<U> pattern, std::basic_string_view<U> text,
                   bool one_word, PartialScratch& s) {
    const std::size_t m = pattern.size();
    s.need.assign(m, 0);
    s.have.assign(m, 0);
    for (const U c : pattern) ++s.need[first_position(s, one_word, c)];
    s.ids.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) s.ids[i] = first_position(s, one_word, text[i]);
    s.shared.resize(text.size() - m + 1);
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::uint32_t id = s.ids[i]; id != kNone) c += s.have[id]++ < s.need[id];
        if (i >= m) {
            if (const std::uint32_t id = s.ids[i - m]; id != kNone) c -= --s.have[id] < s.need[id];
        }
        if (i + 1 >= m) s.shared[i + 1 - m] = c;
    }
}

// bound[t] = max(bound[t], distance from the pattern to the closest substring of
// text ending at the last unit of window t). Myers' search variant: the top row of
// the table is 0 in every column, so no carry enters the lowest bit.
template <class U>
void raise_by_search(const detail::PatternMask64& pm, std::size_t m,
                     std::basic_string_view<U> text, PartialScratch& s) {
    std::uint64_t vp = ~0ULL;
    std::uint64_t vn = 0;
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << (m - 1);
    for (std::size_t j = 0; j < text.size(); ++j) {
        const std::uint64_t eq = pm.get(text[j]);
        const std::uint64_t x = eq | vn;
        const std::uint64_t d0 = (((x & vp) + vp) ^ vp) | x;
        std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = vp & d0;
        score += (hp & last) != 0;
        score -= (hn & last) != 0;
        hp <<= 1;
        vn = hp & d0;
        vp = (hn << 1) | ~(hp | d0);
        if (j + 1 >= m) {
            auto& b = s.bound[j + 1 - m];
            b = std::max(b, static_cast<std::uint32_t>(score));
        }
    }
}

template <class U>
double partial_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    if (a.size() > b.size()) std::swap(a, b);
    const std::size_t m = a.size();
    auto& s = partial_scratch();
    const bool one_word = m <= 64;
    if (one_word)
        s.mask64.assign(a);
    else
        s.block.assign(a);
    if (one_word) {
        s.bound.assign(b.size() - m + 1, 0);
        raise_by_search(s.mask64, m, b, s);
    } else {
        shared_counts(a, b, one_word, s);
        s.bound.resize(s.shared.size());
        for (std::size_t t = 0; t < s.shared.size(); ++t)
            s.bound[t] = static_cast<std::uint32_t>(m) - s.shared[t];
    }
    // Visit windows level by level of their bound, in position order within a level.
    // Each level is one cheap scan of the bounds, and only levels below the best
    // distance found so far are visited; no bucket sort is needed.
    std::uint64_t best = m;  // any window is at most m edits away
    std::uint64_t level = *std::min_element(s.bound.begin(), s.bound.end());
    while (level < best) {
        std::uint64_t next = UINT64_MAX;
        for (std::size_t t = 0; t < s.bound.size(); ++t) {
            const std::uint64_t bound = s.bound[t];
            if (bound == level) {
                const auto window = b.substr(t, m);
                const std::uint64_t d =
                    one_word ? detail::myers_single_word(s.mask64, m, window)
                             : detail::myers_multi_word(s.block, m, window, s.vp, s.vn);
                best = std::min(best, d);
                if (best <= level) break;  // the rest of this level cannot do better
            } else if (bound > level && bound < next) {
                next = bound;
            }
        }
        level = next;
    }
    return 1.0 - static_cast<double>(best) / static_cast<double>(m);
}

}  // namespace

double partial_ratio(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return partial_units(x, y); });
}

}  // namespace vorlith::metrics
