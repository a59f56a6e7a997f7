/*
 * Checks the Daitch–Mokotoff coder: expected codes for known names, the shape of its rule table,
 * properties of codes for generated texts, and the cap on branching. daitch_mokotoff returns all
 * codes joined by commas in one string. dm_soundex returns them as a sequence, whose order,
 * uniqueness and digit format are checked directly. dm::rules exposes the pattern table.
 */
#include "vorlith/phonetic/daitch_mokotoff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/random_text.hpp"

namespace vorlith::phonetic {
namespace {

struct CodeCase {
    const char* text;
    const char* codes;
};

TEST(DaitchMokotoff_Table, KnownNames) {
    // A name whose letters have alternative codings yields several six-digit codes, sorted and
    // comma separated; Jackson gives four. Input without letters gives 000000.
    const CodeCase cases[] = {
        {"", "000000"},           {"1-2", "000000"},        {"Moskowitz", "645740"},
        {"Schwarz", "474000,479400"}, {"Ivan", "760000"},   {"Tata", "300000"},
        {"Chaim", "460000,560000"}, {"Peters", "734000,739400"},
        {"Auerbach", "097400,097500"}, {"Jackson", "145460,154600,445460,454600"},
        {"Lewinsky", "876450"},   {"Szczepanski", "276450"},
    };
    for (const auto& c : cases) EXPECT_EQ(daitch_mokotoff(c.text), c.codes) << c.text;
}

TEST(DaitchMokotoff_Rules, TableIsCompleteAndUnique) {
    const auto rules = dm::rules();
    // insert returns false in its second member for a repeated pattern, so each pattern must be
    // unique, and the table must hold exactly 90 patterns of one to seven characters.
    ASSERT_EQ(rules.size(), 90u);
    std::set<std::string_view> patterns;
    for (const auto& r : rules) {
        EXPECT_TRUE(patterns.insert(r.pattern).second) << r.pattern;
        EXPECT_GE(r.pattern.size(), 1u);
        EXPECT_LE(r.pattern.size(), 7u);
    }
    // Every single consonant letter must be a pattern of its own, and none of the five single
    // vowels may be.
    for (char c = 'A'; c <= 'Z'; ++c) {
        const bool single_vowel = std::string_view("AEIOU").find(c) != std::string_view::npos;
        EXPECT_EQ(patterns.count(std::string_view(&c, 1)) == 1, !single_vowel) << c;
    }
}

TEST(DaitchMokotoff_Properties, SortedDistinctSixDigitCodes) {
    testing::RandomText gen(13);
    for (int round = 0; round < 2000; ++round) {
        const std::string t = gen.make(gen.size(0, 30), gen.size(1, 26), gen.coin());
        const auto codes = dm_soundex(t);
        // Any input, including an empty one, must yield at least one code, each of six decimal
        // digits, with the codes sorted and distinct.
        ASSERT_FALSE(codes.empty());
        ASSERT_TRUE(std::is_sorted(codes.begin(), codes.end()));
        ASSERT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
        for (const auto& c : codes) {
            ASSERT_EQ(c.size(), 6u);
            ASSERT_TRUE(std::all_of(c.begin(), c.end(), [](char d) { return d >= '0' && d <= '9'; }));
        }
    }
}

TEST(DaitchMokotoff_Branches, AtMostSixtyFourSequences) {
    // The first six C split the sequences into 64; every later C follows its first
    // alternative (5) only, so each sequence ends in 5 unless six digits are written.
    const std::string many_c(200, 'C');
    EXPECT_EQ(daitch_mokotoff(many_c), "450000,454500,454545,500000,545000,545450,545454");
    // A long mix of branching letters followed by 500 J must still produce no more than 64 codes.
    EXPECT_LE(dm_soundex("CACHACKARSRZJCKCHCZCJ" + std::string(500, 'J')).size(), 64u);
}

}  // namespace
}  // namespace vorlith::phonetic
