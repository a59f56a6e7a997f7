#include "vorlith/preprocess/regex.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "vorlith/text/utf8.hpp"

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

TEST(RegexReplace_PerlClasses, UnicodeMeaning) {
    const Case cases[] = {
        {"café crème", R"(\w+)", "X", "X X"},
        {"naïve-Ωmega_1", R"(\W)", "|", "naïve|Ωmega_1"},
        {"a١٢b", R"(\d+)", "#", "a#b"},          // Arabic-Indic digits are Nd
        {"a\u00A0b\u3000c", R"(\s)", "_", "a_b_c"},
        {"a\u00A0b", R"(\S+)", "<$0>", "<a>\u00A0<b>"},
        {"x١y", R"(\D)", "-", "-١-"},
        {"é-1 ", R"([\w-]+)", "W", "W "},
        {"z-9", R"([\d-z]+)", "M", "M"},         // '-' after a class escape is literal
        {"a]b", R"([]a]+)", "_", "_b"},
        {"é\\d", R"(\Q\d\E)", "L", "éL"},   // quoted text is literal
        {"\\w", R"(\\w)", "B", "B"},          // an escaped backslash, then w
        {"ab12", R"([[:alpha:]]+)", "A", "A12"},
        {"Jo Ed", R"((?<first>\w+) (?P<last>\w+))", "${last} $first", "Ed Jo"},
        {"Σίσυφος", R"(\p{Greek}+)", "G", "G"},
    };
    for (const auto& c : cases) {
        auto r = regex_replace(c.text, c.pattern, c.replacement);
        ASSERT_TRUE(r.ok()) << c.pattern << ": " << to_text(r.error());
        EXPECT_EQ(*r, c.out) << c.text << " / " << c.pattern;
    }
    // Syntax errors are described in the caller's spelling.
    auto bad = regex_replace("x", R"([\d)", "");
    ASSERT_FALSE(bad.ok());
    EXPECT_LT(to_text(bad.error()).size(), 120u) << to_text(bad.error());
}

TEST(RegexReplace_PerlClasses, AgreeWithUnicodeProperties) {
    const auto word = *RegexReplacer::compile(R"(\w)", "");
    const auto digit = *RegexReplacer::compile(R"(\d)", "");
    const auto space = *RegexReplacer::compile(R"([\s])", "");
    for (char32_t c = 0; c < 0x20000; c += (c < 0x3000 ? 1 : 7)) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        text::append_utf8(s, c);
        const auto u = static_cast<UChar32>(c);
        const auto gc = U_MASK(u_charType(u));
        const bool is_word = u_hasBinaryProperty(u, UCHAR_ALPHABETIC) ||
                             (gc & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 ||
                             u_hasBinaryProperty(u, UCHAR_JOIN_CONTROL);
        ASSERT_EQ(word.replace_all(s).empty(), is_word) << static_cast<std::uint32_t>(c);
        ASSERT_EQ(digit.replace_all(s).empty(), u_charType(u) == U_DECIMAL_DIGIT_NUMBER);
        ASSERT_EQ(space.replace_all(s).empty(), u_isUWhiteSpace(u) != 0);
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
