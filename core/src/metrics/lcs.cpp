// Longest common subsequence by the bit-parallel algorithm of Allison and Dix (in
// Hyyrö's formulation): a bit vector S over the pattern whose zero bits mark the
// positions where the LCS row steps up; per text unit, with U = S & match-mask,
// S becomes (S + U) | (S - U). The LCS is the number of zero bits. Beyond one word
// the addition carries from word to word. Longest common substring is the classic
// one-row run-length programme.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "metrics/detail/affix.hpp"
#include "metrics/detail/alignment_scratch.hpp"
#include "vorlith/metrics/alignment.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

double ratio(std::uint64_t common, std::size_t p, std::size_t q) {
    if (p + q == 0) return 1.0;
    return 2.0 * static_cast<double>(common) / static_cast<double>(p + q);
}

// Zero bits of v among the first m bits.
template <class Words>
std::uint64_t zero_bits(const Words& v, std::size_t words, std::size_t m) {
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < words; ++k) {
        const std::size_t bits = std::min<std::size_t>(64, m - k * 64);
        const std::uint64_t used = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
        count += static_cast<std::uint64_t>(std::popcount(~v[k] & used));
    }
    return count;
}

// One step of the multi-word update on word k: v = (v + u) | (v - u) with the carry
// of the addition passed from word to word.
inline std::uint64_t lcs_word_step(std::uint64_t v, std::uint64_t match, std::uint64_t& carry) {
    const std::uint64_t u = v & match;
    const std::uint64_t t = v + u;
    const std::uint64_t sum = t + carry;
    carry = (t < u) | (sum < t);
    return sum | (v - u);
}

// N words held in registers: the common case of patterns of 65 to 256 code points.
template <std::size_t N, class U>
std::uint64_t lcs_fixed(const detail::BlockPatternMasks& block, std::size_t m,
                        std::basic_string_view<U> text) {
    std::array<std::uint64_t, N> v;
    v.fill(~0ULL);
    for (const U c : text) {
        const std::uint64_t* pm = block.get(static_cast<char32_t>(c));
        std::uint64_t carry = 0;
        for (std::size_t k = 0; k < N; ++k) v[k] = lcs_word_step(v[k], pm[k], carry);
    }
    return zero_bits(v, N, m);
}

template <class U>
std::uint64_t lcs_words(const detail::BlockPatternMasks& block, std::size_t m,
                        std::basic_string_view<U> text, std::vector<std::uint64_t>& work) {
    const std::size_t words = block.words();
    work.assign(words, ~0ULL);
    std::uint64_t* v = work.data();
    for (const U c : text) {
        const std::uint64_t* pm = block.get(static_cast<char32_t>(c));
        std::uint64_t carry = 0;
        for (std::size_t k = 0; k < words; ++k) v[k] = lcs_word_step(v[k], pm[k], carry);
    }
    return zero_bits(work, words, m);
}

template <class U>
std::uint64_t lcs_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.size() > b.size()) std::swap(a, b);
    // A common prefix or suffix always belongs to some longest common subsequence.
    const std::uint64_t affix = detail::trim_common_affix(a, b);
    if (a.empty()) return affix;
    auto& s = detail::lcs_scratch();
    const std::size_t m = a.size();
    if (m <= 64) {
        s.mask64.assign(a);
        std::uint64_t v = ~0ULL;
        for (const U c : b) {
            const std::uint64_t u = v & s.mask64.get(c);
            v = (v + u) | (v - u);
        }
        const std::uint64_t used = m == 64 ? ~0ULL : (1ULL << m) - 1;
        return affix + static_cast<std::uint64_t>(std::popcount(~v & used));
    }
    s.block.assign(a);
    std::uint64_t common = 0;
    switch (s.block.words()) {
        case 2: common = lcs_fixed<2>(s.block, m, b); break;
        case 3: common = lcs_fixed<3>(s.block, m, b); break;
        case 4: common = lcs_fixed<4>(s.block, m, b); break;
        default: common = lcs_words(s.block, m, b, s.words); break;
    }
    return affix + common;
}

template <class U>
std::uint64_t substring_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return 0;
    auto& runs = detail::lcs_scratch().runs;
    runs.assign(a.size() + 1, 0);  // runs[j + 1]: run ending at a[j] and the current b unit
    std::uint64_t best = 0;
    for (const U c : b) {
        // Right to left, so runs[j] still holds the previous row's diagonal cell.
        for (std::size_t j = a.size(); j > 0; --j) {
            runs[j] = a[j - 1] == c ? runs[j - 1] + 1 : 0;
            best = std::max(best, runs[j]);
        }
    }
    return best;
}

}  // namespace

std::uint64_t lcs_length(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return lcs_units(x, y); });
}

double lcs_similarity(std::string_view a, std::string_view b) {
    return text::with_units(
        a, b, [](auto x, auto y) { return ratio(lcs_units(x, y), x.size(), y.size()); });
}

std::uint64_t longest_common_substring_length(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return substring_units(x, y); });
}

double longest_common_substring_similarity(std::string_view a, std::string_view b) {
    return text::with_units(
        a, b, [](auto x, auto y) { return ratio(substring_units(x, y), x.size(), y.size()); });
}

}  // namespace vorlith::metrics
