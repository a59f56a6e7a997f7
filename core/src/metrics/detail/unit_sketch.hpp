// Sketches of the code points of a text for a prefilter of the Jaro family: how many of
// its code points fall in each of 32 classes (the code point modulo 32). For two texts
// of fewer than 256 code points, the sum over classes of the smaller of their two
// counts is at least the number of code points they share, counted with multiplicity,
// and no Jaro matching pairs more than that; so the sketches alone bound the score.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlith::metrics::detail {

struct alignas(32) UnitSketch {
    std::array<std::uint8_t, 32> count{};
};

// Texts this long or longer are not sketched: their counts could pass 255.
inline constexpr std::size_t kSketchedLength = 256;

// The sketch of a text of fewer than kSketchedLength code points; the UTF-8 form also
// gives the text's first code point (0 for an empty text).
UnitSketch sketch_of(std::u32string_view text) noexcept;
UnitSketch sketch_of_utf8(std::string_view text, char32_t& first) noexcept;

// What a scan needs of the query: its sketch, its first code point, and need[2 * q + s],
// the fewest shared code points with which a choice of q < kSketchedLength code points
// (whose first code point equals the query's when s is 1) may still reach the threshold.
struct SketchQuery {
    UnitSketch sketch;
    char32_t first = 0;
    std::array<std::uint16_t, 2 * kSketchedLength> need{};
};

// Appends to out every j in [begin, end) that the sketches do not rule out: choices of
// length 0 (empty, or over the length limit) or of kSketchedLength code points or more
// always, others when their shared bound reaches need. The vector form is used when
// avx2 is true (the processor must have AVX2); both give the same list.
void sketch_candidates(const SketchQuery& query, const UnitSketch* sketches,
                       const std::uint32_t* lengths, const char32_t* firsts, std::size_t begin,
                       std::size_t end, bool avx2, std::vector<std::uint32_t>& out);

}  // namespace vorlith::metrics::detail
