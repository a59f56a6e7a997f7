/*
 * Tests PhoneticAlgorithm, a value made of a PhoneticKind and an ashkenazi flag. Names must match
 * exactly, and match rating approach has two accepted names. encode hands the text to the coder of
 * its kind. In the binary form the kind index takes four little-endian bytes, and a Beider-Morse
 * value adds one flag byte. read_phonetic_algorithm advances a byte pointer. It must reject short
 * input, out-of-range indices and non-boolean flags with InvalidConfig, and every value it accepts
 * must re-encode to the bytes it read.
 */
#include "vorlith/phonetic/algorithm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "vorlith/phonetic/beider_morse.hpp"
#include "vorlith/phonetic/classic.hpp"
#include "vorlith/phonetic/daitch_mokotoff.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::phonetic {
namespace {

// Each kind once without the flag, plus Beider-Morse with the flag set.
std::vector<PhoneticAlgorithm> every_value() {
    std::vector<PhoneticAlgorithm> all;
    for (std::uint32_t i = 0; i < kPhoneticKindCount; ++i) {
        all.emplace_back(static_cast<PhoneticKind>(i));
    }
    all.emplace_back(PhoneticKind::BeiderMorse, true);
    return all;
}

std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// read_phonetic_algorithm moves p past what it consumed, and used reports that count so tests can
// check trailing bytes were left unread.
Result<PhoneticAlgorithm> read_all(const std::vector<std::byte>& data, std::size_t* used = nullptr) {
    const std::byte* p = data.data();
    auto r = read_phonetic_algorithm(p, data.data() + data.size());
    if (used != nullptr) *used = static_cast<std::size_t>(p - data.data());
    return r;
}

TEST(PhoneticAlgorithm_Names, ExactNamesOnly) {
    const std::pair<const char*, PhoneticKind> names[] = {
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
    };
    for (const auto& [name, kind] : names) {
        const auto a = phonetic_algorithm_from_name(name);
        ASSERT_TRUE(a.has_value()) << name;
        EXPECT_EQ(*a, PhoneticAlgorithm(kind)) << name;
        // No name turns on the ashkenazi flag.
        EXPECT_FALSE(a->ashkenazi());
    }
    // Case, surrounding spaces, a hyphen, the empty string and an Ashkenazi-suffixed name all
    // fail.
    for (const char* bad : {"Soundex", " soundex", "soundex ", "", "beider_morse_ashkenazi",
                            "double-metaphone", "SOUNDEX"}) {
        EXPECT_FALSE(phonetic_algorithm_from_name(bad).has_value()) << bad;
    }
    // The message quotes the rejected name as given.
    EXPECT_EQ(unknown_phonetic_algorithm_message("Soundex"), "unknown phonetic algorithm: Soundex");
}

TEST(PhoneticAlgorithm_Encode, DelegatesToTheNamedCoder) {
    const std::string name = "Schwarzenegger";
    // Schwarzenegger goes through every kind and must equal a direct call to that kind's coder.
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::Soundex).encode(name), soundex(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::Metaphone).encode(name), metaphone(name));
    // Only the primary code of double_metaphone is used.
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::DoubleMetaphone).encode(name),
              double_metaphone(name).primary);
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::Nysiis).encode(name), nysiis(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::Caverphone).encode(name), caverphone(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::ColognePhonetic).encode(name), cologne_phonetic(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::BeiderMorse).encode(name), beider_morse(name, false));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::BeiderMorse, true).encode(name),
              beider_morse(name, true));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::Phonex).encode(name), phonex(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::MatchRatingApproach).encode(name), mra_encode(name));
    EXPECT_EQ(PhoneticAlgorithm(PhoneticKind::DaitchMokotoff).encode(name), daitch_mokotoff(name));
    // The flag belongs to Beider-Morse alone.
    EXPECT_FALSE(PhoneticAlgorithm(PhoneticKind::Soundex, true).ashkenazi());
}

TEST(PhoneticEncoder_Interface, EncodeAllAndIsMatch) {
    const Soundex s;
    const std::string_view names[] = {"Robert", "Rupert", "", "Tymczak"};
    // An empty name gets the Soundex code 0000, and Robert and Rupert share R163.
    EXPECT_EQ(s.encode_all(names), (std::vector<std::string>{"R163", "R163", "0000", "T522"}));
    EXPECT_TRUE(s.is_match("Robert", "Rupert"));
    EXPECT_FALSE(s.is_match("Robert", "Tymczak"));
    EXPECT_TRUE(Nysiis().is_match("", "12"));  // two empty codes match
    // A PhoneticAlgorithm held through an EncoderHandle answers is_match the same way as comparing
    // the two metaphone codes directly.
    const EncoderHandle handle = std::make_shared<PhoneticAlgorithm>(PhoneticKind::Metaphone);
    EXPECT_TRUE(handle->is_match("Thomas", "Tomas") == (metaphone("Thomas") == metaphone("Tomas")));
}

