// PhoneticAlgorithm: the closed enumeration of the ten coders, selected by name and
// stored in index files. It is itself a coder that delegates to the one it names
// (Double Metaphone gives its primary code, Daitch-Mokotoff its comma-joined codes).
//
// Binary form (little-endian, no padding): the member index as an unsigned 32-bit
// integer; for BeiderMorse one more byte, 0 or 1, the ashkenazi flag. The member order
// is part of the index file formats and must never change. Thread-safe value type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/phonetic/encoder.hpp"
#include "vorlith/result.hpp"

namespace vorlith::phonetic {

enum class PhoneticKind : std::uint32_t {
    Soundex = 0,
    Metaphone = 1,
    DoubleMetaphone = 2,
    Nysiis = 3,
    Caverphone = 4,
    ColognePhonetic = 5,
    BeiderMorse = 6,
    Phonex = 7,
    MatchRatingApproach = 8,
    DaitchMokotoff = 9,
};

inline constexpr std::uint32_t kPhoneticKindCount = 10;

class PhoneticAlgorithm final : public PhoneticEncoder {
  public:
    // ashkenazi is kept only for BeiderMorse; every other member has no field.
    PhoneticAlgorithm(PhoneticKind kind, bool ashkenazi = false) noexcept
        : kind_(kind), ashkenazi_(kind == PhoneticKind::BeiderMorse && ashkenazi) {}

    PhoneticKind kind() const noexcept { return kind_; }
    bool ashkenazi() const noexcept { return ashkenazi_; }

    std::string encode(std::string_view text) const override;

    friend bool operator==(const PhoneticAlgorithm& a, const PhoneticAlgorithm& b) noexcept {
        return a.kind_ == b.kind_ && a.ashkenazi_ == b.ashkenazi_;
    }

  private:
    PhoneticKind kind_;
    bool ashkenazi_;
};

// The member a name selects: exact and case-sensitive, no trimming. "beider_morse"
// gives the generic (non-Ashkenazi) variant; "mra" and "match_rating_approach" are the
// same member. Nothing for any other name.
std::optional<PhoneticAlgorithm> phonetic_algorithm_from_name(std::string_view name);

// The text of the host error for a name that selects nothing.
std::string unknown_phonetic_algorithm_message(std::string_view name);

// Appends the binary form.
void write_phonetic_algorithm(const PhoneticAlgorithm& algorithm, std::vector<std::byte>& out);

// Number of bytes write_phonetic_algorithm appends.
std::size_t encoded_size(const PhoneticAlgorithm& algorithm) noexcept;

// Reads one value starting at p (not past limit) and advances p past it. Fails with
// InvalidConfig "deserialization failed: ..." when the bytes end early, the index is
// not 0-9, or the Beider-Morse flag is not 0 or 1; p is then unspecified.
Result<PhoneticAlgorithm> read_phonetic_algorithm(const std::byte*& p, const std::byte* limit);

}  // namespace vorlith::phonetic
