// Lane-parallel kernels: a pack of 64/sizeof(T) short candidates, one per lane (8-bit
// lanes for candidates of at most 8 code points, up to 64-bit lanes for at most 64),
// held in two 32-byte vectors; one pass over the query advances all of them. Candidates
// are the patterns, the query is the text. The recurrences are bound by latency, not by
// the number of operations, so each step advances the two independent vectors together
// and the processor overlaps their chains.
//
// The kernels are written once with the compiler's vector extension and inlined into
// an AVX2 entry point and a baseline one; both compute exact integer results (edit
// distance; Jaro match and transposition counts), so the two entry points agree bit
// for bit and the final scores are formed by the same scalar formulas as the pairwise
// kernels.
//
// rows: a table of masks, row r being the L lane masks for unit r (lane k: the set of
// positions of candidate k holding that unit); text_rows: the row of each query unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlith::metrics::detail {

template <class T>
struct LaneVec;
template <>
struct LaneVec<std::uint8_t> {
    typedef std::uint8_t type __attribute__((vector_size(32)));
};
template <>
struct LaneVec<std::uint16_t> {
    typedef std::uint16_t type __attribute__((vector_size(32)));
};
template <>
struct LaneVec<std::uint32_t> {
    typedef std::uint32_t type __attribute__((vector_size(32)));
};
template <>
struct LaneVec<std::uint64_t> {
    typedef std::uint64_t type __attribute__((vector_size(32)));
};

// Vectors per pack, and lanes per vector and per pack.
inline constexpr std::size_t kParts = 2;
template <class T>
inline constexpr std::size_t kPartLanes = 32 / sizeof(T);
template <class T>
inline constexpr std::size_t kLanes = kParts * kPartLanes<T>;

// Levenshtein (Myers/Hyyrö): last[k] = 1 << (m_k - 1), score[k] = m_k on entry
// (m_k >= 1), the distance on return. n + 64 must fit in T.
template <class T>
[[gnu::always_inline]] inline void levenshtein_lanes(const T* rows, const std::uint32_t* text_rows,
                                                     std::size_t n, const T* last_bits,
                                                     T* score_io) {
    using V = typename LaneVec<T>::type;
    constexpr std::size_t L = kLanes<T>;
    constexpr std::size_t H = kPartLanes<T>;
    V vp[kParts], vn[kParts], last[kParts], clear_hp[kParts], clear_hn[kParts];
    // The distance is m + (steps whose last horizontal delta is +1) - (those whose is
    // -1) = m - (steps without +1) + (steps without -1). A true comparison is all ones
    // (-1), so the two sums count down (modulo 2^width; the distance itself fits).
#pragma GCC unroll 2
    for (std::size_t h = 0; h < kParts; ++h) {
        vp[h] = ~V{};
        vn[h] = V{};
        clear_hp[h] = V{};
        clear_hn[h] = V{};
        std::memcpy(&last[h], last_bits + h * H, sizeof(V));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const T* row = rows + text_rows[i] * L;
#pragma GCC unroll 2
        for (std::size_t h = 0; h < kParts; ++h) {
            V eq;
            std::memcpy(&eq, row + h * H, sizeof(V));
            const V x = eq | vn[h];
            const V d0 = (((x & vp[h]) + vp[h]) ^ vp[h]) | x;
            V hp = vn[h] | ~(d0 | vp[h]);
            const V hn = vp[h] & d0;
            clear_hp[h] += V((hp & last[h]) == 0);
            clear_hn[h] += V((hn & last[h]) == 0);
            hp = (hp + hp) | 1;
            vn[h] = hp & d0;
            vp[h] = (hn + hn) | ~(hp | d0);
        }
    }
#pragma GCC unroll 2
    for (std::size_t h = 0; h < kParts; ++h) {
        V score;
        std::memcpy(&score, score_io + h * H, sizeof(V));
        score = score + clear_hp[h] - clear_hn[h];
        std::memcpy(score_io + h * H, &score, sizeof(V));
    }
}

// Jaro matching by the greedy rule (each query unit takes the leftmost unmatched equal
// candidate unit inside the window), then the count of matched pairs out of order.
// p <= 64 query units. len_mask[k]: bits 0..q_k-1; upto0[k]: bits 0..min(w_k, width-1)
// of the window's right end at position 0, already masked; window[k] = w_k. Out:
// matches[k], unordered[k].
template <class T>
[[gnu::always_inline]] inline void jaro_lanes(const T* rows, const std::uint32_t* text_rows,
                                              std::size_t p, const T* len_mask, const T* upto0,
                                              const T* window, T* matches, T* unordered) {
    using V = typename LaneVec<T>::type;
    constexpr std::size_t L = kLanes<T>;
    constexpr std::size_t H = kPartLanes<T>;
    V hits[64][kParts];
    V lm[kParts], upto[kParts], w[kParts], from[kParts], taken[kParts], m[kParts];
#pragma GCC unroll 2
    for (std::size_t h = 0; h < kParts; ++h) {
        std::memcpy(&lm[h], len_mask + h * H, sizeof(V));
        std::memcpy(&upto[h], upto0 + h * H, sizeof(V));
        std::memcpy(&w[h], window + h * H, sizeof(V));
        from[h] = ~V{};  // the window's left end: bits lo..
        taken[h] = V{};
        m[h] = V{};
    }
    for (std::size_t i = 0; i < p; ++i) {
        const T* row = rows + text_rows[i] * L;
#pragma GCC unroll 2
        for (std::size_t h = 0; h < kParts; ++h) {
            if (i > 0) {
                const V moves = V(w[h] < static_cast<T>(i));  // lo = i - w once i > w
                from[h] = (from[h] & ~moves) | ((from[h] + from[h]) & moves);
                upto[h] = ((upto[h] + upto[h]) | 1) & lm[h];
            }
            V eq;
            std::memcpy(&eq, row + h * H, sizeof(V));
            const V cand = eq & upto[h] & from[h] & ~taken[h];
            taken[h] |= cand & (V{} - cand);
            const V hit = V(cand != 0);
            hits[i][h] = hit;
            m[h] -= hit;
        }
    }
    // Matched query units in order pair with matched candidate positions in order; a
    // pair is out of order when the candidate unit differs, i.e. its bit is not in the
    // query unit's mask.
    V rest[kParts], t[kParts];
#pragma GCC unroll 2
    for (std::size_t h = 0; h < kParts; ++h) {
        rest[h] = taken[h];
        t[h] = V{};
    }
    for (std::size_t i = 0; i < p; ++i) {
        const T* row = rows + text_rows[i] * L;
#pragma GCC unroll 2
        for (std::size_t h = 0; h < kParts; ++h) {
            V eq;
            std::memcpy(&eq, row + h * H, sizeof(V));
            const V low = rest[h] & (V{} - rest[h]) & hits[i][h];
            t[h] -= V((eq & low) == 0) & hits[i][h];
            rest[h] ^= low;
        }
    }
#pragma GCC unroll 2
    for (std::size_t h = 0; h < kParts; ++h) {
        std::memcpy(matches + h * H, &m[h], sizeof(V));
        std::memcpy(unordered + h * H, &t[h], sizeof(V));
    }
}

}  // namespace vorlith::metrics::detail
