#include "vorlith/preprocess/regex.hpp"

#include <gtest/gtest.h>

namespace vorlith::preprocess {
namespace {

struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* out;
};

TEST(RegexReplace_Table, ReplacementSyntax) {
    const Case cases[] = {
        {"aXa", "a", "b:c", "b:cXb:c"},
        {"John Smith", R"((\w+) (\w+))", "$2 $1", "Smith John"},
        {"John Smith", R"((?P<first>\w+) (?P<last>\w+))", "${last}_$first", "Smith_John"},
        {"ab", "(a)", "$1x", "b"},       // "1x" names no group
        {"ab", "(a)", "${1}x", "axb"},
        {"ab", "a", "$$", "$b"},
        {"ab", "a", "$", "$b"},
        {"ab", "a", "$ ", "$ b"},
        {"ab", "a", "${", "${b"},
        {"ab", "a", "${}", "b"},
        {"ab", "(a)", "$9", "b"},        // unknown group inserts nothing
        {"ab", "(a)|(z)", "[$2]", "[]b"},  // unset group inserts nothing
        {"ab", "(a)", "$0$0", "aab"},
        {"ab", "(a)", "${+1}", "ab"},
        {"ééé", "é", "e", "eee"},
    };
    for (const auto& c : cases) {
        auto r = regex_replace(c.text, c.pattern, c.replacement);
        ASSERT_TRUE(r.ok()) << c.pattern;
        EXPECT_EQ(*r, c.out) << c.text << " / " << c.pattern << " / " << c.replacement;
    }
}

TEST(RegexReplace_EmptyMatches, SkipEmptyMatchAfterMatch) {
    EXPECT_EQ(*regex_replace("abc", "x*", "-"), "-a-b-c-");
    EXPECT_EQ(*regex_replace("baaac", "a*", "-"), "-b-c-");
    EXPECT_EQ(*regex_replace("", "x*", "-"), "-");
    EXPECT_EQ(*regex_replace("äö", "", "|"), "|ä|ö|");
    EXPECT_EQ(*regex_replace("one two", R"(\b)", "|"), "|one| |two|");
    EXPECT_EQ(*regex_replace("aaa", "^a", "b"), "baa");
}

TEST(RegexReplace_Errors, InvalidPatternIsInvalidConfig) {
    for (const char* bad : {"(", "a)", "[z-a]", "(?<=a)b", R"((a)\1)", "a{2,1}"}) {
        auto r = regex_replace("abc", bad, "x");
        ASSERT_FALSE(r.ok()) << bad;
        const std::string text = to_text(r.error());
        EXPECT_EQ(text.rfind("invalid configuration: invalid regex: ", 0), 0u) << text;
    }
    auto huge = regex_replace("a", "((a{100}){100}){100}", "x");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(to_text(huge.error()).rfind("invalid configuration: invalid regex: ", 0), 0u);
}

}  // namespace
}  // namespace vorlith::preprocess
