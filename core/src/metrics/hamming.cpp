// Hamming distance over code points. Counting runs 32 bytes (ASCII) or 8 code points
// per step with AVX2 when the processor has it, detected once; the result is the
// same either way.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLITH_X86 1
#endif

namespace vorlith::metrics {

namespace {

// Counts the positions among the first n where the units differ; n of 0 gives 0, and it also
// finishes the tails of the vector paths.
template <class U>
std::uint64_t count_scalar(const U* a, const U* b, std::size_t n) noexcept {
    std::uint64_t d = 0;
    for (std::size_t i = 0; i < n; ++i) d += a[i] != b[i];
    return d;
}

#ifdef VORLITH_X86
// Read once at static initialization, so every call takes the same path afterwards.
const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

// Each step compares 32 bytes; movemask sets one bit per equal byte, so the popcount counts equal
// bytes and i - same counts the differing ones so far. For n = 40, one step covers bytes 0 to 31
// and the last 8 go to count_scalar.
__attribute__((target("avx2"))) std::uint64_t count_avx2(const unsigned char* a,
                                                         const unsigned char* b,
                                                         std::size_t n) noexcept {
    std::uint64_t same = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const auto eq = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
        same += static_cast<std::uint64_t>(__builtin_popcount(eq));
    }
    return (i - same) + count_scalar(a + i, b + i, n - i);
}

__attribute__((target("avx2"))) std::uint64_t count_avx2(const char32_t* a, const char32_t* b,
                                                         std::size_t n) noexcept {
    std::uint64_t same = 0;
    std::size_t i = 0;
    // Eight code points per step: cmpeq_epi32 makes each equal lane all ones, and movemask_ps
    // takes the sign bit of each lane, giving 8 bits.
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const auto eq = static_cast<std::uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, y))));
        same += static_cast<std::uint64_t>(__builtin_popcount(eq));
    }
    return (i - same) + count_scalar(a + i, b + i, n - i);
}
#endif

// Bytes that differ, eight at a time: short texts such as names, where a vector step
// does not pay for itself.
std::uint64_t count_words(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
    // A byte of x is not zero exactly when the high bit of its byte in
    // ((x & low7) + low7) | x is set.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    // Adding 0x7F to a byte's low seven bits never carries into the next byte (at most 0x7F + 0x7F
    // = 0xFE). A byte of 0x01 becomes 0x80 and 0x80 keeps its own high bit, while 0x00 gives 0x7F,
    // so only a zero byte leaves its high bit clear.
    const auto nonzero_bytes = [](std::uint64_t x) -> std::uint64_t {
        return static_cast<std::uint64_t>(__builtin_popcountll((((x & kLow7) + kLow7) | x) & ~kLow7));
    };
    std::uint64_t d = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        d += nonzero_bytes(x ^ y);
    }
    // Padding bytes are zero in both words, so their xor is zero and they add no count.
    if (i < n) {
        // The rest, zero-padded alike on both sides.
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, n - i);
        std::memcpy(&y, b + i, n - i);
        d += nonzero_bytes(x ^ y);
    }
    return d;
}

template <class U>
std::uint64_t count_differences(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    // b must hold at least a.size() units; the callers check that the lengths are equal first.
    if constexpr (sizeof(U) == 1) {
        // Texts under 32 bytes take the word path, since the AVX2 path would hand all of them to
        // the scalar loop.
        if (a.size() < 32) return count_words(a.data(), b.data(), a.size());
    }
#ifdef VORLITH_X86
    if (HAS_AVX2) return count_avx2(a.data(), b.data(), a.size());
#endif
    return count_scalar(a.data(), b.data(), a.size());
}

}  // namespace

// Compares only the shorter length, so unequal lengths give a count rather than an error here.
std::uint64_t detail::hamming_distance_scalar(std::u32string_view a, std::u32string_view b) {
    return count_scalar(a.data(), b.data(), std::min(a.size(), b.size()));
}

namespace {
// Unequal lengths in the units passed in by with_units give an UnequalLength error carrying both
// sizes.
constexpr auto kDistance = [](auto x, auto y) -> Result<std::uint64_t> {
    if (x.size() != y.size()) return VorlithError{UnequalLength{x.size(), y.size()}};
    return count_differences(x, y);
};
constexpr auto kSimilarity = [](auto x, auto y) -> Result<double> {
    if (x.size() != y.size()) return VorlithError{UnequalLength{x.size(), y.size()}};
    // Lengths are equal here, so the count is normalized against that one length.
    return normalized_similarity(count_differences(x, y), x.size(), y.size());
};
}  // namespace

// All four entry points share these two lambdas and differ only in the kind of input they take.
Result<std::uint64_t> hamming_distance(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kDistance);
}

Result<std::uint64_t> hamming_distance(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kDistance);
}

Result<double> hamming_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, kSimilarity);
}

Result<double> hamming_similarity(text::CodeUnits a, text::CodeUnits b) {
    return text::with_units(a, b, kSimilarity);
}

}  // namespace vorlith::metrics
