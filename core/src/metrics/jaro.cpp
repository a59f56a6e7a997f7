// Jaro matching with bit masks. For position i of a, the candidates are the positions
// of b holding a[i] (the pattern mask of b), inside the window [i - w, i + w], not yet
// matched; the lowest such bit is the leftmost candidate, which is exactly the greedy
// rule. Matched positions of both strings are kept as bit sets, so the transposition
// count pairs them up by walking both sets lowest bit first.
#include "vorlith/metrics/jaro.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "metrics/detail/jaro_value.hpp"
#include "metrics/detail/pattern_masks.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

struct JaroScratch {
    detail::PatternMask64 mask64;
    detail::BlockPatternMasks block;
    std::vector<std::uint64_t> a_flags, b_flags;
};

JaroScratch& jaro_scratch() {
    thread_local JaroScratch scratch;
    return scratch;
}

// Bits lo..63.
constexpr std::uint64_t bits_from(std::size_t lo) noexcept { return ~0ULL << lo; }
// Bits 0..hi.
constexpr std::uint64_t bits_upto(std::size_t hi) noexcept {
    return hi >= 63 ? ~0ULL : (1ULL << (hi + 1)) - 1;
}

using detail::jaro_value;
std::size_t match_window(std::size_t p, std::size_t q) noexcept {
    return detail::jaro_match_window(p, q);
}

// Never gives up: every score is wanted.
constexpr auto kWhole = [](double) { return false; };

// The matching of a against b with b's pattern masks (b.size() <= 64, a.size() <= 64).
// hopeless(j) says whether a Jaro value of at most j is below what the caller needs;
// given a bound of the value without transpositions (so of the value) it may end the
// work early, which then gives that bound.
template <class U, class Masks, class Hopeless>
double single_word(std::basic_string_view<U> a, std::basic_string_view<U> b, const Masks& pm,
                   const Hopeless& hopeless) {
    const std::size_t p = a.size();
    const std::size_t q = b.size();
    const std::size_t w = match_window(p, q);
    std::uint64_t a_flags = 0;
    std::uint64_t b_flags = 0;
    std::size_t m = 0;
    const std::size_t last = std::min(p, q + w);  // later positions have no window
    // The positions of b not yet matched, and the window [i - w, i + w] of position i,
    // moved along one step at a time (it grows until i reaches w, then slides).
    std::uint64_t open = bits_upto(q - 1);
    std::uint64_t window = bits_upto(w);
    for (std::size_t i = 0; i < last; ++i) {
        const std::uint64_t cand = pm.get(a[i]) & window & open;
        // Without a branch: whether a character matches is as good as random.
        const std::uint64_t found = cand != 0 ? 1 : 0;
        const std::uint64_t lowest = cand & (~cand + 1);
        open ^= lowest;
        b_flags |= lowest;
        a_flags |= found << i;
        m += found;
        window = window << 1 | (i < w ? 1 : 0);
    }
    // At least the value without transpositions, so at least the value.
    const double upper = detail::jaro_upper_bound(p, q, m);
    if (hopeless(upper)) return upper;
    std::size_t unordered = 0;
    while (a_flags != 0) {
        unordered += a[std::countr_zero(a_flags)] != b[std::countr_zero(b_flags)];
        a_flags &= a_flags - 1;
        b_flags &= b_flags - 1;
    }
    return jaro_value(p, q, m, unordered);
}

#if defined(__SSE2__)
// The 16 bytes at text, of which the first n (n <= 16) are the text's. Reading past the
// text stays inside its page, and the bytes read there are never used (the match
// window ends at the text's last byte), so the sanitizers are told not to check this
// read; only a text near the end of a page is copied first. Loading the text straight
// from memory also spares the stall of reloading a copy just written byte by byte.
__attribute__((no_sanitize("address", "thread"))) inline __m128i load_short(
    const unsigned char* text, std::size_t n) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    if ((reinterpret_cast<std::uintptr_t>(text) & (kPage - 1)) <= kPage - 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    alignas(16) unsigned char held[16] = {};
    std::memcpy(held, text, n);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(held));
}

