/*
 * Tests Beider-Morse encoding: the sizes and ends of the generic and Ashkenazi rule tables,
 * language detection, and known codes with alternatives joined by '|'. It also checks the cap of
 * 32 alternatives, the cleanup of repeated code points and Unicode lowercasing before rules run.
 * Random inputs check the bounds and compare apply_rules with the literal walk in
 * beider_morse_reference. A long name checks that the cap still holds at scale.
 */
#include "vorlith/phonetic/beider_morse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "phonetic/beider_morse_reference.hpp"
#include "support/random_text.hpp"

namespace vorlith::phonetic {
namespace {

TEST(BeiderMorse_Tables, SizesAndOrder) {
    ASSERT_EQ(GENERIC_RULES.size(), 85u);
    ASSERT_EQ(ASHKENAZI_RULES.size(), 72u);
    EXPECT_EQ(GENERIC_RULES.front().pattern, "gn");
    EXPECT_EQ(GENERIC_RULES.back().pattern, "v");
    EXPECT_EQ(ASHKENAZI_RULES.front().pattern, "tz");
    EXPECT_EQ(ASHKENAZI_RULES.back().pattern, "v");
    // Generic rules carry no left context.
    for (const auto& r : GENERIC_RULES) EXPECT_TRUE(r.left.empty());
}

struct LanguageCase {
    const char* text;
    Language language;
};

// Names that carry marks of more than one language show which check wins: Schwarczyk gives German
// and Goldsmith gives Ashkenazi. ROSENBERG is still detected as Ashkenazi in upper case.
TEST(DetectLanguage_Table, OrderOfTests) {
    const LanguageCase cases[] = {
        {"", Language::Generic},          {"Smith", Language::Generic},
        {"Smithson", Language::English},  {"Rosenberg", Language::Ashkenazi},
        {"Schwarz", Language::German},    {"Katzman", Language::Ashkenazi},
        {"Goldsmith", Language::Ashkenazi}, {"Kowalski", Language::Polish},
        {"Horowicz", Language::Polish},   {"Schwarczyk", Language::German},
        {"Ivanov", Language::Russian},    {"Khan", Language::Russian},
        {"Weimer", Language::German},     {"Rousseau", Language::French},
        {"de Gaulle", Language::French},  {"Boucher", Language::French},
        {"Rossini", Language::Italian},   {"Martino", Language::Italian},
        {"Gonzalez", Language::Spanish},  {"Castillo", Language::Spanish},
        {"Magalhães", Language::Portuguese}, {"Pinheiro", Language::Portuguese},
        {"Carvalho", Language::Portuguese}, {"Washington", Language::English},
        {"Brightley", Language::English}, {"Carter", Language::Generic},
        {"ROSENBERG", Language::Ashkenazi}, {"Guimarães", Language::Portuguese},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detect_language(c.text), c.language)
            << c.text << " gave " << display_name(detect_language(c.text));
    }
}

TEST(DetectLanguage_Names, DisplayNames) {
    EXPECT_EQ(display_name(Language::Generic), "generic");
    EXPECT_EQ(display_name(Language::Portuguese), "portuguese");
    EXPECT_EQ(display_name(Language::Ashkenazi), "ashkenazi");
}

struct CodeCase {
    const char* text;
    bool ashkenazi;
    const char* code;
};

TEST(BeiderMorse_Table, KnownNames) {
    // Empty text gives an empty code in both modes, while Schwarz yields eight alternatives joined
    // by '|'.
    const CodeCase cases[] = {
        {"", false, ""},
        {"", true, ""},
        {"Schwarz", false, "Svarz|Svarts|Swarz|Swarts|skvarz|skvarts|skwarz|skwarts"},
        {"Smith", false, "smit|zmit"},
        {"Katz", true, "kats"},
        {"Anna", false, "ana"},
        {"Rosenberg", false, "rosenberg|rosenbrg|rosnberg|rosnbrg|rozenberg|rozenbrg|roznberg|roznbrg"},
        {"Bob 2", false, "bob 2"},
        {"Émile", false, "émile|émil"},
        {"O'Neil", false, "o'najl|o'nejl"},
    };
    for (const auto& c : cases) EXPECT_EQ(beider_morse(c.text, c.ashkenazi), c.code) << c.text;
}

TEST(BeiderMorse_Alternatives, CappedAtThirtyTwo) {
    // Each s offers two spellings: six of them would give 64.
    const auto alts = BeiderMorse().encode_all("sasasasasasa");
    EXPECT_EQ(alts.size(), 32u);
    // The first alternative keeps every s as written. Even empty text yields one alternative, the
    // empty string.
    EXPECT_EQ(alts.front(), "sasasasasasa");
    EXPECT_EQ(BeiderMorse().encode_all(""), std::vector<std::string>{""});
}

TEST(BeiderMorse_Cleanup, CollapsesCodePoints) {
    // Runs of the same code point shrink to one. Case differs between s and S, so sS stays.
    EXPECT_EQ(cleanup("aabbb"), "ab");
    EXPECT_EQ(cleanup("sS"), "sS");
    // The repeat is found by whole code point, not by single byte.
    EXPECT_EQ(cleanup("\xE1\x81\x81\xE1\x81\x81x"), "\xE1\x81\x81x");  // U+1041 twice
    EXPECT_EQ(cleanup(""), "");
}

TEST(BeiderMorse_Lowercase, FullUnicodeLowercasing) {
    // The upper-case À is lowercased to à before any rule runs.
    const auto alts = apply_rules("ÀB", GENERIC_RULES, 32);
    ASSERT_EQ(alts.size(), 1u);
    EXPECT_EQ(alts[0], "àb");
    // A cap of 0 gives no alternatives at all.
    EXPECT_EQ(apply_rules("abc", GENERIC_RULES, 0).size(), 0u);
}

TEST(BeiderMorse_Properties, RandomTextsStayBounded) {
    testing::RandomText gen(17);
    for (int round = 0; round < 1000; ++round) {
        // Up to 40 characters from alphabets of 1 to 26 symbols, ASCII or not, encoded in either
        // mode.
        const std::string t = gen.make(gen.size(0, 40), gen.size(1, 26), gen.coin());
        const auto alts = BeiderMorse(gen.coin()).encode_all(t);
        ASSERT_GE(alts.size(), 1u);
        ASSERT_LE(alts.size(), 32u);
    }
}

TEST(BeiderMorse_Reference, SharedPrefixesGiveTheLiteralAlternatives) {
    testing::RandomText gen(19);
    // Every piece is already lower-case, as the reference requires, and several pieces share
    // prefixes, such as sch, ch and c.
    static const std::string kPieces[] = {"sch", "ch", "s", "z", "e", "ei", "g", "c", "h",
                                          "j", "a", "tz", "y", "w", "ll", "é", "1", " ", "ou"};
    for (int round = 0; round < 2000; ++round) {
        std::string t;
        const std::size_t n = gen.size(0, 14);
        for (std::size_t i = 0; i < n; ++i) t += kPieces[gen.size(0, std::size(kPieces) - 1)];
        // Caps of 0, 1, 3 and 32 test the cut-off at several points, with both tables each time.
        for (const std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{32}}) {
            for (const auto table : {GENERIC_RULES, ASHKENAZI_RULES}) {
                ASSERT_EQ(apply_rules(t, table, max), reference::apply_rules_lowered(t, table, max))
                    << t << " max " << max;
            }
        }
    }
}

TEST(BeiderMorse_LongText, LinearInTheLength) {
    std::string name;
    // 5000 copies of a 27-byte name give 135000 bytes.
    for (int i = 0; i < 5000; ++i) name += "schwarzenegger-szczepanski ";
    const auto alts = BeiderMorse().encode_all(name);
    ASSERT_EQ(alts.size(), 32u);
    // Each alternative keeps more than half the input's length.
    for (const auto& a : alts) EXPECT_GT(a.size(), name.size() / 2);
}

}  // namespace
}  // namespace vorlith::phonetic