TEST(PhoneticAlgorithm_Binary, RoundTripsEveryValue) {
    for (const PhoneticAlgorithm& a : every_value()) {
        std::vector<std::byte> out = bytes({0xAA});  // earlier content stays
        write_phonetic_algorithm(a, out);
        // After the write the buffer holds the old byte plus exactly encoded_size(a) new ones.
        ASSERT_EQ(out.size(), 1 + encoded_size(a));
        out.erase(out.begin());
        out.push_back(std::byte{0x77});  // trailing bytes are the caller's business
        std::size_t used = 0;
        const auto r = read_all(out, &used);
        ASSERT_TRUE(r.ok()) << to_text(r.error());
        EXPECT_EQ(*r, a);
        // used equals encoded_size, so the trailing 0x77 was not read.
        EXPECT_EQ(used, encoded_size(a));
    }
}

TEST(PhoneticAlgorithm_Binary, LittleEndianIndexThenFlag) {
    std::vector<std::byte> out;
    write_phonetic_algorithm(PhoneticAlgorithm(PhoneticKind::DaitchMokotoff), out);
    // DaitchMokotoff is index 9: four bytes, low byte first, with no flag byte.
    EXPECT_EQ(out, bytes({9, 0, 0, 0}));
    out.clear();
    write_phonetic_algorithm(PhoneticAlgorithm(PhoneticKind::BeiderMorse, true), out);
    // Beider-Morse, index 6, adds a fifth byte: 1 for ashkenazi, 0 otherwise.
    EXPECT_EQ(out, bytes({6, 0, 0, 0, 1}));
    out.clear();
    write_phonetic_algorithm(PhoneticAlgorithm(PhoneticKind::BeiderMorse, false), out);
    EXPECT_EQ(out, bytes({6, 0, 0, 0, 0}));
}

TEST(PhoneticAlgorithm_Binary, RefusesBadBytes) {
    const std::string eof = "invalid configuration: deserialization failed: io error: unexpected end of file";
    struct Bad {
        std::vector<std::byte> data;
        std::string text_start;
    };
    // Empty input, three bytes and a Beider-Morse index missing its flag all end early. Index 10
    // is one past the last kind, and 0,0,0,1 read little-endian is 16777216. Flag bytes other than
    // 0 and 1 are not booleans.
    const Bad cases[] = {
        {bytes({}), eof},
        {bytes({0, 0, 0}), eof},
        {bytes({6, 0, 0, 0}), eof},
        {bytes({10, 0, 0, 0}), "invalid configuration: deserialization failed: invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {bytes({0, 0, 0, 1}), "invalid configuration: deserialization failed: invalid value: integer `16777216`"},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), "invalid configuration: deserialization failed: invalid value: integer `4294967295`"},
        {bytes({6, 0, 0, 0, 2}), "invalid configuration: deserialization failed: invalid value: integer `2`, expected a boolean"},
        {bytes({6, 0, 0, 0, 0xFF}), "invalid configuration: deserialization failed: invalid value: integer `255`"},
    };
    for (const Bad& b : cases) {
        const auto r = read_all(b.data);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().is<InvalidConfig>());
        // rfind at position 0 returns 0 only when the message starts with text_start, so only that
        // prefix is compared.
        EXPECT_EQ(to_text(r.error()).rfind(b.text_start, 0), 0u) << to_text(r.error());
    }
}

TEST(PhoneticAlgorithm_Binary, EveryTruncationFailsCleanly) {
    for (const PhoneticAlgorithm& a : every_value()) {
        std::vector<std::byte> out;
        write_phonetic_algorithm(a, out);
        // Every prefix shorter than the full encoding, the empty one included, must fail.
        for (std::size_t cut = 0; cut < out.size(); ++cut) {
            const std::vector<std::byte> part(out.begin(), out.begin() + static_cast<long>(cut));
            EXPECT_FALSE(read_all(part).ok());
        }
    }
}

TEST(PhoneticAlgorithm_Binary, RandomBytesDecodeToTheirOwnEncodingOrFail) {
    std::mt19937_64 rng(29);
    std::uniform_int_distribution<int> small(0, 12);  // indices near the valid range
    std::uniform_int_distribution<int> any(0, 255);
    for (int round = 0; round < 20000; ++round) {
        // Lengths 0 to 6 cover empty, short, exact and over-long inputs.
        std::vector<std::byte> data(static_cast<std::size_t>(small(rng) % 7));
        for (std::size_t i = 0; i < data.size(); ++i) {
            // Bytes 1 to 3 are 0 or 1. Half the time, byte 0 is 5 to 7, around the Beider-Morse
            // index, and byte 4 is 0 to 2, around the flag values. Otherwise bytes 0 and 4 are any
            // byte, as is byte 5.
            const int v = (i == 0 || i == 4) && rng() % 2 == 0 ? small(rng) % 3 + (i == 0 ? 5 : 0)
                                                                : any(rng) % (i < 4 && i > 0 ? 2 : 256);
            data[i] = static_cast<std::byte>(v);
        }
        std::size_t used = 0;
        const auto r = read_all(data, &used);
        if (!r.ok()) continue;
        std::vector<std::byte> again;
        write_phonetic_algorithm(*r, again);
        // Whatever decodes must re-encode to exactly the bytes consumed, so the decoder accepts
        // only the canonical encoding of each value.
        ASSERT_EQ(again.size(), used);
        ASSERT_TRUE(std::equal(again.begin(), again.end(), data.begin()));
    }
}

}  // namespace
}  // namespace vorlith::phonetic
