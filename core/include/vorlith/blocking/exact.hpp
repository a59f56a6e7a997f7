// Exact-key blocking: records whose field texts are byte-equal (no case folding, no
// trimming; the empty text is a key) are paired. A record whose field is absent or not
// Text is in no pair.
//
// Order. Dedup: groups in the order of their first (lowest) position; within a group
// every (a, b), a < b, in lexicographic order, so left < right. Link: by left position,
// then right position. Cost: O(records) expected plus the pairs; no cap on group size.
#pragma once

#include <string>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

class ExactBlocking final : public BlockingStrategy {
  public:
    explicit ExactBlocking(std::string field) : field_(std::move(field)) {}

    const std::string& field() const noexcept { return field_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;
    GroupedPairs block_dedup_grouped(const RecordBatch& batch) const override;
    GroupedPairs block_link_grouped(const RecordBatch& left, const RecordBatch& right) const override;
    std::optional<KeyGroups> key_groups(const RecordBatch& batch) const override;

  private:
    std::string field_;
};

}  // namespace vorlith::blocking
