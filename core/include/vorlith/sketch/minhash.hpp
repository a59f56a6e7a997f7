// The MinHash family shared by LSH blocking and the MinHash index: character shingles
// of a lower-cased text, a signature of num_hashes keyed 64-bit hashes (the minimum of
// hash f over the shingles), and the cutting of a signature into bands.
//
// Everything here is a fixed function of its input: no per-process seed, so signatures
// and band keys are the same in every run and may be stored in files. Shingles count
// code points; the hash reads the UTF-8 bytes of each shingle. Thread-safe (immutable
// values only). A signature costs O(shingles x num_hashes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::sketch {

// The four 64-bit keys of the keyed string hash.
struct HashKey {
    std::uint64_t k0;
    std::uint64_t k1;
    std::uint64_t k2;
    std::uint64_t k3;
};

// The keyed hash of a byte string (a short, wide-multiply mixing hash; the constants
// and the reading of the bytes are fixed because signatures are stored in files).
std::uint64_t keyed_hash(const HashKey& key, std::string_view bytes) noexcept;

// The key of hash function f of a signature: (f, 31 f, 37 f, 41 f), wrapping.
constexpr HashKey minhash_key(std::uint64_t f) noexcept { return {f, 31 * f, 37 * f, 41 * f}; }

// The distinct shingles of text: it is lower-cased (full Unicode mapping); a text of
// fewer than shingle_size code points is its own single shingle (also when empty);
// otherwise every run of shingle_size consecutive code points is one. Sorted by bytes.
// Fails with InvalidConfig "window size must be non-zero" when shingle_size is 0.
Result<std::vector<std::string>> shingles(std::string_view text, std::size_t shingle_size);

// The signature of a shingle set: value f (f = 0 .. num_hashes-1) is the minimum over
// the shingles of keyed_hash(minhash_key(f), shingle), starting from 2^64 - 1.
std::vector<std::uint64_t> signature_of_shingles(std::span<const std::string> shingle_set,
                                                 std::size_t num_hashes);

// Shingles, then signature. Fails as shingles does.
Result<std::vector<std::uint64_t>> minhash_signature(std::string_view text, std::size_t num_hashes,
                                                     std::size_t shingle_size);

namespace detail {

// The per-function part of the hash state, fixed before any byte is read.
struct MinHashKey {
    std::uint64_t head;  // state before the mixing step, less the length term
    std::uint64_t pad;
    std::uint64_t e0;
    std::uint64_t e1;
};

// A shingle as the hash reads it: the two words of its mixing step and the length
// term of the state.
struct ShingleWords {
    std::uint64_t x;
    std::uint64_t y;
    std::uint64_t len_term;
};

}  // namespace detail

// Computes signatures of many texts with one set of parameters, keeping its scratch
// between calls. Not thread-safe: use one per thread.
class MinHasher {
  public:
    // Fails with InvalidConfig "window size must be non-zero" for shingle_size 0.
    static Result<MinHasher> create(std::size_t num_hashes, std::size_t shingle_size);

    std::size_t num_hashes() const noexcept { return num_hashes_; }
    std::size_t shingle_size() const noexcept { return shingle_size_; }

    // Writes the num_hashes values of text's signature to out (resized).
    void signature(std::string_view text, std::vector<std::uint64_t>& out);

  private:
    MinHasher(std::size_t num_hashes, std::size_t shingle_size)
        : num_hashes_(num_hashes), shingle_size_(shingle_size) {}

    std::size_t num_hashes_;
    std::size_t shingle_size_;
    std::vector<detail::MinHashKey> keys_;
    std::string lowered_;
    std::vector<std::size_t> starts_;
    std::vector<detail::ShingleWords> words_;
    std::vector<std::string_view> pieces_;
};

// How a signature of `length` values is cut into bands for `num_bands` requested
// bands: when length < num_bands the whole signature is one band; otherwise runs of
// width = floor(length / num_bands) values from the start, the last run possibly
// shorter, so count = ceil(length / width) (which exceeds num_bands when num_bands
// does not divide length: 100 values in 30 bands give 33 bands of 3 and one of 1).
struct BandLayout {
    std::size_t length;  // values in the signature
    std::size_t width;   // values per band (the last band may hold fewer)
    std::size_t count;   // number of bands

    // The values of band p (p < count) of a signature of this length.
    std::span<const std::uint64_t> band(std::span<const std::uint64_t> signature,
                                        std::size_t p) const noexcept {
        const std::size_t begin = p * width;
        const std::size_t end = begin + width < length ? begin + width : length;
        return signature.subspan(begin, end - begin);
    }
};

// Fails with InvalidConfig "num_bands must be at least 1" when num_bands is 0 (there is
// no band width then); never divides by zero.
Result<BandLayout> band_layout(std::size_t length, std::size_t num_bands);

}  // namespace vorlith::sketch
