// Random texts for differential tests: small alphabets (so that matches are common)
// mixing ASCII, two- and three-byte characters and astral code points.
#pragma once

#include <cstdint>
#include <random>
#include <string>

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
        std::uniform_int_distribution<std::size_t> pick(0, alphabet - 1);
        std::string out;
        for (std::size_t i = 0; i < len; ++i) {
            const std::size_t k = pick(rng_);
            const char32_t c = ascii_only || k % 2 == 0 ? static_cast<char32_t>('a' + k % 26)
                                                        : kWide[k % 8];
            text::append_utf8(out, c);
        }
        return out;
    }

    std::size_t size(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_);
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
    std::mt19937_64& rng() { return rng_; }

  private:
    std::mt19937_64 rng_;
};

}  // namespace vorlith::testing
