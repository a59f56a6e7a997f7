// Levenshtein and restricted Damerau-Levenshtein (OSA) distances beyond one word,
// restricted to a band of diagonals (Ukkonen's cut-off applied to Hyyrö's bit-vector
// forms of Myers' algorithm): a bound k on the distance keeps every alignment of cost at
// most k within the band, so a pass over the band gives the distance whenever that is at
// most k. The first pass is one word sliding down the diagonal, which holds bounds up to
// about 60; larger distances take passes over the words of the block extension that
// meet a wider band, or over all of them. A limit is the largest bound tried. The two
// distances share every step but the transposition vector of OSA, and the one row of
// margin above the band that it needs.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "metrics/detail/myers.hpp"
#include "metrics/detail/pattern_masks.hpp"
#include "metrics/detail/scratch.hpp"

namespace vorlith::metrics::detail {

enum class EditKind { kLevenshtein, kOsa };

// Rows of margin above the band: OSA's top row would otherwise miss a transposition
// from the row above it, which no pass computes.
template <EditKind E>
constexpr std::size_t kBandMargin = E == EditKind::kOsa ? 1 : 0;

// The block extension over columns [begin, end) of the text (unit indices) and `count`
// consecutive words of the pattern from `first` (N words when N is not 0: the count is
// then fixed, and state the caller holds in local arrays stays in registers); vp, vn and
// (for OSA) d0_prev point at the first word's state. Carries of the addition, of the
// horizontal deltas and of the transposition vector run from word to word. Into the
// first word enters only a +1 from the row above it: the top row of the matrix above
// word 0, and above a later word a value one more than the row's value in the previous
// column, the cost of a real alignment, so that no cell below ever drops under the
// distance of its prefixes.
template <EditKind E, std::size_t N, class U>
[[gnu::always_inline]] inline void band_columns(const U* units, std::size_t begin,
                                                std::size_t end, const BlockPatternMasks& block,
                                                std::size_t first, std::size_t count,
                                                std::uint64_t* vp, std::uint64_t* vn,
                                                std::uint64_t* d0_prev) {
    constexpr bool osa = E == EditKind::kOsa;
    const std::size_t n = N != 0 ? N : count;
    // In the first column every d0_prev word is all ones, so no transposition ends there
    // whatever pm_prev holds.
    const std::uint64_t* pm_prev =
        block.get(static_cast<char32_t>(units[begin == 0 ? 0 : begin - 1])) + first;
    for (std::size_t j = begin; j < end; ++j) {
        const std::uint64_t* eq = block.get(static_cast<char32_t>(units[j])) + first;
        // The carries of the horizontal deltas and of the transposition starts out of
        // the word above (above the first: the +1).
        std::uint64_t hp_carry = 1;
        std::uint64_t hn_carry = 0;
        std::uint64_t t_above = 0;
        std::uint64_t carry = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint64_t pm = eq[k];
            std::uint64_t tr = 0;
            if constexpr (osa) {
                const std::uint64_t t = (~d0_prev[k]) & pm;
                tr = ((t << 1) | (t_above >> 63)) & pm_prev[k];
                t_above = t;
            }
            const std::uint64_t v = vp[k];
            const std::uint64_t sum = add_carry(pm & v, v, carry);
            const std::uint64_t d0 = (sum ^ v) | pm | vn[k] | tr;
            const std::uint64_t hp = vn[k] | ~(d0 | v);
            const std::uint64_t hn = d0 & v;
            shift_deltas(hp, hn, d0, hp_carry, hn_carry, vp[k], vn[k]);
            if constexpr (osa) d0_prev[k] = d0;
        }
        pm_prev = eq;
    }
}

// The same for N words (1 to 4) whose state is copied into locals for the run.
template <EditKind E, std::size_t N, class U>
void band_columns_local(const U* units, std::size_t begin, std::size_t end,
                        const BlockPatternMasks& block, std::size_t first, std::uint64_t* vp,
                        std::uint64_t* vn, std::uint64_t* d0_prev) {
    constexpr bool osa = E == EditKind::kOsa;
    std::array<std::uint64_t, N> p, q, r;
    std::copy_n(vp + first, N, p.begin());
    std::copy_n(vn + first, N, q.begin());
    if constexpr (osa) std::copy_n(d0_prev + first, N, r.begin());
    band_columns<E, N>(units, begin, end, block, first, N, p.data(), q.data(), r.data());
    std::copy_n(p.begin(), N, vp + first);
    std::copy_n(q.begin(), N, vn + first);
    if constexpr (osa) std::copy_n(r.begin(), N, d0_prev + first);
}

inline constexpr std::uint64_t kNoBound = ~0ULL;

// Up to this many words keep their state in locals for a run. Four words of the
// Levenshtein step measure faster with their state in memory.
template <EditKind E>
constexpr std::size_t kLocalWords = E == EditKind::kOsa ? 4 : 3;

