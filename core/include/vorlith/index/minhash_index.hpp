// MinHashIndex: locality-sensitive banding over MinHash signatures of character
// shingles (sketch/minhash.hpp, the same signatures and bands as LSH blocking), for
// finding the strings whose estimated Jaccard similarity to a query passes a threshold.
//
// Every stored string keeps its signature; the signature is cut into bands and each
// (band position, band values) is a bucket. A query's candidates are the live strings
// that share at least one bucket with it; each is scored by the fraction of signature
// positions on which the two agree. Removal is soft: a removed string keeps its
// signature and buckets and is filtered from results. Indices count from 0 in insertion
// order and are never reused.
//
// Buckets are a table from a 64-bit fingerprint of (position, values) to the newest
// string of the bucket, and a chain through the older ones; strings whose band merely
// shares the fingerprint are told apart by comparing the stored values, so candidates
// are exactly the strings that share a band.
//
// Units: shingles count code points. Thread-safety: const methods may run concurrently;
// mutation needs exclusive access. Complexity: a signature costs O(shingles x num_hashes)
// (build computes them on the worker pool); a query costs one signature, one table probe
// per band and O(num_hashes) per string met in its buckets.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/index/ledger.hpp"
#include "vorlith/index/persistence.hpp"
#include "vorlith/index/text_arena.hpp"
#include "vorlith/sketch/minhash.hpp"

namespace vorlith::index {

// One query result: the string's index, the stored string and the estimated similarity.
struct MinHashMatch {
    std::uint64_t index;
    std::string value;
    double similarity;

    bool operator==(const MinHashMatch&) const = default;
};

class MinHashIndex {
  public:
    // Fails with InvalidConfig "num_bands must be at least 1" for num_bands 0, and with
    // InvalidConfig "window size must be non-zero" for shingle_size 0 when there is a
    // string to shingle (an empty index with shingle_size 0 is built; its insertions and
    // queries fail so).
    static Result<MinHashIndex> build(std::span<const std::string_view> strings,
                                      std::uint64_t num_hashes, std::uint64_t num_bands,
                                      std::uint64_t shingle_size);

    // Stores s under the next index and returns it. Fails as build does for shingle_size 0.
    Result<std::uint64_t> insert(std::string_view s);
    // False for an index never assigned or already removed.
    bool remove(std::uint64_t index) { return ledger_.remove(index); }

    // The live strings sharing a band with q whose estimate is at least threshold, by
    // estimate descending, then index ascending. Fails as build does for shingle_size 0.
    Result<std::vector<MinHashMatch>> query(std::string_view q, double threshold) const;

    // The number of live strings.
    std::uint64_t size() const noexcept { return ledger_.size(); }
    // The number of strings ever stored (the next index).
    std::uint64_t stored() const noexcept { return spans_.size(); }
    std::string_view value(std::uint64_t index) const noexcept { return text_.view(spans_[index]); }
    std::span<const std::uint64_t> signature(std::uint64_t index) const noexcept {
        return {signatures_.data() + index * num_hashes_, num_hashes_};
    }
    bool is_removed(std::uint64_t index) const { return ledger_.is_deleted(index); }

    std::uint64_t num_hashes() const noexcept { return num_hashes_; }
    std::uint64_t num_bands() const noexcept { return num_bands_; }
    std::uint64_t shingle_size() const noexcept { return shingle_size_; }
    // How signatures are cut: layout().count bands of layout().width values.
    const sketch::BandLayout& layout() const noexcept { return layout_; }

    // The fraction of positions on which two signatures agree; 0 when their lengths
    // differ or are 0.
    static double estimate(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept;

    // Estimated heap bytes.
    std::uint64_t memory_usage() const;

    // File form: strings, signatures (each a counted list of num_hashes values),
    // num_hashes, num_bands, shingle_size, removed indices. Buckets are rebuilt on load.
    Status encode(Encoder& e) const;
    static Result<MinHashIndex> decode(io::ByteReader& r);

  private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    struct Identity {
        std::size_t operator()(std::uint64_t x) const noexcept { return x; }
    };

    MinHashIndex(std::uint64_t num_hashes, std::uint64_t num_bands, std::uint64_t shingle_size,
                 sketch::BandLayout layout)
        : num_hashes_(num_hashes), num_bands_(num_bands), shingle_size_(shingle_size), layout_(layout) {
        // Robin Hood probing stays short when full; most slots of an index are in use.
        heads_.max_load_factor(0.8f);
    }

    // The fingerprint of band p of a signature.
    std::uint64_t fingerprint(std::span<const std::uint64_t> sig, std::size_t p) const noexcept;
    // Stores strings with their signatures (computed on the worker pool when there are
    // many) and posts their bands. On failure, allocation failure included, the index is
    // as it was.
    Status append(std::span<const std::string_view> strings);
    // Posts the bands of the strings [first, stored()) to their buckets; if that fails to
    // allocate or is stopped, the buckets are as they were (the chain entries of those
    // strings are the caller's to drop).
    void post_bands(std::uint64_t first);
    // Takes the bands of string i, from band `bands` - 1 down to 0, off their buckets,
    // where they are the newest entries.
    void unpost(std::uint64_t i, std::size_t bands);

    TextArena text_;
    std::vector<TextSpan> spans_;
    std::vector<std::uint64_t> signatures_;  // num_hashes_ values per string, by index
    std::uint64_t num_hashes_;
    std::uint64_t num_bands_;
    std::uint64_t shingle_size_;
    sketch::BandLayout layout_;
    Ledger ledger_;
    // fingerprint -> newest string of the bucket; chain_[i * layout_.count + p] is the
    // next older string in the bucket of band p of string i (kNone at the end).
    tsl::robin_map<std::uint64_t, std::uint64_t, Identity> heads_;
    std::vector<std::uint64_t> chain_;
};

}  // namespace vorlith::index
