// Match masks of a pattern for the bit-parallel kernels (Levenshtein, OSA, LCS,
// Jaro): for each unit c, the bit set of pattern positions holding c. Units are bytes
// (ASCII text) or code points. Lookup of an absent unit gives 0.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlith::metrics::detail {

// Open-addressing map from code point (>= 256) to a row number; used by both tables.
class CodePointRows {
  public:
    void reset(std::size_t expected) {
        std::size_t cap = 16;
        while (cap < 2 * expected + 2) cap <<= 1;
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
        if (words == words_) {
            // Same layout as the previous pattern: clearing only the rows it set is
            // much cheaper than refilling the whole 256-row table.
            for (std::size_t k = 0; k < 4; ++k) {
                for (std::uint64_t bits = touched_[k]; bits != 0; bits &= bits - 1) {
                    const std::size_t c = k * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    std::fill_n(&direct_[c * words_], words_, 0);
                }
            }
        } else {
            words_ = words;
            direct_.assign(256 * words_, 0);
        }
        touched_ = {};
        wide_.clear();
        if constexpr (sizeof(U) == 1) {
            rows_.reset(0);
        } else {
            std::size_t wide = 0;
            for (char32_t c : pattern) wide += c >= 256;
            rows_.reset(wide);
        }
        zeros_.assign(words_, 0);
        for (std::size_t k = 0; k < pattern.size(); ++k) {
            const auto c = static_cast<char32_t>(pattern[k]);
            const std::uint64_t bit = 1ULL << (k % 64);
            if (c < 256) {
                direct_[c * words_ + k / 64] |= bit;
                touched_[c / 64] |= 1ULL << (c % 64);
            } else {
                const std::uint32_t r = rows_.insert(c);
                if (static_cast<std::size_t>(r) * words_ == wide_.size())
                    wide_.resize(wide_.size() + words_, 0);
                wide_[r * words_ + k / 64] |= bit;
            }
        }
    }
    std::size_t words() const noexcept { return words_; }
    // The words of unit c.
    const std::uint64_t* get(char32_t c) const noexcept {
        if (c < 256) return &direct_[c * words_];
        const std::int64_t r = rows_.find(c);
        return r < 0 ? zeros_.data() : &wide_[static_cast<std::size_t>(r) * words_];
    }

  private:
    std::size_t words_ = 0;
    std::array<std::uint64_t, 4> touched_{};  // bit c: row c of direct_ may be non-zero
    std::vector<std::uint64_t> direct_;
    std::vector<std::uint64_t> wide_;
    std::vector<std::uint64_t> zeros_;
    CodePointRows rows_;
};

}  // namespace vorlith::metrics::detail