// The block algorithm over the words that meet a band of diagonals: in column j (text
// units from 1) the rows j - above .. j + below (pattern units from 1). Cells outside
// the computed words count as the cost of some alignment, never less than their true
// value (a new word below starts from its top row plus one per row; the row above the
// first word is described at band_columns), so the result is the cost of an alignment
// and equals the distance when an optimal alignment keeps within the rows. A bound
// k >= n - m gives such rows: above = (k + n - m) / 2 (plus the margin) and
// below = (k - (n - m)) / 2, because an alignment through cell (i, j) costs at least
// |j - i| up to it and |n - m - (j - i)| after it. After each run of columns with the
// same words, when every computed cell's value (its word's lowest possible value) plus
// that least remaining cost exceeds k, so does the distance, and the pass answers
// kNoBound (k = kNoBound checks nothing).
// The state words are s.vp, s.vn and (for OSA) s.d0_prev, sized to the pattern's words.
template <EditKind E, class U>
std::uint64_t band_pass(std::size_t m, std::basic_string_view<U> text,
                        const BlockPatternMasks& block, std::size_t above, std::size_t below,
                        std::uint64_t k, LevenshteinScratch& s) {
    constexpr bool osa = E == EditKind::kOsa;
    const std::size_t n = text.size();
    const std::size_t words = block.words();
    std::uint64_t* vp = s.vp.data();
    std::uint64_t* vn = s.vn.data();
    std::uint64_t* d0_prev = osa ? s.d0_prev.data() : nullptr;
    const auto first_word = [&](std::size_t j) { return j > above ? (j - above - 1) / 64 : 0; };
    const auto last_word = [&](std::size_t j) { return (std::min(m, j + below) - 1) / 64; };
    // A word enters with the value of the row above it plus one per row in the previous
    // column, and with no transposition ending in its next column's rows.
    const auto enter = [&](std::size_t w) {
        vp[w] = ~0ULL;
        vn[w] = 0;
        if constexpr (osa) d0_prev[w] = ~0ULL;
    };
    // anchor: the value of the row above the first word in the last computed column.
    std::uint64_t anchor = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    enter(0);
    for (std::size_t j = 1; j <= n;) {
        const std::size_t f = first_word(j);
        const std::size_t l = last_word(j);
        for (std::size_t w = last + 1; w <= l; ++w) enter(w);
        for (; first < f; ++first)
            anchor += static_cast<std::uint64_t>(std::popcount(vp[first])) -
                      static_cast<std::uint64_t>(std::popcount(vn[first]));
        last = l;
        // The run ends where the band's top row enters the next word or its bottom row
        // reaches the next word.
        std::size_t end = std::min(n + 1, 64 * (f + 1) + above + 1);
        if (l + 1 < words) end = std::min(end, 64 * (l + 1) + 1 - below);
        const std::size_t count = l - f + 1;
        switch (count <= kLocalWords<E> ? count : 0) {
            case 1:
                band_columns_local<E, 1>(text.data(), j - 1, end - 1, block, f, vp, vn, d0_prev);
                break;
            case 2:
                band_columns_local<E, 2>(text.data(), j - 1, end - 1, block, f, vp, vn, d0_prev);
                break;
            case 3:
                band_columns_local<E, 3>(text.data(), j - 1, end - 1, block, f, vp, vn, d0_prev);
                break;
            case 4:
                band_columns_local<E, 4>(text.data(), j - 1, end - 1, block, f, vp, vn, d0_prev);
                break;
            default:
                band_columns<E, 0>(text.data(), j - 1, end - 1, block, f, count, vp + f, vn + f,
                                   osa ? d0_prev + f : nullptr);
        }
        anchor += end - j;
        j = end;
        if (k != kNoBound && j <= n) {
            // Column j - 1: the least cost of an alignment through each word, from the
            // value its rows would reach if every decrease came first, plus the least
            // remaining cost of its row nearest to the last cell's diagonal,
            // j - 1 - (n - m).
            const auto target = static_cast<std::int64_t>(j - 1) - static_cast<std::int64_t>(n - m);
            auto top = static_cast<std::int64_t>(anchor);
            bool within = false;
            for (std::size_t w = f; w <= l && !within; ++w) {
                const auto lo_row = static_cast<std::int64_t>(64 * w + 1);
                const auto hi_row = static_cast<std::int64_t>(std::min(64 * w + 64, m));
                const std::int64_t away =
                    target < lo_row ? lo_row - target : target > hi_row ? target - hi_row : 0;
                within = top - std::popcount(vn[w]) + away <= static_cast<std::int64_t>(k);
                top += std::popcount(vp[w]) - std::popcount(vn[w]);
            }
            if (!within) return kNoBound;
        }
    }
    // The last column's words reach the last row: add their deltas down to it.
    std::uint64_t d = anchor;
    for (std::size_t w = first; w < words; ++w) {
        const std::uint64_t mask = w + 1 < words || m % 64 == 0 ? ~0ULL : (1ULL << (m % 64)) - 1;
        d += static_cast<std::uint64_t>(std::popcount(vp[w] & mask));
        d -= static_cast<std::uint64_t>(std::popcount(vn[w] & mask));
    }
    return d;
}

