// Date-key blocking: exact-key blocking (same pairs and order rules) on a key cut from
// a Text or Date value at its hyphens: Year the first part, Month the first two parts
// joined by a hyphen (the first part alone without a hyphen), Day the whole value. No
// case folding and no validation: every text has a key. Other values take no part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

enum class DateResolution : std::uint8_t { Year = 0, Month = 1, Day = 2 };

// "year", "month" or "day", exact and case-sensitive; nothing for any other name.
std::optional<DateResolution> date_resolution_from_name(std::string_view name) noexcept;

// The host error text for a name that selects nothing.
std::string unknown_date_resolution_message(std::string_view name);

// The key of a date text at a resolution (a view into text).
std::string_view date_key(std::string_view text, DateResolution resolution) noexcept;

class DateBlocking final : public BlockingStrategy {
  public:
    DateBlocking(std::string field, DateResolution resolution)
        : field_(std::move(field)), resolution_(resolution) {}

    const std::string& field() const noexcept { return field_; }
    DateResolution resolution() const noexcept { return resolution_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;
    GroupedPairs block_dedup_grouped(const RecordBatch& batch) const override;
    GroupedPairs block_link_grouped(const RecordBatch& left, const RecordBatch& right) const override;
    std::optional<KeyGroups> key_groups(const RecordBatch& batch) const override;

  private:
    std::string field_;
    DateResolution resolution_;
};

}  // namespace vorlith::blocking
