// Mask table of a pack of up to kLanes<T> candidates for the lane kernels: row c < 256
// is unit c, row 256 is all zeros (a unit no candidate holds), rows 257.. are the wider
// code points the pack holds. Reused across packs: release() clears only the rows the
// pack set.
#pragma once

#include <algorithm>
#include <array>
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

    // texts[k] (at most 8 * sizeof(T) units each) goes to lane k; count <= L. The
    // table must be clear (new, or released).
    void assign(const std::u32string_view* texts, std::size_t count) {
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
                } else {
                    r = kFixedRows + wide_.insert(c);
                    if (r * L == rows_.size()) rows_.resize(rows_.size() + L, T{0});
                }
                rows_[r * L + k] |= static_cast<T>(T{1} << pos);
            }
        }
    }

    // Clears what assign(texts, count) set.
    void release(const std::u32string_view* texts, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            for (const char32_t c : texts[k])
                if (c < 256) std::fill_n(&rows_[c * L], L, T{0});
        rows_.resize(kFixedRows * L);
    }

    void query_rows(std::u32string_view query, std::vector<std::uint32_t>& out) const {
        out.resize(query.size());
        for (std::size_t x = 0; x < query.size(); ++x) out[x] = row_of(query[x]);
    }
    std::uint32_t row_of(char32_t c) const noexcept {
        if (c < 256) return static_cast<std::uint32_t>(c);
        const std::int64_t r = wide_.find(c);
        return r < 0 ? kZeroRow
                     : static_cast<std::uint32_t>(kFixedRows + static_cast<std::size_t>(r));
    }
    const T* rows() const noexcept { return rows_.data(); }

  private:
    std::vector<T> rows_;
    CodePointRows wide_;
};

}  // namespace vorlith::metrics::detail

namespace vorlith::metrics::detail {

// Mask table of a pack for one fixed query: only units of the query get a row (row r
// for the r-th distinct unit), so packing skips every other unit and clearing touches
// a few rows. The query has at most 250 units.
template <class T>
class QueryLaneTable {
  public:
    static constexpr std::size_t L = kLanes<T>;

    explicit QueryLaneTable(std::u32string_view query) {
        direct_.fill(kNone);
        std::size_t wide = 0;
        for (const char32_t c : query) wide += c >= 256;
        wide_.reset(wide);
        for (const char32_t c : query) {
            std::uint8_t id;
            if (c < 256) {
                if (direct_[c] == kNone) direct_[c] = static_cast<std::uint8_t>(count_++);
                id = direct_[c];
            } else {
                const std::uint32_t r = wide_.insert(c);
                if (r == wide_ids_.size()) wide_ids_.push_back(static_cast<std::uint8_t>(count_++));
                id = wide_ids_[r];
            }
            text_rows_.push_back(id);
        }
        // Units outside the query write to spare rows that no query unit reads, so
        // packing has no branch on membership. Different units take different spare
        // rows, so a candidate's writes to them rarely form a chain of dependent
        // read-modify-writes of one address.
        spare_ = static_cast<std::uint8_t>(count_);
        for (std::size_t c = 0; c < direct_.size(); ++c)
            if (direct_[c] == kNone) direct_[c] = static_cast<std::uint8_t>(spare_ + c % kSpares);
        rows_.assign((count_ + kSpares) * L, T{0});
    }

    void assign(const std::u32string_view* texts, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            const std::u32string_view t = texts[k];
            for (std::size_t pos = 0; pos < t.size(); ++pos) {
                const char32_t c = t[pos];
                std::size_t id;
                if (c < 256) {
                    id = direct_[c];
                } else {
                    const std::int64_t r = wide_.find(c);
                    id = r < 0 ? spare_ : wide_ids_[static_cast<std::size_t>(r)];
                }
                rows_[id * L + k] |= static_cast<T>(T{1} << pos);
            }
        }
    }
    void release(const std::u32string_view*, std::size_t) {
        std::fill(rows_.begin(), rows_.end(), T{0});
    }
    // The row of each unit of the query given at construction.
    void query_rows(std::u32string_view, std::vector<std::uint32_t>& out) const {
        out = text_rows_;
    }
    const T* rows() const noexcept { return rows_.data(); }

  private:
    static constexpr std::uint8_t kNone = 0xFF;
    static constexpr std::size_t kSpares = 4;
    std::array<std::uint8_t, 256> direct_;
    CodePointRows wide_;
    std::vector<std::uint8_t> wide_ids_;
    std::vector<std::uint32_t> text_rows_;
    std::size_t count_ = 0;
    std::uint8_t spare_ = 0;
    std::vector<T> rows_;
};

}  // namespace vorlith::metrics::detail
