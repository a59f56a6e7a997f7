// Every coder on hostile input: random Unicode (including invalid UTF-8), empty and very
// long texts. Nothing may crash, bounded codes keep their bounds, and the codes of the
// letter-based coders are ASCII whatever the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/random_text.hpp"
#include "vorlith/phonetic/algorithm.hpp"
#include "vorlith/phonetic/beider_morse.hpp"
#include "vorlith/phonetic/classic.hpp"
#include "vorlith/phonetic/daitch_mokotoff.hpp"
#include "vorlith/phonetic/metaphone.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::phonetic {
namespace {

// Each char is read as unsigned, so bytes from 0x80 up fail instead of comparing as negative.
bool is_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A string counts as valid UTF-8 when decoding and re-encoding it gives back the same bytes.
bool valid_utf8(const std::string& s) {
    return text::encode_utf8(text::decode_utf8(s)) == s;
}

// Asserts the bound each coder keeps: four characters for soundex and phonex, ten for caverphone,
// at most six for NYSIIS and MRA, and at most four with equal lengths for Double Metaphone. Codes
// must be ASCII, and each Beider–Morse variant must give between 1 and kBeiderMorseMaxAlternatives
// valid UTF-8 alternatives. A failed ASSERT here returns only from check_all; gtest still records
// the failure.
void check_all(const std::string& t) {
    const std::string sx = soundex(t);
    ASSERT_EQ(sx.size(), 4u);
    ASSERT_TRUE(is_ascii(sx));
    const std::string px = phonex(t);
    ASSERT_EQ(px.size(), 4u);
    ASSERT_TRUE(is_ascii(px));
    const std::string ny = nysiis(t);
    ASSERT_LE(ny.size(), 6u);
    ASSERT_TRUE(is_ascii(ny));
    const std::string mr = mra_encode(t);
    ASSERT_LE(mr.size(), 6u);
    ASSERT_TRUE(is_ascii(mr));
    ASSERT_TRUE(is_ascii(cologne_phonetic(t)));
    ASSERT_TRUE(is_ascii(metaphone(t)));
    const std::string cv = caverphone(t);
    ASSERT_EQ(cv.size(), 10u);
    ASSERT_TRUE(is_ascii(cv));
    const DoubleMetaphoneCodes dm = double_metaphone(t);
    ASSERT_LE(dm.primary.size(), 4u);
    ASSERT_EQ(dm.primary.size(), dm.alternate.size());
    ASSERT_TRUE(is_ascii(dm.primary) && is_ascii(dm.alternate));
    ASSERT_TRUE(is_ascii(daitch_mokotoff(t)));
    for (const bool ashkenazi : {false, true}) {
        const auto alts = BeiderMorse(ashkenazi).encode_all(t);
        ASSERT_GE(alts.size(), 1u);
        ASSERT_LE(alts.size(), kBeiderMorseMaxAlternatives);
        for (const auto& a : alts) ASSERT_TRUE(valid_utf8(a));
    }
    (void)mra_compare(t, "Smith");
    (void)detect_language(t);
}

TEST(Phonetic_Robustness, RandomUnicode) {
    testing::RandomText gen(21);
    for (int round = 0; round < 1500; ++round) {
        check_all(gen.make(gen.size(0, 60), gen.size(1, 40), false));
    }
}

TEST(Phonetic_Robustness, RandomBytesIncludingInvalidUtf8) {
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 1500; ++round) {
        // The length is taken modulo 40, from 0 to 39, and every byte value including zero can
        // appear, so malformed sequences occur.
        std::string t(static_cast<std::size_t>(byte(rng) % 40), '\0');
        for (char& c : t) c = static_cast<char>(byte(rng));
        check_all(t);
    }
}

TEST(Phonetic_Robustness, EmptyAndVeryLong) {
    check_all("");
    std::string long_name;
    for (int i = 0; i < 4000; ++i) long_name += "Schwarzenegger-Szczepański ";
    check_all(long_name);
    // Long runs of one letter test that time and output stay bounded on repetitive input.
    check_all(std::string(100000, 'e'));
    check_all(std::string(100000, 'H'));
}

TEST(Phonetic_Robustness, EveryAlgorithmByEnumeration) {
    // Every PhoneticKind from 0 up to kPhoneticKindCount is constructed. Two empty texts must
    // match, and encoding non-ASCII input only has to return.
    for (std::uint32_t i = 0; i < kPhoneticKindCount; ++i) {
        const PhoneticAlgorithm a(static_cast<PhoneticKind>(i));
        EXPECT_TRUE(a.is_match("", ""));
        (void)a.encode("\xF0\x9F\x98\x80 Ødegaard");
    }
}

}  // namespace
}  // namespace vorlith::phonetic
