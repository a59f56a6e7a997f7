// The character n-gram metrics: cosine of count vectors, Sorensen-Dice over bigram
// multisets and Jaccard over n-gram sets. Each side's n-grams are sorted once, so
// shared n-grams are found by one merge. Cosine sums are exact 64-bit integers, so the
// order in which the vectorised dot product adds them does not matter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "metrics/detail/aligned_vec.hpp"
#include "metrics/detail/ngrams.hpp"
#include "vorlith/metrics/token.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

using detail::AlignedVec;

struct CosineScratch {
    AlignedVec shared_a, shared_b, all_a, all_b;
};

CosineScratch& cosine_scratch() {
    thread_local CosineScratch scratch;
    return scratch;
}

[[gnu::always_inline]] inline std::uint64_t dot_loop(const std::uint32_t* x, const std::uint32_t* y,
                                                     std::size_t n) noexcept {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += static_cast<std::uint64_t>(x[i]) * static_cast<std::uint64_t>(y[i]);
    return sum;
}

// The loop is compiled a second time for AVX2 and chosen at run time. Not through
// target_clones: its resolver runs while the program is being relocated, before a
// ThreadSanitizer runtime is ready, and crashed such builds before main.
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] std::uint64_t dot_avx2(const std::uint32_t* x, const std::uint32_t* y,
                                               std::size_t n) noexcept {
    return dot_loop(x, y, n);
}
#endif

std::uint64_t dot(const std::uint32_t* x, const std::uint32_t* y, std::size_t n) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2) return dot_avx2(x, y, n);
#endif
    return dot_loop(x, y, n);
}

template <class U, bool Packed>
double cosine_units(std::basic_string_view<U> a, std::basic_string_view<U> b, std::size_t n) {
    const auto ka = detail::sorted_ngrams<U, Packed>(a, n);
    const auto kb = detail::sorted_ngrams<U, Packed>(b, n);
    if (ka.empty() || kb.empty()) return ka.empty() && kb.empty() ? 1.0 : 0.0;
    const auto ca = detail::run_counts(ka);
    const auto cb = detail::run_counts(kb);
    auto& s = cosine_scratch();
    s.shared_a.clear();
    s.shared_b.clear();
    s.all_a.clear();
    s.all_b.clear();
    for (const auto& [key, count] : ca) s.all_a.push_back(count);
    for (const auto& [key, count] : cb) s.all_b.push_back(count);
    for (std::size_t i = 0, j = 0; i < ca.size() && j < cb.size();) {
        if (ca[i].first < cb[j].first) {
            ++i;
        } else if (cb[j].first < ca[i].first) {
            ++j;
        } else {
            s.shared_a.push_back(ca[i++].second);
            s.shared_b.push_back(cb[j++].second);
        }
    }
    const std::uint64_t d = dot(s.shared_a.data(), s.shared_b.data(), s.shared_a.size());
    const std::uint64_t na = dot(s.all_a.data(), s.all_a.data(), s.all_a.size());
    const std::uint64_t nb = dot(s.all_b.data(), s.all_b.data(), s.all_b.size());
    // By Cauchy-Schwarz the quotient never exceeds 1; the product of two rounded roots
    // can fall just short of the exact norm (identical texts gave 1.0000000000000002).
    return std::min(1.0, static_cast<double>(d) / (std::sqrt(static_cast<double>(na)) *
                                                    std::sqrt(static_cast<double>(nb))));
}

template <class U, bool Packed>
double ngram_jaccard_units(std::basic_string_view<U> a, std::basic_string_view<U> b,
                           std::size_t n) {
    auto ka = detail::sorted_ngrams<U, Packed>(a, n);
    auto kb = detail::sorted_ngrams<U, Packed>(b, n);
    ka.erase(std::unique(ka.begin(), ka.end()), ka.end());
    kb.erase(std::unique(kb.begin(), kb.end()), kb.end());
    if (ka.empty() && kb.empty()) return 1.0;
    std::size_t inter = 0;
    for (std::size_t i = 0, j = 0; i < ka.size() && j < kb.size();) {
        if (ka[i] < kb[j]) {
            ++i;
        } else if (kb[j] < ka[i]) {
            ++j;
        } else {
            ++inter, ++i, ++j;
        }
    }
    return static_cast<double>(inter) / static_cast<double>(ka.size() + kb.size() - inter);
}

template <class U>
double dice_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    const auto ka = detail::sorted_ngrams<U, true>(a, 2);
    const auto kb = detail::sorted_ngrams<U, true>(b, 2);
    if (ka.empty() || kb.empty()) return ka.empty() && kb.empty() ? 1.0 : 0.0;
    // On sorted multisets, stepping both sides on equal keys counts min(count_a, count_b).
    std::size_t shared = 0;
    for (std::size_t i = 0, j = 0; i < ka.size() && j < kb.size();) {
        if (ka[i] < kb[j]) {
            ++i;
        } else if (kb[j] < ka[i]) {
            ++j;
        } else {
            ++shared, ++i, ++j;
        }
    }
    return 2.0 * static_cast<double>(shared) / static_cast<double>(ka.size() + kb.size());
}

}  // namespace

VorlithError invalid_ngram_size(std::string_view metric) {
    return invalid_config("n-gram size n must be at least 1 for " + std::string(metric) +
                          ", got 0");
}

Result<double> cosine_similarity(std::string_view a, std::string_view b, std::uint64_t n) {
    if (n == 0) return invalid_ngram_size("cosine");
    return text::with_units(a, b, [n](auto x, auto y) {
        using U = typename decltype(x)::value_type;
        return detail::with_ngram_keys<U>(n, [&](auto packed) {
            return cosine_units<U, decltype(packed)::value>(x, y, n);
        });
    });
}

Result<double> ngram_similarity(std::string_view a, std::string_view b, std::uint64_t n) {
    if (n == 0) return invalid_ngram_size("ngram_similarity");
    return text::with_units(a, b, [n](auto x, auto y) {
        using U = typename decltype(x)::value_type;
        return detail::with_ngram_keys<U>(n, [&](auto packed) {
            return ngram_jaccard_units<U, decltype(packed)::value>(x, y, n);
        });
    });
}

double sorensen_dice_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return dice_units(x, y); });
}

Result<Cosine> Cosine::create(std::uint64_t n) {
    if (n == 0) return invalid_ngram_size("cosine");
    return Cosine(n);
}

double Cosine::similarity(std::string_view a, std::string_view b) const {
    return cosine_similarity(a, b, n_).value();
}

Result<NgramSimilarity> NgramSimilarity::create(std::uint64_t n) {
    if (n == 0) return invalid_ngram_size("ngram_similarity");
    return NgramSimilarity(n);
}

double NgramSimilarity::similarity(std::string_view a, std::string_view b) const {
    return ngram_similarity(a, b, n_).value();
}

}  // namespace vorlith::metrics
