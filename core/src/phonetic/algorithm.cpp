// The algorithm enumeration: delegation, names and the binary form.
#include "vorlith/phonetic/algorithm.hpp"

#include <array>
#include <cstring>
#include <string>

#include "vorlith/phonetic/beider_morse.hpp"
#include "vorlith/phonetic/classic.hpp"
#include "vorlith/phonetic/daitch_mokotoff.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::phonetic {

// Each kind delegates to its own coder. Double Metaphone yields only its primary code here, and
// Beider-Morse is the only kind that reads the ashkenazi_ flag.
std::string PhoneticAlgorithm::encode(std::string_view text) const {
    switch (kind_) {
        case PhoneticKind::Soundex: return soundex(text);
        case PhoneticKind::Metaphone: return metaphone(text);
        case PhoneticKind::DoubleMetaphone: return double_metaphone(text).primary;
        case PhoneticKind::Nysiis: return nysiis(text);
        case PhoneticKind::Caverphone: return caverphone(text);
        case PhoneticKind::ColognePhonetic: return cologne_phonetic(text);
        case PhoneticKind::BeiderMorse: return beider_morse(text, ashkenazi_);
        case PhoneticKind::Phonex: return phonex(text);
        case PhoneticKind::MatchRatingApproach: return mra_encode(text);
        case PhoneticKind::DaitchMokotoff: return daitch_mokotoff(text);
    }
    // Only reachable when kind_ holds a value outside the enumerators.
    VORLITH_CHECK(false, "phonetic algorithm out of range");
    return {};
}

namespace {

// Pairs an accepted name with its kind; several names may share one kind, as "mra" and
// "match_rating_approach" do.
struct NamedAlgorithm {
    std::string_view name;
    PhoneticKind kind;
};

// Every accepted name; "beider_morse" selects the generic tables, and the Ashkenazi
// variant has no name of its own.
constexpr std::array<NamedAlgorithm, 11> kNames = {{
    {"soundex", PhoneticKind::Soundex},
    {"metaphone", PhoneticKind::Metaphone},
    {"double_metaphone", PhoneticKind::DoubleMetaphone},
    {"nysiis", PhoneticKind::Nysiis},
    {"caverphone", PhoneticKind::Caverphone},
    {"cologne_phonetic", PhoneticKind::ColognePhonetic},
    {"beider_morse", PhoneticKind::BeiderMorse},
    {"phonex", PhoneticKind::Phonex},
    {"mra", PhoneticKind::MatchRatingApproach},
    {"match_rating_approach", PhoneticKind::MatchRatingApproach},
    {"daitch_mokotoff", PhoneticKind::DaitchMokotoff},
}};

VorlithError decode_error(std::string detail) {
    return invalid_config("deserialization failed: " + std::move(detail));
}

}  // namespace

// Exact, case-sensitive comparison against kNames in table order, so "Soundex" gives nullopt while
// "soundex" matches.
std::optional<PhoneticAlgorithm> phonetic_algorithm_from_name(std::string_view name) {
    for (const NamedAlgorithm& n : kNames) {
        if (n.name == name) return PhoneticAlgorithm(n.kind);
    }
    return std::nullopt;
}

std::string unknown_phonetic_algorithm_message(std::string_view name) {
    return "unknown phonetic algorithm: " + std::string(name);
}

// Must agree with write_phonetic_algorithm: four index bytes, plus one flag byte only for
// Beider-Morse.
std::size_t encoded_size(const PhoneticAlgorithm& algorithm) noexcept {
    return algorithm.kind() == PhoneticKind::BeiderMorse ? 5 : 4;
}

// The kind's numeric value goes out as four little-endian bytes, so a value of 0x0102 writes 02 01
// 00 00.
void write_phonetic_algorithm(const PhoneticAlgorithm& algorithm, std::vector<std::byte>& out) {
    const auto index = static_cast<std::uint32_t>(algorithm.kind());
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::byte>((index >> shift) & 0xFFu));
    }
    if (algorithm.kind() == PhoneticKind::BeiderMorse) {
        out.push_back(static_cast<std::byte>(algorithm.ashkenazi() ? 1 : 0));
    }
}

// On success p ends just past the bytes consumed. A Beider-Morse record whose flag byte is missing
// or invalid returns an error with p already moved past the four index bytes.
Result<PhoneticAlgorithm> read_phonetic_algorithm(const std::byte*& p, const std::byte* limit) {
    if (limit - p < 4) return decode_error("io error: unexpected end of file");
    std::uint32_t index = 0;
    for (int k = 0; k < 4; ++k) {
        index |= static_cast<std::uint32_t>(std::to_integer<std::uint8_t>(p[k])) << (8 * k);
    }
    // The index is range-checked before the cast, so no out-of-range PhoneticKind is ever built
    // from input.
    if (index >= kPhoneticKindCount) {
        return decode_error("invalid value: integer `" + std::to_string(index) +
                            "`, expected variant index 0 <= i < " +
                            std::to_string(kPhoneticKindCount));
    }
    p += 4;
    const auto kind = static_cast<PhoneticKind>(index);
    if (kind != PhoneticKind::BeiderMorse) return PhoneticAlgorithm(kind);
    if (limit - p < 1) return decode_error("io error: unexpected end of file");
    const auto flag = std::to_integer<std::uint8_t>(*p);
    // Only 0 and 1 are accepted; a flag byte of 2 is an error rather than being read as true.
    if (flag > 1) {
        return decode_error("invalid value: integer `" + std::to_string(flag) +
                            "`, expected a boolean (0 or 1)");
    }
    ++p;
    return PhoneticAlgorithm(kind, flag == 1);
}

}  // namespace vorlith::phonetic
