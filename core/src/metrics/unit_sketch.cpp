/*
 * Builds 32-bucket code-point count sketches and uses them to skip candidates that cannot reach a
 * required overlap with a query. Each code point adds to bucket c & 31, saturating at 255. For
 * each candidate, the sum of per-bucket minimums with the query's sketch is compared against
 * query.need, which is picked by the candidate's length and by whether its first code point equals
 * the query's. Candidates of length 0 or at least kSketchedLength are never filtered. An AVX2 path
 * computes the same sum as the scalar one, and sketch_candidates picks between them using the
 * caller's flag.
 */
#include "metrics/detail/unit_sketch.hpp"

#include <algorithm>

#include "vorlith/text/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLITH_X86 1
#endif

namespace vorlith::metrics::detail {

UnitSketch sketch_of(std::u32string_view text) noexcept {
    UnitSketch s;
    for (const char32_t c : text) {
        // Distinct code points can share a bucket: 'a' (0x61) and 'A' (0x41) both fall in bucket
        // 1.
        std::uint8_t& n = s.count[c & 31];
        // Capping at 255 keeps the byte from wrapping to 0.
        if (n < 255) ++n;
    }
    return s;
}

UnitSketch sketch_of_utf8(std::string_view text, char32_t& first) noexcept {
    // A text of fewer than kSketchedLength code points has at most four bytes each.
    constexpr std::size_t kMaxBytes = 4 * kSketchedLength;
    first = 0;
    // A text this long has at least kSketchedLength code points, so its length alone makes it
    // always scored; the all-255 sketch keeps the overlap sum at its largest.
    if (text.size() > kMaxBytes) {
        UnitSketch all;  // rules nothing out
        all.count.fill(255);
        return all;
    }
    // Each code point takes at least one byte, so kMaxBytes slots hold the decoding of any text
    // that passed the size check.
    char32_t buf[kMaxBytes];
    const std::size_t n = text::decode_utf8_to(text, buf);
    // For an empty text, first stays 0.
    if (n > 0) first = buf[0];
    return sketch_of(std::u32string_view(buf, n));
}

namespace {

bool always_scored(std::uint32_t length) noexcept {
    return length == 0 || length >= kSketchedLength;
}

void candidates_scalar(const SketchQuery& query, const UnitSketch* sketches,
                       const std::uint32_t* lengths, const char32_t* firsts, std::size_t begin,
                       std::size_t end, std::vector<std::uint32_t>& out) {
    for (std::size_t j = begin; j < end; ++j) {
        const std::uint32_t len = lengths[j];
        if (!always_scored(len)) {
            unsigned shared = 0;
            for (std::size_t b = 0; b < 32; ++b)
                shared += std::min(query.sketch.count[b], sketches[j].count[b]);
            const unsigned same = firsts[j] == query.first ? 1 : 0;
            // need holds two entries per length; for example, len 5 with a matching first code
            // point reads need[11].
            if (shared < query.need[2 * len + same]) continue;
        }
        // out is appended to and never cleared, so calls over successive ranges accumulate
        // indices.
        out.push_back(static_cast<std::uint32_t>(j));
    }
}

#ifdef VORLITH_X86
[[gnu::target("avx2")]] void candidates_avx2(const SketchQuery& query, const UnitSketch* sketches,
                                             const std::uint32_t* lengths, const char32_t* firsts,
                                             std::size_t begin, std::size_t end,
                                             std::vector<std::uint32_t>& out) {
    // An aligned load: each count array must start on a 32-byte boundary.
    const __m256i q = _mm256_load_si256(reinterpret_cast<const __m256i*>(query.sketch.count.data()));
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t j = begin; j < end; ++j) {
        const std::uint32_t len = lengths[j];
        if (!always_scored(len)) {
            const __m256i c =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(sketches[j].count.data()));
            // Four sums of eight byte minimums, added.
            const __m256i sums = _mm256_sad_epu8(_mm256_min_epu8(q, c), zero);
            // Folding the high 128 bits onto the low and then adding the two 64-bit lanes gives
            // the same total as the scalar loop.
            const __m128i half =
                _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            const auto shared = static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
                                static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
            const unsigned same = firsts[j] == query.first ? 1 : 0;
            if (shared < query.need[2 * len + same]) continue;
        }
        out.push_back(static_cast<std::uint32_t>(j));
    }
}
#endif

}  // namespace

void sketch_candidates(const SketchQuery& query, const UnitSketch* sketches,
                       const std::uint32_t* lengths, const char32_t* firsts, std::size_t begin,
                       std::size_t end, bool avx2, std::vector<std::uint32_t>& out) {
#ifdef VORLITH_X86
    // The flag only takes effect on x86 builds; everywhere else the scalar path runs.
    if (avx2) {
        candidates_avx2(query, sketches, lengths, firsts, begin, end, out);
        return;
    }
#endif
    (void)avx2;
    candidates_scalar(query, sketches, lengths, firsts, begin, end, out);
}

}  // namespace vorlith::metrics::detail
