// Trimming the common prefix and suffix of two texts, which changes neither their edit
// distances nor the part of their longest common subsequence outside the affix, and
// often brings the rest under one 64-bit word.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlith::metrics::detail {

// Removes the common prefix and suffix from a and b; returns how many units it removed
// from each.
template <class U>
std::size_t trim_common_affix(std::basic_string_view<U>& a, std::basic_string_view<U>& b) {
    std::size_t trimmed = 0;
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
        ++trimmed;
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
        ++trimmed;
    }
    return trimmed;
}

}  // namespace vorlith::metrics::detail
