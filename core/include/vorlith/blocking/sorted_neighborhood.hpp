// Sorted-neighbourhood blocking: the records that have the field, sorted stably by
// their lower-cased text (bytes, a proper prefix first; equal texts keep position
// order), and each entry paired with the next window - 1 entries.
//
// Dedup emits (entry j, entry k) for j < k < j + window in sorted order, so left may be
// greater than right; order: by j, then k. Link sorts left entries then right entries
// together (on equal texts left before right); pairs of entries from different sides
// become (left, right), same-side pairs are skipped but still occupy the window.
// Cost: O(n log n) comparisons plus the pairs.
#pragma once

#include <cstdint>
#include <string>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

class SortedNeighborhood final : public BlockingStrategy {
  public:
    // A window below 2 is raised to 2.
    SortedNeighborhood(std::string field, std::uint64_t window)
        : field_(std::move(field)), window_(window < 2 ? 2 : window) {}

    const std::string& field() const noexcept { return field_; }
    std::uint64_t window() const noexcept { return window_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::string field_;
    std::uint64_t window_;
};

}  // namespace vorlith::blocking
