// Metaphone, Double Metaphone and Caverphone: consonant-skeleton coders. Each looks only
// at the ASCII letters of its UTF-8 input and returns ASCII:
//   metaphone          uppercase letters and the digit 0 (for TH), no length limit,
//                      empty without letters;
//   double_metaphone   a primary and an alternate code of at most four characters each,
//                      always of equal length, both empty without letters;
//   caverphone         exactly ten characters, uppercase letters and the digit 1.
// All are O(bytes of input) and safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vorlith/phonetic/encoder.hpp"

namespace vorlith::phonetic {

std::string metaphone(std::string_view text);
std::string caverphone(std::string_view text);

struct DoubleMetaphoneCodes {
    std::string primary;
    std::string alternate;
    friend bool operator==(const DoubleMetaphoneCodes&, const DoubleMetaphoneCodes&) = default;
};
DoubleMetaphoneCodes double_metaphone(std::string_view text);

struct Metaphone final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return metaphone(text); }
};
struct Caverphone final : PhoneticEncoder {
    std::string encode(std::string_view text) const override { return caverphone(text); }
};
// As a one-code coder it gives the primary code.
struct DoubleMetaphone final : PhoneticEncoder {
    std::string encode(std::string_view text) const override {
        return double_metaphone(text).primary;
    }
    DoubleMetaphoneCodes encode_both(std::string_view text) const {
        return double_metaphone(text);
    }
};

}  // namespace vorlith::phonetic