// The pattern masks of a text of at most 16 bytes, held in one register: the mask of a
// byte is one comparison with every byte of the text. Nothing is stored per text, so
// the short names of record fields need neither a table nor its clearing. Bits past the
// text's end may be set; the match window never reaches them.
class ShortBytesMasks {
  public:
    static constexpr std::size_t kMax = 16;
    explicit ShortBytesMasks(std::basic_string_view<unsigned char> text) noexcept
        : text_(load_short(text.data(), text.size())) {}
    std::uint64_t get(unsigned char c) const noexcept {
        const __m128i same = _mm_cmpeq_epi8(text_, _mm_set1_epi8(static_cast<char>(c)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(same));
    }

  private:
    __m128i text_;
};
#endif

template <class U, class Hopeless>
double multi_word(std::basic_string_view<U> a, std::basic_string_view<U> b, JaroScratch& s,
                  const Hopeless& hopeless) {
    const std::size_t p = a.size();
    const std::size_t q = b.size();
    const std::size_t w = match_window(p, q);
    s.block.assign(b);
    s.a_flags.assign((p + 63) / 64, 0);
    s.b_flags.assign(s.block.words(), 0);
    std::uint64_t* b_flags = s.b_flags.data();
    std::size_t m = 0;
    const std::size_t last = std::min(p, q + w);
    for (std::size_t i = 0; i < last; ++i) {
        const std::size_t lo = i > w ? i - w : 0;
        const std::size_t hi = std::min(q - 1, i + w);
        const std::uint64_t* pm = s.block.get(static_cast<char32_t>(a[i]));
        for (std::size_t k = lo / 64; k <= hi / 64; ++k) {
            std::uint64_t cand = pm[k] & ~b_flags[k];
            if (k == lo / 64) cand &= bits_from(lo % 64);
            if (k == hi / 64) cand &= bits_upto(hi % 64);
            if (cand != 0) {
                b_flags[k] |= cand & (~cand + 1);
                s.a_flags[i / 64] |= 1ULL << (i % 64);
                ++m;
                break;
            }
        }
    }
    const double upper = jaro_value(p, q, m, 0);  // no transpositions: the most it can be
    if (hopeless(upper)) return upper;
    std::size_t unordered = 0;
    std::size_t bk = 0;
    std::uint64_t bw = b_flags[0];
    for (std::size_t ak = 0; ak < s.a_flags.size(); ++ak) {
        for (std::uint64_t aw = s.a_flags[ak]; aw != 0; aw &= aw - 1) {
            while (bw == 0) bw = b_flags[++bk];
            const std::size_t i = ak * 64 + static_cast<std::size_t>(std::countr_zero(aw));
            const std::size_t j = bk * 64 + static_cast<std::size_t>(std::countr_zero(bw));
            unordered += a[i] != b[j];
            bw &= bw - 1;
        }
    }
    return jaro_value(p, q, m, unordered);
}

template <class U, class Hopeless>
double jaro_units(std::basic_string_view<U> a, std::basic_string_view<U> b,
                  const Hopeless& hopeless) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
#if defined(__SSE2__)
    if constexpr (sizeof(U) == 1) {
        if (b.size() <= ShortBytesMasks::kMax && a.size() <= 64)
            return single_word(a, b, ShortBytesMasks(b), hopeless);
    }
#endif
    auto& scratch = jaro_scratch();
    if (a.size() <= 64 && b.size() <= 64) {
        scratch.mask64.assign(b);
        return single_word(a, b, scratch.mask64, hopeless);
    }
    return multi_word(a, b, scratch, hopeless);
}

template <class U>
double jaro_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    return jaro_units(a, b, kWhole);
}


constexpr auto kJaro = [](auto x, auto y) { return jaro_units(x, y); };

auto jaro_from(double floor) {
    return [floor](auto x, auto y) {
        return jaro_units(x, y, [floor](double j) { return j < floor; });
    };
}

// floor: a score below it may come back as a bound below floor
// (jaro_winkler_similarity_from); by default every score is computed.
auto winkler(double prefix_weight, double floor = -std::numeric_limits<double>::infinity()) {
    return [prefix_weight, floor](auto x, auto y) {
        const std::size_t cap = std::min<std::size_t>({4, x.size(), y.size()});
        std::size_t prefix = 0;
        while (prefix < cap && x[prefix] == y[prefix]) ++prefix;
        // The boost grows with the Jaro value unless prefix * weight exceeds 1.
        const bool rising = static_cast<double>(prefix) * prefix_weight <= 1.0;
        // Given up on, j is the bound whose boost was below floor.
        const double j = jaro_units(x, y, [&](double upper) {
            return rising && detail::winkler_boost(upper, prefix, prefix_weight) < floor;
        });
        return detail::winkler_boost(j, prefix, prefix_weight);
    };
}
}  // namespace

double jaro_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kJaro);
}

double jaro_similarity_from(std::string_view a, std::string_view b, double floor) {
    return text::with_units(a, b, jaro_from(floor));
}

double jaro_winkler_similarity_from(std::string_view a, std::string_view b, double prefix_weight,
                                    double floor) {
    return text::with_units(a, b, winkler(prefix_weight, floor));
}

double jaro_similarity(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kJaro);
}

double jaro_winkler_similarity(std::string_view a, std::string_view b, double prefix_weight) {
    return text::with_units(a, b, winkler(prefix_weight));
}

double jaro_winkler_similarity(text::CodeUnits a, text::CodeUnits b, double prefix_weight) {
    return text::with_units(a, b, winkler(prefix_weight));
}

}  // namespace vorlith::metrics
