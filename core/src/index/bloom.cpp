/*
 * Implements a Bloom filter whose per-item bit positions come from double hashing. hash_pair
 * derives two 64-bit values from keys drawn once per process, and position i is (h1 + i*h2) mod
 * the bit count. create sizes the bit array and hash count from an expected item count and a
 * false-positive rate, while from_state rebuilds a filter from stored sizes and words. insert sets
 * the positions and counts each call, contains answers absent at the first clear bit, and
 * estimated_fp_rate works from that count.
 */
#include "vorlith/index/bloom.hpp"

#include <cmath>
#include <random>

#include "vorlith/sketch/minhash.hpp"

namespace vorlith::index {

namespace {

constexpr double kLn2 = 0.6931471805599453;
// ln 2 squared, the divisor in the optimal bit count.
constexpr double kLn2Squared = 0.4804530139182014;

// The process's hash keys: four for h1 (the keyed string hash of the MinHash family,
// which mixes every byte through wide multiplications) and one for h2.
struct Keys {
    sketch::HashKey h1;
    std::uint64_t h2;
};

const Keys& keys() {
    // The function-local static is initialised once, on first use, so every filter in the process
    // hashes with the same keys.
    static const Keys k = [] {
        std::random_device rd;
        auto draw = [&] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
        Keys out{};
        out.h1 = {draw(), draw(), draw(), draw()};
        out.h2 = draw();
        return out;
    }();
    return k;
}

struct HashPair {
    std::uint64_t h1;
    std::uint64_t h2;
};

inline HashPair hash_pair(std::string_view item) noexcept {
    const Keys& k = keys();
    const std::uint64_t h1 = sketch::keyed_hash(k.h1, item);
    // A second keyed mix of h1: the 128-bit product folded onto 64 bits.
    const unsigned __int128 p = static_cast<unsigned __int128>(h1 ^ k.h2) * 0x9FB21C651E98DF25ULL;
    return {h1, static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64)};
}

}  // namespace

Result<BloomFilter> BloomFilter::from_state(std::uint64_t num_bits, std::uint64_t num_hashes,
                                            std::uint64_t count, std::vector<std::uint64_t> words) {
    // The word vector must hold exactly ceil(num_bits / 64) words: 65 or 128 bits need 2 words,
    // 129 need 3.
    if (num_bits == 0 || num_hashes == 0 || words.size() != num_bits / 64 + (num_bits % 64 != 0)) {
        return invalid_config("bloom filter state does not fit its sizes");
    }
    BloomFilter filter(0, num_hashes);
    filter.bits_ = std::move(words);
    filter.num_bits_ = num_bits;
    filter.count_ = count;
    return filter;
}

Result<BloomFilter> BloomFilter::create(std::uint64_t expected_items, double fp_rate) {
    if (expected_items == 0) return invalid_config("expected_items must be > 0");
    if (!(fp_rate > 0.0 && fp_rate < 1.0)) return invalid_config("fp_rate must be in (0, 1)");
    const double n = static_cast<double>(expected_items);
    // Optimal bit count m = -n ln p / (ln 2)^2; for n = 1000 and p = 0.01 this is 9585.06, rounded
    // up to 9586.
    const double bits = std::ceil(n * std::log(fp_rate) / -kLn2Squared);
    // 2^64 is the first double past the range; a bit count there would saturate or wrap
    // the word count to 0.
    if (!(bits < 18446744073709551616.0)) {
        return invalid_config("the bit count for expected_items and fp_rate overflows 64 bits");
    }
    std::uint64_t m = bits > 0.0 ? static_cast<std::uint64_t>(bits) : 0;
    // At least one full 64-bit word, so the word count is never 0.
    if (m < 64) m = 64;
    // Optimal hash count ceil(m / n * ln 2): 9586 / 1000 * 0.693 = 6.64, giving 7.
    std::uint64_t k = static_cast<std::uint64_t>(std::ceil(static_cast<double>(m) / n * kLn2));
    if (k < 1) k = 1;
    return BloomFilter(m, k);
}

void BloomFilter::insert(std::string_view item) noexcept {
    const auto [h1, h2] = hash_pair(item);
    for (std::uint64_t i = 0; i < num_hashes_; ++i) {
        // The sum wraps modulo 2^64 before the reduction, which keeps every position below
        // num_bits_.
        const std::uint64_t b = (h1 + i * h2) % num_bits_;
        bits_[b / 64] |= std::uint64_t{1} << (b % 64);
    }
    // Counted per call, so inserting one item twice raises the count that estimated_fp_rate uses.
    ++count_;
}

bool BloomFilter::contains(std::string_view item) const noexcept {
    const auto [h1, h2] = hash_pair(item);
    for (std::uint64_t i = 0; i < num_hashes_; ++i) {
        const std::uint64_t b = (h1 + i * h2) % num_bits_;
        if ((bits_[b / 64] & (std::uint64_t{1} << (b % 64))) == 0) return false;
    }
    return true;
}

double BloomFilter::estimated_fp_rate() const noexcept {
    const double k = static_cast<double>(num_hashes_);
    // (1 - e^(-k n / m))^k, with n the number of insert calls.
    return std::pow(1.0 - std::exp(-k * static_cast<double>(count_) / static_cast<double>(num_bits_)), k);
}

}  // namespace vorlith::index
