// Myers' bit-vector Levenshtein kernels (Hyyrö's formulation) over prebuilt pattern
// masks, so that a caller comparing one pattern with many texts (partial ratio)
// builds the masks once.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "metrics/detail/pattern_masks.hpp"

namespace vorlith::metrics::detail {

// a + b + carry (carry is 0 or 1), and the carry out of the 64 bits. The carry runs
// through every word of a block step, so it is one add-with-carry where there is one.
inline std::uint64_t add_carry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) noexcept {
#if defined(__x86_64__)
    unsigned long long sum;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &sum);
    return sum;
#else
    const std::uint64_t partial = a + b;
    const std::uint64_t sum = partial + carry;
    carry = (partial < a) | (sum < partial);
    return sum;
#endif
}

// The end of one word of a block step: its horizontal deltas, shifted up by one with
// the carries out of the word below, and d0 give the word's new vertical deltas.
[[gnu::always_inline]] inline void shift_deltas(std::uint64_t hp, std::uint64_t hn,
                                                std::uint64_t d0, std::uint64_t& hp_carry,
                                                std::uint64_t& hn_carry, std::uint64_t& vp,
                                                std::uint64_t& vn) noexcept {
    const std::uint64_t hps = (hp << 1) | hp_carry;
    const std::uint64_t hns = (hn << 1) | hn_carry;
    hp_carry = hp >> 63;
    hn_carry = hn >> 63;
    vn = hps & d0;
    vp = hns | ~(hps | d0);
}

// Distance between the pattern of pm (m code points, 1 <= m <= 64) and text.
template <class U>
std::uint64_t myers_single_word(const PatternMask64& pm, std::size_t m,
                                std::basic_string_view<U> text) {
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

// Distance between the pattern of block (m >= 1 code points) and text; vp and vn are
// the caller's working vectors.
template <class U>
std::uint64_t myers_multi_word(const BlockPatternMasks& block, std::size_t m,
                               std::basic_string_view<U> text, std::vector<std::uint64_t>& vp_words,
                               std::vector<std::uint64_t>& vn_words) {
    const std::size_t words = block.words();
    vp_words.assign(words, ~0ULL);
    vn_words.assign(words, 0);
    std::uint64_t* vp = vp_words.data();
    std::uint64_t* vn = vn_words.data();
    std::uint64_t score = m;
    const std::uint64_t last = 1ULL << ((m - 1) % 64);
    for (const U c : text) {
        const std::uint64_t* eq = block.get(static_cast<char32_t>(c));
        std::uint64_t hp_carry = 1;  // the top row grows by one per text position
        std::uint64_t hn_carry = 0;
        std::uint64_t carry = 0;
        for (std::size_t k = 0; k < words; ++k) {
            const std::uint64_t x = eq[k] | vn[k];
            const std::uint64_t sum = detail::add_carry(x & vp[k], vp[k], carry);
            const std::uint64_t d0 = (sum ^ vp[k]) | x;
            const std::uint64_t hp = vn[k] | ~(d0 | vp[k]);
            const std::uint64_t hn = vp[k] & d0;
            if (k == words - 1) {
                score += (hp & last) != 0;
                score -= (hn & last) != 0;
            }
            shift_deltas(hp, hn, d0, hp_carry, hn_carry, vp[k], vn[k]);
        }
    }
    return score;
}

}  // namespace vorlith::metrics::detail