// The result of a pass over one word: its value, or kNoBound when it stopped at
// `column` (text units from 1) with the diagonal's value `score` there.
struct SlidingPass {
    std::uint64_t value;
    std::size_t column;
    std::uint64_t score;
};

// The highest bit of the sliding word that holds a row of the band. Bit 63 is a row
// whose left cell counts as its upper neighbour plus one: exact for Levenshtein, whose
// alignments of cost at most k never enter the band's bottom row from the left, but
// OSA keeps it out of the band.
template <EditKind E>
constexpr std::size_t kSlidingLastBit = E == EditKind::kOsa ? 62 : 63;

// The largest bound the sliding word holds for a length difference delta: the band's
// bottom row, bit (k + delta) / 2 + margin + (k - delta) / 2, must not pass the last
// bit. The two halves sum to k when k and delta have the same parity, else to k - 1.
template <EditKind E>
constexpr std::uint64_t sliding_capacity(std::size_t delta) {
    constexpr std::uint64_t same_parity = kSlidingLastBit<E> - kBandMargin<E>;
    return (same_parity + 1 + delta) % 2 == 1 ? same_parity + 1 : same_parity;
}

// The band as one word that slides down one row per column (Hyyrö's diagonal-aligned
// form): bit b of column j is row j - top + b, so a cell's diagonal neighbour keeps its
// bit and the previous column's vertical deltas are read one bit up. top =
// (k + n - m) / 2 + margin puts the rows of the bound k in bits margin ..
// kSlidingLastBit (its caller checks that they fit): bit 0 is a row whose cell above is
// never needed, bit 63 one whose left cell counts as its upper neighbour plus one, so
// every value is still the cost of an alignment and exact for those of cost at most k.
// The first `top + 1` columns, while the band has not left rows 1 .. 64, are the plain
// one-word step over those rows. The cell on the last cell's diagonal, row j - (n - m), keeps bit
// top - (n - m); its value only grows along the diagonal and bounds every cell's value
// plus its least remaining cost from below, so once it exceeds k the distance does too
// and the pass stops. With `guess`, it also stops, from column 48 on, when that value
// grew at more than 3/2 of the rate that would end at k: the caller then tries a larger
// bound anyway, and the rest of this pass would most likely be wasted. A pattern of at
// most four words, whose pass over all words costs only a few of this one, is checked
// from column 32 on, at twice that rate while the rate varies more; one of two words
// stops at any excess over the rate, a pass over both costing little more than this.
template <EditKind E, class U>
SlidingPass sliding_pass(std::size_t m, std::basic_string_view<U> text,
                         const BlockPatternMasks& block, std::size_t top, std::uint64_t k,
                         bool guess) {
    constexpr bool osa = E == EditKind::kOsa;
    const std::size_t n = text.size();
    const std::size_t words = block.words();
    const std::size_t delta = n - m;
    std::uint64_t vp = ~0ULL;
    std::uint64_t vn = 0;
    std::uint64_t d0 = 0;
    std::uint64_t pm_prev = 0;
    const std::size_t fixed = top + 1;
    for (std::size_t j = 0; j < fixed; ++j) {
        const std::uint64_t eq = block.get(static_cast<char32_t>(text[j]))[0];
        std::uint64_t tr = 0;
        if constexpr (osa) tr = (((~d0) & eq) << 1) & pm_prev;
        d0 = (((eq & vp) + vp) ^ vp) | eq | vn | tr;
        std::uint64_t hp = vn | ~(d0 | vp);
        const std::uint64_t hn = d0 & vp;
        hp = (hp << 1) | 1;
        vn = hp & d0;
        vp = (hn << 1) | ~(hp | d0);
        pm_prev = eq;
    }
    // The diagonal's cell in column `fixed`, row fixed - delta (from 1 to 33).
    const std::uint64_t rows = (1ULL << (fixed - delta)) - 1;
    std::uint64_t score = fixed + static_cast<std::uint64_t>(std::popcount(vp & rows)) -
                          static_cast<std::uint64_t>(std::popcount(vn & rows));
    const std::size_t diag_bit = top - delta;
    constexpr std::uint64_t kBottom = 1ULL << 63;
    vp = (vp >> 1) | kBottom;
    vn >>= 1;
    // Column j's bit 0 is pattern unit j - top - 1: its masks are two words joined and
    // shifted, the second absent past the pattern's last word. Runs of up to 16 columns
    // that read the same two words check the diagonal's value at their end.
    const auto step = [&](const std::uint64_t* masks, bool two, unsigned shift) {
        const std::uint64_t below = two ? masks[1] : 0;
        const auto joined = (static_cast<unsigned __int128>(below) << 64) | masks[0];
        const auto pm = static_cast<std::uint64_t>(joined >> (shift % 64));
        std::uint64_t tr = 0;
        if constexpr (osa) tr = (pm << 1) & ~d0 & (pm_prev >> 1);
        d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
        score += ((d0 >> diag_bit) & 1) ^ 1;
        // not_hp is the complement of the horizontal increases, vn | ~(d0 | vp); written
        // so, the next vertical deltas are fewer steps behind d0.
        const std::uint64_t not_hp = (d0 | vp) & ~vn;
        const std::uint64_t d0_up = d0 >> 1;
        vp = ((d0 & vp) | kBottom) | (not_hp & ~d0_up);
        vn = d0_up & ~not_hp;
        pm_prev = pm;
    };
    // The allowed excess over the rate that would end at k, in halves.
    const auto slack = [&](std::size_t column) -> std::uint64_t {
        return words == 2 ? 2 : column >= 48 ? 3 : 4;
    };
    const std::size_t first_guess = words <= 4 ? 32 : 48;
    const auto hopeless = [&](std::size_t column) {
        return score > k ||
               (guess && column >= first_guess && 2 * score * n > slack(column) * k * column);
    };
    if (hopeless(fixed)) return {kNoBound, fixed, score};
    for (std::size_t j = fixed + 1; j <= n;) {
        const std::size_t unit = j - top - 1;
        const std::size_t w = unit / 64;
        const std::size_t run_end = std::min({n + 1, j + (64 - unit % 64), j + 16});
        auto shift = static_cast<unsigned>(unit % 64);
        if (w + 1 < words) {
            for (; j < run_end; ++j, ++shift)
                step(block.get(static_cast<char32_t>(text[j - 1])) + w, true, shift);
        } else {
            for (; j < run_end; ++j, ++shift)
                step(block.get(static_cast<char32_t>(text[j - 1])) + w, false, shift);
        }
        if (hopeless(j - 1)) return {kNoBound, j - 1, score};
    }
    return {score, n, score};
}

