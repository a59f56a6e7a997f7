/*
 * Pins the sizes of the built-in word tables and how the text rewrites behave: stop-word removal
 * and table expansion split on whitespace and rejoin with single blanks, while name standardising
 * rewrites substrings in order.
 */
#include "vorlith/preprocess/words.hpp"

#include <gtest/gtest.h>

#include "vorlith/preprocess/stop_words.hpp"

namespace vorlith::preprocess {
namespace {

TEST(WordTables_Sizes, AsPublished) {
    EXPECT_EQ(name_titles().size(), 16u);
    EXPECT_EQ(name_suffixes().size(), 17u);
    EXPECT_EQ(company_legal_suffixes().size(), 18u);
    EXPECT_EQ(default_abbreviations().size(), 20u);
    EXPECT_EQ(address_normalization_table().size(), 44u);
    EXPECT_EQ(default_english_stop_words().size(), 145u);
    // Both calls return the same address, so each table is one shared object.
    EXPECT_EQ(&name_titles(), &name_titles());  // built once
}

TEST(RemoveStopWords_Table, DropsLowercasedMatchesKeepsCase) {
    const auto& words = default_english_stop_words();
    EXPECT_EQ(remove_stop_words("The Bank of England", words), "Bank England");
    // Only whitespace splits tokens, so "The," keeps its comma and no longer matches the stop word
    // "the".
    EXPECT_EQ(remove_stop_words("The, end", words), "The, end");
    // Tabs and blank runs also separate tokens, and "DON'T" is lowered only for the lookup.
    EXPECT_EQ(remove_stop_words("  DON'T\tstop  ", words), "stop");
    EXPECT_EQ(remove_stop_words("the of and", words), "");
}

TEST(ExpandAbbreviations_Table, OnlyTableKeysMatch) {
    const auto& table = default_abbreviations();
    EXPECT_EQ(expand_abbreviations("Main St", table), "Main St");
    // The dot is part of the key: "St." lowered to "st." is found, while bare "St" is not.
    EXPECT_EQ(expand_abbreviations("Main St.", table), "Main street");
    EXPECT_EQ(expand_abbreviations("Acme  LLC", table), "Acme limited liability company");
    EXPECT_EQ(expand_abbreviations("", table), "");
}

TEST(SynonymExpand_Table, LowercaseKeysOnly) {
    const WordMap table{{"bob", "robert"}, {"Bill", "william"}, {"x", ""}};
    // Tokens are lowered before lookup, so a key with a capital such as "Bill" never matches, and
    // unmatched tokens keep their case.
    EXPECT_EQ(expand_abbreviations("Bob Jones", table), "robert Jones");
    EXPECT_EQ(expand_abbreviations("Bill", table), "Bill");
    EXPECT_EQ(expand_abbreviations("x y", table), " y");  // an empty expansion still joins
    EXPECT_EQ(expand_abbreviations(" a \t b ", WordMap{}), "a b");
}

TEST(StandardizeName_Table, SubstringRulesInOrder) {
    EXPECT_EQ(standardize_name("St. John"), "saint john");
    // Rules match inside words: the "st " ending "first " becomes "saint ".
    EXPECT_EQ(standardize_name("first street"), "firsaint street");
    EXPECT_EQ(standardize_name("Mrs Smith"), "missus smith");
    EXPECT_EQ(standardize_name("Dr  Who Jr."), "doctor  who junior");
    // The "mr" rule needs a following blank or dot, so a bare "mr" is left alone.
    EXPECT_EQ(standardize_name("mr"), "mr");  // no trailing blank, no dot
}

}  // namespace
}  // namespace vorlith::preprocess
