// Pairs of records with equal keys: the shared engine of exact, phonetic and date
// blocking. Keys are views (valid for the call); a missing key takes no part.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking::detail {

using Keys = std::span<const std::optional<std::string_view>>;

// Groups in order of their first position; within a group every (a, b), a < b, in
// lexicographic order. The groups are the records' key groups (GroupedPairs).
GroupedPairs key_pairs_dedup(Keys keys);

// By left position, then right position; both sides grouped by the right side's keys.
GroupedPairs key_pairs_link(Keys left, Keys right);

// The records grouped by key (KeyGroups).
KeyGroups key_groups_of(Keys keys);

}  // namespace vorlith::blocking::detail
