// MinHash LSH blocking: records whose lower-cased texts have equal values in at least
// one band of their MinHash signatures (shingles of 3 code points, num_hashes hash
// functions, the band layout of sketch/minhash.hpp) are paired. With num_hashes 0 every
// record with the field has the one empty band, so all of them pair.
//
// Order: by left position, then right position (dedup pairs are (smaller, larger)).
// A pair meeting in several bands is produced at its first band only (checked by
// comparing the earlier bands, so no set of pairs is kept).
// Cost: one signature per record (O(shingles x num_hashes)); per band a sort of the
// records by a fingerprint of their band values (buckets are runs of it; values are
// compared, so fingerprint collisions never merge buckets), plus the bucket members.
#pragma once

#include <cstdint>
#include <string>

#include "vorlith/blocking/strategy.hpp"
#include "vorlith/result.hpp"

namespace vorlith::blocking {

class LshBlocking final : public BlockingStrategy {
  public:
    static constexpr std::uint64_t kShingleSize = 3;

    // Fails with InvalidConfig "num_bands must be at least 1" when num_bands is 0, so
    // that a run with such a blocker fails before any work.
    static Result<LshBlocking> create(std::string field, std::uint64_t num_hashes,
                                      std::uint64_t num_bands);

    const std::string& field() const noexcept { return field_; }
    std::uint64_t num_hashes() const noexcept { return num_hashes_; }
    std::uint64_t num_bands() const noexcept { return num_bands_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    LshBlocking(std::string field, std::uint64_t num_hashes, std::uint64_t num_bands)
        : field_(std::move(field)), num_hashes_(num_hashes), num_bands_(num_bands) {}

    std::string field_;
    std::uint64_t num_hashes_;
    std::uint64_t num_bands_;
};

}  // namespace vorlith::blocking
