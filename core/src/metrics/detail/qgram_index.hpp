// An inverted index from code-point 3-grams to the texts that contain them: the
// prefilter of sparse matching. A 3-gram of code points (21 bits each) packs into one
// 63-bit key, so keys never collide. Immutable once built; read by many threads.
//
// Cost: building is O(total code points) time and memory (one posting per distinct
// 3-gram of each text); a look-up is one hash probe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/robin_map.h>

namespace vorlith::metrics::detail {

constexpr std::size_t kGram = 3;

// The 3-grams of text, sorted, repeats kept (a text of n code points has n - 2).
void text_qgrams(std::u32string_view text, std::vector<std::uint64_t>& out);

// Packed grams keep the third code point in the low bits, which a table indexed by low
// bits would pile into a few buckets: mix every bit into the hash.
struct GramHash {
    std::size_t operator()(std::uint64_t g) const noexcept {
        g ^= g >> 31;
        g *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(g ^ (g >> 29));
    }
};

class QgramIndex {
  public:
    // Indexes texts (UTF-8) on the calling thread, checking for a stop between texts.
    explicit QgramIndex(std::span<const std::string_view> texts);

    // The positions of the texts containing gram, ascending; empty for an unknown gram.
    std::span<const std::uint32_t> postings(std::uint64_t gram) const noexcept;

  private:
    tsl::robin_map<std::uint64_t, std::uint32_t, GramHash> ids_;
    std::vector<std::uint64_t> starts_;  // postings of id k: [starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> postings_;
};

}  // namespace vorlith::metrics::detail
