// Mask table of a pack of up to kLanes<T> candidates for the lane kernels: row c < 256
// is unit c, row 256 is all zeros (a unit no candidate holds), rows 257.. are the wider
// code points the pack holds. Reused across packs: only the rows a pack set are
// cleared for the next one.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "metrics/detail/lane_kernels.hpp"
#include "metrics/detail/pattern_masks.hpp"

namespace vorlith::metrics::detail {

template <class T>
class LaneTable {
  public:
    static constexpr std::size_t L = kLanes<T>;
    static constexpr std::uint32_t kZeroRow = 256;
    static constexpr std::size_t kFixedRows = 257;

    LaneTable() : rows_(kFixedRows * L, 0) {}

    // texts[k] (at most 8 * sizeof(T) units each) goes to lane k; count <= L.
    void assign(const std::u32string_view* texts, std::size_t count) {
        for (std::size_t k = 0; k < touched_.size(); ++k) {
            for (std::uint64_t bits = touched_[k]; bits != 0; bits &= bits - 1) {
                const std::size_t c = k * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                std::fill_n(&rows_[c * L], L, T{0});
            }
        }
        touched_ = {};
        rows_.resize(kFixedRows * L);
        std::size_t wide = 0;
        for (std::size_t k = 0; k < count; ++k)
            for (const char32_t c : texts[k]) wide += c >= 256;
        wide_.reset(wide);
        for (std::size_t k = 0; k < count; ++k) {
            const std::u32string_view t = texts[k];
            for (std::size_t pos = 0; pos < t.size(); ++pos) {
                const char32_t c = t[pos];
                std::size_t r;
                if (c < 256) {
                    r = c;
                    touched_[c / 64] |= 1ULL << (c % 64);
                } else {
                    r = kFixedRows + wide_.insert(c);
                    if (r * L == rows_.size()) rows_.resize(rows_.size() + L, T{0});
                }
                rows_[r * L + k] |= static_cast<T>(T{1} << pos);
            }
        }
    }

    std::uint32_t row_of(char32_t c) const noexcept {
        if (c < 256) return static_cast<std::uint32_t>(c);
        const std::int64_t r = wide_.find(c);
        return r < 0 ? kZeroRow : static_cast<std::uint32_t>(kFixedRows + static_cast<std::size_t>(r));
    }
    const T* rows() const noexcept { return rows_.data(); }

  private:
    std::vector<T> rows_;
    std::array<std::uint64_t, 4> touched_{};
    CodePointRows wide_;
};

}  // namespace vorlith::metrics::detail
