// Match masks of a pattern for the bit-parallel kernels (Levenshtein, OSA, LCS,
// Jaro): for each unit c, the bit set of pattern positions holding c. Units are bytes
// (ASCII text) or code points. Lookup of an absent unit gives 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorlith::metrics::detail {

// Open-addressing map from code point (>= 256) to a row number; used by both tables.
class CodePointRows {
  public:
    void reset(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < 2 * expected + 2) cap <<= 1;
        if (count_ == 0 && keys_.size() == cap) return;  // already empty at this size
        keys_.assign(cap, kEmpty);
        rows_.assign(cap, 0);
        count_ = 0;
    }
    // Row of cp, adding a new row numbered count() when absent.
    std::uint32_t insert(char32_t cp) {
        std::size_t i = slot(cp);
        if (keys_[i] == kEmpty) {
            keys_[i] = cp;
            rows_[i] = count_++;
        }
        return rows_[i];
    }
    // Row of cp, or -1 when absent.
    std::int64_t find(char32_t cp) const noexcept {
        if (keys_.empty()) return -1;
        const std::size_t i = slot(cp);
        return keys_[i] == kEmpty ? -1 : static_cast<std::int64_t>(rows_[i]);
    }
    std::uint32_t count() const noexcept { return count_; }

  private:
    static constexpr char32_t kEmpty = 0xFFFFFFFF;
    std::size_t slot(char32_t cp) const noexcept {
        const std::size_t mask = keys_.size() - 1;
        std::size_t i = (static_cast<std::size_t>(cp) * 0x9E3779B1u) & mask;
        while (keys_[i] != kEmpty && keys_[i] != cp) i = (i + 1) & mask;
        return i;
    }
    std::vector<char32_t> keys_;
    std::vector<std::uint32_t> rows_;
    std::uint32_t count_ = 0;
};

// Masks of a pattern of at most 64 units, one word each.
class PatternMask64 {
  public:
    // pattern.size() <= 64. Only the entries the previous pattern set are cleared, so
    // a short pattern costs a few stores, not a table fill.
    template <class U>
    void assign(std::basic_string_view<U> pattern) {
        for (std::size_t k = 0; k < touched_count_; ++k) direct_[touched_[k]] = 0;
        touched_count_ = 0;
        if constexpr (sizeof(U) == 1) {
            for (std::size_t k = 0; k < pattern.size(); ++k) {
                touched_[touched_count_++] = pattern[k];
                direct_[pattern[k]] |= 1ULL << k;
            }
        } else {
            std::size_t wide = 0;
            for (char32_t c : pattern) wide += c >= 256;
            rows_.reset(wide);
            masks_.clear();
            for (std::size_t k = 0; k < pattern.size(); ++k) {
                const char32_t c = pattern[k];
                if (c < 256) {
                    touched_[touched_count_++] = static_cast<unsigned char>(c);
                    direct_[c] |= 1ULL << k;
                } else {
                    const std::uint32_t r = rows_.insert(c);
                    if (r == masks_.size()) masks_.push_back(0);
                    masks_[r] |= 1ULL << k;
                }
            }
        }
    }
    std::uint64_t get(unsigned char c) const noexcept { return direct_[c]; }
    std::uint64_t get(char32_t c) const noexcept {
        if (c < 256) return direct_[c];
        const std::int64_t r = rows_.find(c);
        return r < 0 ? 0 : masks_[static_cast<std::size_t>(r)];
    }

  private:
    std::array<std::uint64_t, 256> direct_{};
    std::array<unsigned char, 64> touched_{};
    std::size_t touched_count_ = 0;
    CodePointRows rows_;
    std::vector<std::uint64_t> masks_;
};

// Masks of a pattern of any length, ceil(m/64) words per unit. Storage is reused
// across assign calls.
class BlockPatternMasks {
  public:
    template <class U>
    void assign(std::basic_string_view<U> pattern) {
        const std::size_t words = (pattern.size() + 63) / 64;
        if (words <= stride_ && stride_ <= 2 * words) {
            // The table's rows hold this pattern's words (a pattern of fewer words than
            // a row holds, down to half, keeps the layout: lengths around a multiple of
            // 64 alternate between two counts): clearing only the rows the previous
            // pattern set is much cheaper than refilling all 256 rows.
            for (std::size_t g = 0; g < 256; g += 8) {
                std::uint64_t any;
                std::memcpy(&any, &seen_[g], sizeof any);
                if (any == 0) continue;
                for (std::size_t c = g; c < g + 8; ++c)
                    if (seen_[c] != 0) std::fill_n(&direct_[c * stride_], words_, 0);
                std::memset(&seen_[g], 0, sizeof any);
            }
        } else {
            stride_ = words;
            direct_.assign(256 * stride_, 0);
            seen_ = {};
        }
        words_ = words;
        wide_.clear();
        if constexpr (sizeof(U) == 1) {
            rows_.reset(0);
        } else {
            std::size_t wide = 0;
            for (char32_t c : pattern) wide += c >= 256;
            rows_.reset(wide);
        }
        if (zeros_.size() < words_) zeros_.resize(words_, 0);
        // A word of units at a time, with the table's address and stride in locals: the
        // stores into the table could otherwise alias them. A set row is marked by a
        // plain store, not a read-modify-write that would wait on the previous unit's.
        std::uint64_t* const direct = direct_.data();
        const std::size_t stride = stride_;
        for (std::size_t w = 0; w < words; ++w) {
            const std::size_t end = std::min(pattern.size(), 64 * w + 64);
            std::uint64_t bit = 1;
            for (std::size_t k = 64 * w; k < end; ++k, bit <<= 1) {
                const auto c = static_cast<char32_t>(pattern[k]);
                if (c < 256) {
                    direct[c * stride + w] |= bit;
                    seen_[c] = 1;
                } else {
                    const std::uint32_t r = rows_.insert(c);
                    if (static_cast<std::size_t>(r) * words == wide_.size())
                        wide_.resize(wide_.size() + words, 0);
                    wide_[r * words + w] |= bit;
                }
            }
        }
    }
    std::size_t words() const noexcept { return words_; }
    // The words of unit c.
    const std::uint64_t* get(char32_t c) const noexcept {
        if (c < 256) return &direct_[c * stride_];
        const std::int64_t r = rows_.find(c);
        return r < 0 ? zeros_.data() : &wide_[static_cast<std::size_t>(r) * words_];
    }

  private:
    std::size_t words_ = 0;
    std::size_t stride_ = 0;  // words per row of direct_, at least words_
    std::array<unsigned char, 256> seen_{};  // seen_[c]: row c of direct_ may be non-zero
    std::vector<std::uint64_t> direct_;
    std::vector<std::uint64_t> wide_;
    std::vector<std::uint64_t> zeros_;
    CodePointRows rows_;
};

}  // namespace vorlith::metrics::detail