// Distance between a pattern of more than 64 units and a text at least as long, or
// nothing when it exceeds the limit. First the one-word band of the largest bound it
// holds (when the length difference, a lower bound, fits); when the distance exceeds
// that, the next bound is 5/4 of the distance the diagonal's growth up to the stop
// predicts, otherwise twice the length difference, and passes over the block band
// follow: after one whose result exceeds its bound, that result (the cost of an
// alignment, so at least the distance) is the next bound, which then cannot fail;
// after one stopped early, twice the bound. A band over most of the words costs about
// as much as all of them: then one pass over all.
template <EditKind E, class U>
std::optional<std::uint64_t> banded_distance(std::basic_string_view<U> pattern,
                                             std::basic_string_view<U> text,
                                             std::optional<std::uint64_t> limit,
                                             LevenshteinScratch& s) {
    constexpr std::size_t margin = kBandMargin<E>;
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const std::size_t delta = n - m;
    s.block.assign(pattern);
    const std::size_t words = s.block.words();
    // The distance is at most n.
    const std::uint64_t cap = limit ? std::min<std::uint64_t>(*limit, n) : n;
    const std::uint64_t one_word = sliding_capacity<E>(delta);
    std::uint64_t k = std::min<std::uint64_t>(2 * delta, cap);
    if (delta <= one_word) {
        k = std::min(one_word, cap);
        const SlidingPass pass =
            sliding_pass<E>(m, text, s.block, (k + delta) / 2 + margin, k, k < cap);
        if (pass.value <= k) return pass.value;
        if (k == cap) return std::nullopt;
        // The distance is likely about n / column times the diagonal's value there.
        const std::uint64_t guess = pass.score * n / pass.column;
        k = std::min(std::max(k + 1, guess + guess / 4), cap);
    }
    s.vp.resize(words);
    s.vn.resize(words);
    if constexpr (E == EditKind::kOsa) s.d0_prev.resize(words);
    for (;;) {
        if (k + 2 >= 48 * (words - 1)) {
            const std::uint64_t d = band_pass<E>(m, text, s.block, n, m, limit ? cap : kNoBound, s);
            if (d > cap) return std::nullopt;
            return d;
        }
        const std::uint64_t v =
            band_pass<E>(m, text, s.block, (k + delta) / 2 + margin, (k - delta) / 2, k, s);
        if (v <= k) return v;
        if (k == cap) return std::nullopt;
        k = std::min(v == kNoBound ? 2 * k : v, cap);
    }
}

}  // namespace vorlith::metrics::detail
