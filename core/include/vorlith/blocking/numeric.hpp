// Numeric-bucket blocking. The value of a record: a Float as is, an Integer as a float,
// a Text parsed as a decimal floating-point number (the whole text, no surrounding
// blanks; a leading '+' is allowed; inf and nan spellings parse); anything else, or a
// text that does not parse, takes no part. Its bucket: floor(value / bucket_size) as a
// signed 64-bit integer with saturation (NaN gives 0). Records in the same or in
// adjacent buckets are paired; buckets at the ends of the integer range have no
// neighbour beyond it. Any bucket_size is accepted: 0, negative and non-finite sizes
// give saturated or NaN quotients and so still a consistent pairing.
//
// Order. Dedup: first the pairs within each bucket (buckets ascending, (a, b) a < b
// lexicographic), then the pairs of each bucket b with b + 1 (buckets ascending, by the
// member of b then of b + 1), each as (smaller, larger). Link: by left position; for
// each, the right members of buckets b - 1, b, b + 1 in ascending position order.
// Cost: O(records) expected plus the pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

class NumericBlocking final : public BlockingStrategy {
  public:
    NumericBlocking(std::string field, double bucket_size)
        : field_(std::move(field)), bucket_size_(bucket_size) {}

    const std::string& field() const noexcept { return field_; }
    double bucket_size() const noexcept { return bucket_size_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::string field_;
    double bucket_size_;
};

// The number a text spells (see NumericBlocking), or nothing.
std::optional<double> parse_number(std::string_view text) noexcept;

// floor(value / bucket_size) saturated to the signed 64-bit range; NaN gives 0.
std::int64_t numeric_bucket(double value, double bucket_size) noexcept;

}  // namespace vorlith::blocking
