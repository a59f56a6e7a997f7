// Q-gram blocking: records sharing at least `threshold` q-gram occurrences of their
// lower-cased texts are paired. The q-grams of a text are its runs of q consecutive
// code points, one per start position, repeats included; a text of fewer than q code
// points has the whole text (also the empty one) as its only q-gram. Shared occurrences
// count occ_a(g) x occ_b(g) per q-gram g: texts aaaa and aaab share aaa twice at q = 3.
// A record is never paired with itself.
//
// Order: by left position, then right position (dedup pairs are (smaller, larger)).
// Cost: the sum over q-grams of (posting length)^2; common q-grams dominate.
#pragma once

#include <cstdint>
#include <string>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

class QgramBlocking final : public BlockingStrategy {
  public:
    // q and threshold of 0 are raised to 1.
    QgramBlocking(std::string field, std::uint64_t q, std::uint64_t threshold)
        : field_(std::move(field)), q_(q == 0 ? 1 : q), threshold_(threshold == 0 ? 1 : threshold) {}

    const std::string& field() const noexcept { return field_; }
    std::uint64_t q() const noexcept { return q_; }
    std::uint64_t threshold() const noexcept { return threshold_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::string field_;
    std::uint64_t q_;
    std::uint64_t threshold_;
};

}  // namespace vorlith::blocking
