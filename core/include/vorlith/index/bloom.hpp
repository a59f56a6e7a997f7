// BloomFilter: probabilistic membership of strings. contains(s) is true for every
// string ever inserted (no false negatives) and false for a string never inserted
// except with about the configured probability.
//
// For n expected items and false-positive rate p the filter holds
// m = ceil(n ln p / -(ln 2)^2) bits (at least 64) in 64-bit words and sets
// k = ceil(m / n ln 2) bits per item, at positions (h1 + i h2) mod m for i < k (double
// hashing, the sum wrapping modulo 2^64), where h1 is a keyed hash of the item's UTF-8
// bytes and h2 a keyed mix of h1. The keys are drawn at random once per process, so bit
// positions mean nothing outside the process, and the filter is never saved.
//
// Thread-safety: const methods may run concurrently; insert needs exclusive access.
// Complexity: O(bytes + k) per call; memory m / 8 bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::index {

class BloomFilter {
  public:
    // Fails with InvalidConfig "expected_items must be > 0" for expected_items 0,
    // "fp_rate must be in (0, 1)" for a rate not strictly between 0 and 1 (NaN included),
    // and a message naming the overflow when the bit count does not fit in 64 bits.
    static Result<BloomFilter> create(std::uint64_t expected_items, double fp_rate);
    // A filter with exactly this state (that of another filter): InvalidConfig unless
    // num_bits and num_hashes are at least 1 and words holds ceil(num_bits / 64) words.
    static Result<BloomFilter> from_state(std::uint64_t num_bits, std::uint64_t num_hashes,
                                          std::uint64_t count, std::vector<std::uint64_t> words);
    const std::vector<std::uint64_t>& words() const noexcept { return bits_; }

    // Sets the item's k bits; count() grows by one on every call.
    void insert(std::string_view item) noexcept;
    // Whether all the item's k bits are set.
    bool contains(std::string_view item) const noexcept;

    // The number of insert calls (also its size, as for the other indexes).
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t size() const noexcept { return count_; }
    std::uint64_t num_bits() const noexcept { return num_bits_; }
    std::uint64_t num_hashes() const noexcept { return num_hashes_; }
    std::uint64_t word_count() const noexcept { return bits_.size(); }
    // (1 - e^(-k count / m))^k: 0 while empty.
    double estimated_fp_rate() const noexcept;
    // 8 bytes per word plus the filter's own 48.
    std::uint64_t memory_usage() const noexcept { return 8 * word_count() + 48; }

  private:
    BloomFilter(std::uint64_t num_bits, std::uint64_t num_hashes)
        : bits_((num_bits + 63) / 64, 0), num_bits_(num_bits), num_hashes_(num_hashes) {}

    std::vector<std::uint64_t> bits_;
    std::uint64_t num_bits_;
    std::uint64_t num_hashes_;
    std::uint64_t count_ = 0;
};

}  // namespace vorlith::index
