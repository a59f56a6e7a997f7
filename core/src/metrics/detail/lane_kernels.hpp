// Lane-parallel kernels: one 32-byte vector holds 32/sizeof(T) short candidates, one
// per lane (8-bit lanes for candidates of at most 8 code points, up to 64-bit lanes
// for at most 64), and one pass over the query advances all of them. Candidates are
// the patterns, the query is the text.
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

template <class T>
inline constexpr std::size_t kLanes = 32 / sizeof(T);

// Levenshtein (Myers/Hyyrö): last[k] = 1 << (m_k - 1), score[k] = m_k on entry
// (m_k >= 1), the distance on return. n + 64 must fit in T.
template <class T>
[[gnu::always_inline]] inline void levenshtein_lanes(const T* rows, const std::uint32_t* text_rows,
                                                     std::size_t n, const T* last_bits,
                                                     T* score_io) {
    using V = typename LaneVec<T>::type;
    constexpr std::size_t L = kLanes<T>;
    V vp = ~V{};
    V vn = V{};
    V last;
    V score;
    std::memcpy(&last, last_bits, sizeof(V));
    std::memcpy(&score, score_io, sizeof(V));
    for (std::size_t i = 0; i < n; ++i) {
        V eq;
        std::memcpy(&eq, rows + text_rows[i] * L, sizeof(V));
        const V x = eq | vn;
        const V d0 = (((x & vp) + vp) ^ vp) | x;
        V hp = vn | ~(d0 | vp);
        const V hn = vp & d0;
        score -= V((hp & last) != 0);  // a true comparison is all ones, i.e. -1
        score += V((hn & last) != 0);
        hp = (hp + hp) | 1;
        vn = hp & d0;
        vp = (hn + hn) | ~(hp | d0);
    }
    std::memcpy(score_io, &score, sizeof(V));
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
    V hits[64];
    V lm;
    V upto;
    V w;
    std::memcpy(&lm, len_mask, sizeof(V));
    std::memcpy(&upto, upto0, sizeof(V));
    std::memcpy(&w, window, sizeof(V));
    V from = ~V{};  // the window's left end: bits lo..
    V taken = V{};
    V m = V{};
    for (std::size_t i = 0; i < p; ++i) {
        if (i > 0) {
            const V moves = V(w < static_cast<T>(i));  // lo = i - w once i > w
            from = (from & ~moves) | ((from + from) & moves);
            upto = ((upto + upto) | 1) & lm;
        }
        V eq;
        std::memcpy(&eq, rows + text_rows[i] * L, sizeof(V));
        const V cand = eq & upto & from & ~taken;
        taken |= cand & (V{} - cand);
        const V hit = V(cand != 0);
        hits[i] = hit;
        m -= hit;
    }
    // Matched query units in order pair with matched candidate positions in order; a
    // pair is out of order when the candidate unit differs, i.e. its bit is not in the
    // query unit's mask.
    V rest = taken;
    V t = V{};
    for (std::size_t i = 0; i < p; ++i) {
        V eq;
        std::memcpy(&eq, rows + text_rows[i] * L, sizeof(V));
        const V low = rest & (V{} - rest) & hits[i];
        t -= V((eq & low) == 0) & hits[i];
        rest ^= low;
    }
    std::memcpy(matches, &m, sizeof(V));
    std::memcpy(unordered, &t, sizeof(V));
}

}  // namespace vorlith::metrics::detail
