// Phonetic-key blocking: exact-key blocking (same pairs, same order rules) on the
// phonetic code of the field text under one coder. Texts whose codes are both empty
// share the key. Cost: one code per record plus exact-key blocking.
#pragma once

#include <string>

#include "vorlith/blocking/strategy.hpp"
#include "vorlith/phonetic/algorithm.hpp"

namespace vorlith::blocking {

class PhoneticBlocking final : public BlockingStrategy {
  public:
    PhoneticBlocking(std::string field, phonetic::PhoneticAlgorithm algorithm)
        : field_(std::move(field)), algorithm_(algorithm) {}

    const std::string& field() const noexcept { return field_; }
    const phonetic::PhoneticAlgorithm& algorithm() const noexcept { return algorithm_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;
    GroupedPairs block_dedup_grouped(const RecordBatch& batch) const override;
    GroupedPairs block_link_grouped(const RecordBatch& left, const RecordBatch& right) const override;
    std::optional<KeyGroups> key_groups(const RecordBatch& batch) const override;

  private:
    std::string field_;
    phonetic::PhoneticAlgorithm algorithm_;
};

}  // namespace vorlith::blocking
