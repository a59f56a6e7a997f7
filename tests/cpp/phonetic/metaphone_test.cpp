/*
 * Checks metaphone, Double Metaphone and caverphone against tables of expected codes. It also
 * bounds Double Metaphone output on generated texts and compares caverphone with its literal
 * rewrite version on short lowercase texts. Double Metaphone cases check both codes from
 * double_metaphone and require DoubleMetaphone().encode to return the primary one.
 */
#include "vorlith/phonetic/metaphone.hpp"

#include <gtest/gtest.h>

#include <string>

#include "phonetic/phonetic_reference.hpp"
#include "support/random_text.hpp"

namespace vorlith::phonetic {
namespace {

struct CodeCase {
    const char* text;
    const char* code;
};

// The expected codes drop silent initial letters (Knight, Gnome, Wright) and treat the opening AE
// of Aesop as one vowel.
TEST(Metaphone_Table, KnownNames) {
    const CodeCase cases[] = {
        {"", ""},          {"Thomas", "0MS"},    {"Knight", "NT"},     {"Aesop", "ESP"},
        {"Lamb", "LM"},    {"Lambert", "LMBRT"}, {"Xavier", "KSFR"},   {"Miller", "MLR"},
        {"Accident", "AKSTNT"}, {"Schmidt", "SXMTT"}, {"Church", "XRX"}, {"Phillip", "FLP"},
        {"Edge", "EJJ"},   {"Hugh", "HK"},       {"Wright", "RT"},     {"Nation", "NXN"},
        {"Sian", "XN"},    {"Gnome", "NM"},      {"Sign", "SN"},       {"Ahab", "AB"},
        {"Yak", "YK"},     {"Dice", "TS"},
    };
    for (const auto& c : cases) EXPECT_EQ(metaphone(c.text), c.code) << c.text;
}

struct DoubleCase {
    const char* text;
    const char* primary;
    const char* alternate;
};

// Primary and alternate differ only for names read two ways, such as Thomas, Jose and George.
// Empty and digit-only input give two empty codes.
TEST(DoubleMetaphone_Table, KnownNames) {
    const DoubleCase cases[] = {
        {"", "", ""},           {"123", "", ""},          {"AE", "A", "A"},
        {"Thomas", "TMS", "0MS"}, {"Jose", "JS", "HS"},   {"George", "JRJ", "KRK"},
        {"Knight", "NT", "NT"}, {"Philip", "FLP", "FLP"}, {"Xavier", "KSFR", "KSFR"},
        {"Science", "SNS", "SNS"}, {"Edge", "AJ", "AJ"},  {"Ghost", "KST", "KST"},
        {"Buckley", "PKKL", "PKKL"}, {"Hugh", "H", "H"},  {"Wyatt", "AT", "AT"},
        {"Maxxxx", "MKSK", "MKSK"}, {"Charles", "XRLS", "XRLS"},
    };
    for (const auto& c : cases) {
        const DoubleMetaphoneCodes codes = double_metaphone(c.text);
        EXPECT_EQ(codes.primary, c.primary) << c.text;
        EXPECT_EQ(codes.alternate, c.alternate) << c.text;
        EXPECT_EQ(DoubleMetaphone().encode(c.text), c.primary) << c.text;
    }
}

// On any generated text the primary code stays within four characters, and the alternate has the
// same length.
TEST(DoubleMetaphone_Properties, AtMostFourAndEqualLength) {
    testing::RandomText gen(3);
    for (int round = 0; round < 3000; ++round) {
        const std::string t = gen.make(gen.size(0, 40), gen.size(1, 26), gen.coin());
        const DoubleMetaphoneCodes c = double_metaphone(t);
        ASSERT_LE(c.primary.size(), 4u) << t;
        ASSERT_EQ(c.primary.size(), c.alternate.size()) << t;
    }
}

TEST(Caverphone_Table, KnownNames) {
    // Empty input, digits, and a lone e all give ten 1s, because the final e is dropped before
    // coding. A long text is cut to ten characters, as the alphabet case shows.
    const CodeCase cases[] = {
        {"", "1111111111"},      {"123", "1111111111"},    {"e", "1111111111"},
        {"Lee", "L111111111"},   {"Thompson", "TMPSN11111"}, {"Wagner", "WNR1111111"},
        {"Stevenson", "STFNSN1111"}, {"Peter", "PTR1111111"}, {"Anne", "AN11111111"},
        {"Hamish", "HMS1111111"}, {"Tough", "TF11111111"}, {"Abbcdefghijklmnopqrstuvwxyz", "APKTFGJKLM"},
    };
    for (const auto& c : cases) {
        std::string expected(c.code);
        expected.resize(10);
        EXPECT_EQ(caverphone(c.text), expected) << c.text;
    }
}

TEST(Caverphone_Reference, RandomTextsAgreeWithLiteralRewrites) {
    testing::RandomText gen(5);
    // A reduced alphabet makes rewrite patterns such as gn, mb, tch, dg, ph and sh come up often.
    // sizeof - 2 is the index of the last letter, z.
    static constexpr char kAlphabet[] = "abcdeghimnopqstuvxz";
    for (int round = 0; round < 5000; ++round) {
        std::string t;
        const std::size_t len = gen.size(0, 20);
        for (std::size_t i = 0; i < len; ++i) t.push_back(kAlphabet[gen.size(0, sizeof kAlphabet - 2)]);
        ASSERT_EQ(caverphone(t), reference::caverphone(t)) << t;
    }
}

}  // namespace
}  // namespace vorlith::phonetic
