/*
 * Tests regex_replace and RegexReplacer on replacement-template syntax, the Unicode meaning of
 * Perl classes, empty matches, error text and size limits. Most cases are table rows run through
 * regex_replace(text, pattern, replacement). ASSERT on ok() comes before *r is read, so an error
 * value is never dereferenced. Error tests call rfind(prefix, 0), which returns 0 only when the
 * message starts with that prefix. One test compiles \w, \d and [\s] once and compares them with
 * ICU character properties over a sampled code point range.
 */
#include "vorlith/preprocess/regex.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "vorlith/text/utf8.hpp"

namespace vorlith::preprocess {
namespace {

// One table row: input text, pattern, replacement template and the expected output.
struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* out;
};

// A name after $ takes the longest run of word characters, so "$1x" names a group "1x" that does
// not exist. Braces end the name, and "${+1}" still inserts group 1. "$$" gives one dollar, while
// a lone "$", "$ " or an unclosed "${" is copied as written. Unknown or unset groups and "${}"
// insert nothing, and $0 is the whole match.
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

// \w, \W, \d, \s and \S follow Unicode. For example, "café crème" under \w+ becomes "X X", and '_'
// counts as a word character while '-' does not. Inside brackets, a leading ']' and a '-' after a
// class escape are literal. \Q..\E, POSIX classes, both named-group spellings and \p{Greek} are
// accepted.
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
        {"Jo Ed", "(?<first>[A-Za-z]+) (?<last>[A-Za-z]+)", "${last} $first", "Ed Jo"},
        {"Σίσυφος", R"(\p{Greek}+)", "G", "G"},
    };
    for (const auto& c : cases) {
        auto r = regex_replace(c.text, c.pattern, c.replacement);
        ASSERT_TRUE(r.ok()) << c.pattern << ": " << to_text(r.error());
        EXPECT_EQ(*r, c.out) << c.text << " / " << c.pattern;
    }
    // Syntax errors are described in the caller's spelling.
    auto bad = regex_replace("x", R"([\d)", "");
    // The 120-character bound fails if the message spells out a long expansion of \d instead of
    // the pattern as written.
    ASSERT_FALSE(bad.ok());
    EXPECT_LT(to_text(bad.error()).size(), 120u) << to_text(bad.error());
}

// Each class is compiled with "" as its second argument, so replace_all returns empty exactly when
// the class matches the one character. Example: 'a' gives "" under \w, matching is_word. Code
// points step by 1 below 0x3000 and by 7 above it, up to 0x20000. Surrogates are skipped because
// they are not encodable scalars. is_word is Alphabetic, any mark, Nd, Pc or Join_Control.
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
    // Rejected forms include unbalanced parentheses, a reversed range, lookbehind, a backreference
    // and a reversed repetition count.
    for (const char* bad : {"(", "a)", "[z-a]", "(?<=a)b", R"((a)\1)", "a{2,1}"}) {
        auto r = regex_replace("abc", bad, "x");
        ASSERT_FALSE(r.ok()) << bad;
        const std::string text = to_text(r.error());
        EXPECT_EQ(text.rfind("invalid configuration: invalid regex: ", 0), 0u) << text;
    }
    // Nested counts multiply to 100*100*100 = 1,000,000 copies of 'a'.
    auto huge = regex_replace("a", "((a{100}){100}){100}", "x");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(to_text(huge.error()).rfind("invalid configuration: invalid regex: ", 0), 0u);
}

// Duplicate names fail in sequence, in alternation and in nesting, across both spellings. The
// message text is compared in full.
TEST(RegexReplace_Errors, DuplicateGroupNamesAreInvalid) {
    for (const char* bad : {"(?P<n>a)(?P<n>b)", "(?<n>a)|(?P<n>b)", "(?P<n>(?P<n>a))"}) {
        auto r = regex_replace("abc", bad, "x");
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(to_text(r.error()),
                  "invalid configuration: invalid regex: duplicate capture group name: n");
    }
    // Distinct names work: "$m$n" turns "ab" into "ba", and "c" is kept.
    EXPECT_EQ(*regex_replace("abc", "(?P<n>a)(?P<m>b)", "$m$n"), "bac");
}

// Concatenates piece `times` times; zero gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

// Many groups cost nothing unless the replacement asks for them: this pattern, with all
// 2000 groups tracked, took seconds per hundred characters.
TEST(RegexReplace_Limits, OnlyTheGroupsTheReplacementUsesAreTracked) {
    // 4000 characters of "abab..." against 2000 optional groups.
    const std::string text = repeated("ab", 2000);
    const std::string many = repeated("(a?)", 2000);
    // With "x" no group is referenced, so the result must equal that of a single "a?".
    EXPECT_EQ(*regex_replace(text, many, "x"), *regex_replace(text, "a?", "x"));
    // Group 1 takes each 'a' greedily and the other groups match empty, so the output must equal
    // that of the one-group pattern.
    EXPECT_EQ(*regex_replace(text, many, "<$1>"), *regex_replace(text, "(a?)", "<$1>"));
    // Only group 2 is referenced here, and group 1 is still counted for numbering.
    EXPECT_EQ(*regex_replace("John Smith", R"((\w+) (\w+))", "$2"), "Smith");
}

// 20000 nested groups exceed the program limit, and the message prefix is checked.
TEST(RegexReplace_Limits, LargeProgramsAreRejected) {
    const std::string deep = std::string(20000, '(') + "a" + std::string(20000, ')');
    auto r = regex_replace("b", deep, "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_text(r.error()).rfind("invalid configuration: invalid regex: pattern too large: "
                                       "its program has ",
                                       0),
              0u)
        << to_text(r.error());
    // Under the program limit, but the replacement's group would be tracked through
    // 5000 nested groups.
    const std::string nested = std::string(5000, '(') + "a" + std::string(5000, ')');
    // $1 is the outermost group, which the cap here allows.
    EXPECT_EQ(*regex_replace("ab", nested, "<$1>"), "<a>b");
    // $5000 is the innermost group and needs tracking through every level. It fails with its own
    // message.
    auto deep_group = regex_replace("ab", nested, "$5000");
    ASSERT_FALSE(deep_group.ok());
    EXPECT_EQ(to_text(deep_group.error())
                  .rfind("invalid configuration: invalid regex: pattern too large for the "
                         "groups its replacement uses: ",
                         0),
              0u)
        << to_text(deep_group.error());
    // Unicode classes are large, yet ordinary patterns with them stay well inside.
    EXPECT_EQ(*regex_replace("naïve café", R"(\w{1,20})", "W"), "W W");
    // Groups capture a, b and c, so reversing them gives "cba".
    EXPECT_EQ(*regex_replace("a@b.c", R"((\w+)@(\w+)\.(\w+))", "$3$2$1"), "cba");
}

}  // namespace
}  // namespace vorlith::preprocess
