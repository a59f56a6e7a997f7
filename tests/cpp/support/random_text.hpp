// Random texts for differential tests: small alphabets (so that matches are common)
// mixing ASCII, two- and three-byte characters and astral code points.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/text/code_units.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::testing {

class RandomText {
  public:
    explicit RandomText(std::uint64_t seed) : rng_(seed) {}

    // A text of exactly len code points drawn from an alphabet of `alphabet` symbols;
    // ascii_only keeps every symbol below 0x80.
    std::string make(std::size_t len, std::size_t alphabet, bool ascii_only) {
        static constexpr char32_t kWide[] = {U'é', U'ß', U'ж', U'中', U'\U0001F600', U'\U00010348',
                                             U'ü', U'Ω'};
        static constexpr char32_t kLatin1[] = {U'é', U'ß', U'ü', U'\u00FF'};
        std::uniform_int_distribution<std::size_t> pick(0, alphabet - 1);
        std::string out;
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t k = pick(rng_);
            const char32_t c = ascii_only || k % 2 == 0 ? static_cast<char32_t>('a' + k % 26)
                               : latin1_             ? kLatin1[k % 4]
                                                     : kWide[k % 8];
            text::append_utf8(out, c);
        }
        return out;
    }

    // From now on, the symbols above 0x7F are all below 0x100 (or not).
    void latin1(bool on) { latin1_ = on; }

    std::size_t size(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
    // A width of held code points: 1, 2 or 4 bytes.
    std::uint8_t width() { return static_cast<std::uint8_t>(1u << size(0, 2)); }
    std::mt19937_64& rng() { return rng_; }

  private:
    std::mt19937_64 rng_;
    bool latin1_ = false;
};

// A text held as fixed-width code points of the narrowest width that holds it (at least
// min_width), as a host holds its strings.
class HeldText {
  public:
    explicit HeldText(std::string_view utf8, std::uint8_t min_width = 1)
        : cps_(text::decode_utf8(utf8)), width_(min_width) {
        for (const char32_t c : cps_) {
            if (c >= 0x10000) width_ = 4;
            else if (c >= 0x100 && width_ < 2) width_ = 2;
        }
        for (const char32_t c : cps_) {
            narrow_.push_back(static_cast<std::uint8_t>(c));
            wide_.push_back(static_cast<std::uint16_t>(c));
        }
    }
    text::CodeUnits units() const {
        const void* data = width_ == 1 ? static_cast<const void*>(narrow_.data())
                           : width_ == 2 ? static_cast<const void*>(wide_.data())
                                         : static_cast<const void*>(cps_.data());
        return text::CodeUnits{data, cps_.size(), width_};
    }

  private:
    std::u32string cps_;
    std::vector<std::uint8_t> narrow_;
    std::vector<std::uint16_t> wide_;
    std::uint8_t width_;
};

}  // namespace vorlith::testing
