/*
 * Checks the classic name coders (soundex, phonex, Cologne phonetic, NYSIIS, and MRA encoding and
 * comparison) against tables of expected codes, then against the literal versions in
 * phonetic_reference.hpp on generated texts. Each table test loops over a CodeCase array and
 * streams the input into the failure message, so a mismatch names its case. The two reference
 * tests use ASSERT, so each stops at the first text on which the fast and literal coders disagree.
 */
#include "vorlith/phonetic/classic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "phonetic/phonetic_reference.hpp"
#include "support/random_text.hpp"

namespace vorlith::phonetic {
namespace {

// Pairs an input with its expected code as C strings, so each table can be a brace list and
// EXPECT_EQ compares the returned std::string with the literal.
struct CodeCase {
    const char* text;
    const char* code;
};

TEST(Soundex_Table, KnownNames) {
    // Traced by the literal rules, Tymczak gives T, then M 5 and C 2; Z repeats 2 and is skipped,
    // A resets the last digit, and K 2 is kept, giving T522. The first letter's own digit also
    // counts, so the F of Pfister is skipped. The bytes of É are not ASCII letters, so in Éric the
    // R comes first.
    const CodeCase cases[] = {
        {"Robert", "R163"},  {"Rupert", "R163"},   {"Tymczak", "T522"}, {"Pfister", "P236"},
        {"Ashcraft", "A261"}, {"", "0000"},        {"1234", "0000"},    {"  o'brien", "O165"},
        {"Éric", "R200"},    {"Lee", "L000"},      {"a", "A000"},       {"Jackson", "J250"},
        {"Honeyman", "H555"}, {"gutierrez", "G362"}, {"Sawwwyer", "S600"},
    };
    for (const auto& c : cases) EXPECT_EQ(soundex(c.text), c.code) << c.text;
}

TEST(Phonex_Table, KnownNames) {
    // A lone letter is padded to four characters, while empty or punctuation-only input gives
    // 0000.
    const CodeCase cases[] = {
        {"Knight", "N230"}, {"Abel", "V400"}, {"H", "H000"},     {"w", "W000"},
        {"Y", "Y000"},      {"", "0000"},     {"#!", "0000"},    {"A", "V000"},
        {"Philip", "H410"}, {"Schmidt", "C530"}, {"Wright", "R230"}, {"Hall", "V400"},
        {"Peter", "P360"},  {"Yvonne", "V500"},  {"Aeneas", "V520"},
    };
    for (const auto& c : cases) EXPECT_EQ(phonex(c.text), c.code) << c.text;
}

TEST(Cologne_Table, KnownNames) {
    // Anna codes letter by letter to 0660, collapses to 060, and loses its zeros to give 6. A code
    // that collapses to one digit stays as it is, which is why aeiou and Aha give 0.
    const CodeCase cases[] = {
        {"", ""},          {"a", "0"},         {"Anna", "6"},       {"Xaver", "4837"},
        {"Müller", "657"}, {"Müller-Lüdenscheidt", "65752682"}, {"Wikipedia", "3412"},
        {"Breschnew", "17863"}, {"Christoph", "47823"}, {"Cäsar", "87"},
        {"Schmidt", "862"}, {"aeiou", "0"},    {"Aha", "0"},         {"ex", "48"},
        {"Zacharias", "8478"}, {"H", ""},      {"h-h", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cologne_phonetic(c.text), c.code) << c.text;
}

TEST(Nysiis_Table, KnownNames) {
    const CodeCase cases[] = {
        {"", ""},              {"Macintosh", "MCANTA"}, {"Knight", "NAGT"},
        {"Phillip", "FALAP"}, {"Schmidt", "SNAD"},    {"Bob", "BAB"},
        {"Kelly", "CALY"},     {"Evans", "EVAN"},       {"Dewitt", "DAEAT"},
        {"Lee", "LY"},         {"K", "C"},              {"Hart", "HAD"},
        {"Xavier", "XAVAR"},   {"Tracey", "TRACY"},     {"Bishop", "BASAP"},
    };
    for (const auto& c : cases) EXPECT_EQ(nysiis(c.text), c.code) << c.text;
}

TEST(Mra_Table, KnownNames) {
    // Christopherson keeps C plus nine consonants, CHRSTPHRSN. That is longer than six, so its
    // first three and last three are joined to give CHRRSN.
    const CodeCase cases[] = {
        {"Byrne", "BYRN"}, {"", ""},           {"Catherine", "CTHRN"}, {"Kathryn", "KTHRYN"},
        {"Smith", "SMTH"}, {"Aaron", "ARN"},   {"Christopherson", "CHRRSN"},
        {"Ll", "L"},       {"Bbaab", "BB"},
    };
    for (const auto& c : cases) EXPECT_EQ(mra_encode(c.text), c.code) << c.text;
}

TEST(MraCompare_Table, Ratings) {
    // Byrne codes to BYRN and Boern to BRN. The sum of lengths is 7, so the minimum rating is 4.
    // B, R and N pair off, leaving Y as the only unmatched character, so the rating is 6 - 1 = 5,
    // which passes.
    EXPECT_TRUE(mra_compare("Byrne", "Boern"));
    EXPECT_TRUE(mra_compare("Smith", "Smyth"));
    EXPECT_TRUE(mra_compare("Catherine", "Kathryn"));
    // Two texts without letters both give empty codes and count as a match, while one empty code
    // never matches.
    EXPECT_TRUE(mra_compare("", "123"));
    EXPECT_FALSE(mra_compare("Smith", ""));
    EXPECT_FALSE(mra_compare("", "Smith"));
    EXPECT_FALSE(mra_compare("Al", "Christopherson"));  // lengths 1 and 6
    EXPECT_FALSE(mra_compare("Smith", "Jones"));
}

TEST(Classic_Reference, RandomTextsAgreeWithLiteralRules) {
    testing::RandomText gen(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string t = gen.make(gen.size(0, 24), gen.size(1, 30), gen.coin());
        const std::string u = gen.make(gen.size(0, 24), gen.size(1, 30), gen.coin());
        ASSERT_EQ(soundex(t), reference::soundex(t)) << t;
        ASSERT_EQ(mra_encode(t), reference::mra_encode(t)) << t;
        ASSERT_EQ(mra_compare(t, u), reference::mra_compare(t, u)) << t << " / " << u;
        ASSERT_EQ(cologne_phonetic(t), reference::cologne(t)) << t;
    }
}

// Texts over a small uppercase-heavy alphabet, so that the context rules meet often.
std::string random_name(testing::RandomText& gen) {
    // sizeof counts the terminating zero, so sizeof kAlphabet - 2 is the index of the final
    // apostrophe.
    static constexpr char kAlphabet[] = "ACEHIKLMNOPRSTUWXYZ aeh'";
    std::string s;
    const std::size_t len = gen.size(0, 16);
    for (std::size_t i = 0; i < len; ++i) s.push_back(kAlphabet[gen.size(0, sizeof kAlphabet - 2)]);
    return s;
}

TEST(Classic_Reference, NameLikeTextsAgreeWithLiteralRules) {
    testing::RandomText gen(11);
    for (int round = 0; round < 5000; ++round) {
        const std::string t = random_name(gen);
        const std::string u = random_name(gen);
        ASSERT_EQ(soundex(t), reference::soundex(t)) << t;
        ASSERT_EQ(mra_encode(t), reference::mra_encode(t)) << t;
        ASSERT_EQ(mra_compare(t, u), reference::mra_compare(t, u)) << t << " / " << u;
        ASSERT_EQ(cologne_phonetic(t), reference::cologne(t)) << t;
    }
}

}  // namespace
}  // namespace vorlith::phonetic
