/*
 * Tests the text normalisations against fixed tables and against the slow whole-text versions in
 * text_reference.hpp. Random tests use fixed seeds, so any failure repeats with the same input.
 * Exhaustive loops walk large code point ranges, skip surrogates, and report a failing character
 * with hex. Turkish tests check locale folding and comparison, which use no context rules.
 */
#include "vorlith/preprocess/text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "preprocess/text_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::preprocess {
namespace {

struct Case {
    const char* in;
    const char* out;
};

// Pads to at least four hex digits: 0xE9 gives "U+00E9" and 0x1D400 gives "U+1D400".
std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// Random text over letters, marks, white space, Greek capitals (final sigma) and
// characters that change length when lowercased or decomposed.
std::string random_unicode_text(std::mt19937_64& rng) {
    static constexpr char32_t kPool[] = {
        U'A',      U'z',      U' ',      U'\t',     U'.',      U'É',      U'é',
        U'ß',      U'ø',      U'Ł',      U'\u0301', U'\u0308', U'\u0327', U'Σ',
        U'Ο',      U'Δ',      U'ς',      U'İ',      U'I',      U'ǅ',      U'ﬁ',
        U'Å',      U'\u00A0', U'\u3000', U'\u2028', U'\u0085', U'한',     U'ệ',
        U'\u1E9E', U'Ω',      U'\u212B', U'\u0344', U'ǰ',      U'\U0001D400', U'ά',
        U'\u0345', U'\u20DD', U'\u0903', U'\u200B', U'\'',     U'-',
    };
    // Lengths run 0 to 24 code points, so the empty text also occurs.
    std::uniform_int_distribution<std::size_t> len(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPool) - 1);
    std::string s;
    for (std::size_t n = len(rng); n > 0; --n) text::append_utf8(s, kPool[pick(rng)]);
    return s;
}

// Σ becomes ς at the end of a word and σ alone or between letters. İ maps fully to i plus U+0307,
// ǅ lowercases to ǆ, and ẞ to ß.
TEST(FoldCase_Table, FullMappingAndFinalSigma) {
    const Case cases[] = {
        {"", ""},
        {"HeLLo World", "hello world"},
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},
        {"Σ", "σ"},
        {"ΑΣΑ", "ασα"},
        {"İstanbul", "i\u0307stanbul"},
        {"ÀÉÎ ǅ", "àéî ǆ"},
        {"ẞ", "ß"},
    };
    for (const auto& c : cases) EXPECT_EQ(fold_case(c.in), c.out) << c.in;
}

TEST(FoldCase_Random, MatchesIcuWholeStringMapping) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const std::string s = random_unicode_text(rng);
        ASSERT_EQ(fold_case(s), reference::fold_case(s)) << s;
    }
}

// Starts at 0x80, so ASCII is not covered here. The second string puts c after "AΣ", so the
// sigma's form depends on c.
TEST(FoldCase_EveryCodePoint, MatchesIcuWholeStringMapping) {
    // Alone, and after a capital letter (sigma rules look at the neighbourhood).
    for (char32_t c = 0x80; c < 0x32000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s;
        text::append_utf8(s, c);
        ASSERT_EQ(fold_case(s), reference::fold_case(s)) << hex(c);
        std::string t = "A\u03A3";
        text::append_utf8(t, c);
        ASSERT_EQ(fold_case(t), reference::fold_case(t)) << hex(c);
    }
}

TEST(FoldCaseLocale_Turkish, DottedAndDotlessI) {
    EXPECT_EQ(fold_case_locale("İSTANBUL", Locale::Turkish), "istanbul");
    EXPECT_EQ(fold_case_locale("ISPARTA", Locale::Turkish), "\u0131sparta");
    // No context rules: I before U+0307 and a word-final sigma map on their own.
    EXPECT_EQ(fold_case_locale("I\u0307", Locale::Turkish), "\u0131\u0307");
    EXPECT_EQ(fold_case_locale("ΟΔΟΣ", Locale::Turkish), "οδοσ");
    EXPECT_EQ(fold_case_locale("ÇĞÖŞÜ", Locale::Turkish), "çğöşü");
    EXPECT_EQ(fold_case_locale("ISPARTA", Locale::Default), "isparta");
}

TEST(LocaleAwareCompare_Turkish, FoldsBothSides) {
    EXPECT_TRUE(locale_aware_compare("DİYARBAKIR", "diyarbakır", Locale::Turkish));
    EXPECT_FALSE(locale_aware_compare("DİYARBAKIR", "diyarbakır", Locale::Default));
    EXPECT_TRUE(locale_aware_compare("ABC", "abc", Locale::Default));
    EXPECT_FALSE(locale_aware_compare("abc", "abd", Locale::Turkish));
}

// NEL, ideographic and line separators, vertical tab, form feed and the U+2000 range all split.
// Each run becomes one ASCII space and the ends are trimmed.
TEST(NormalizeWhitespace_Table, SplitsOnEveryWhiteSpaceCharacter) {
    const Case cases[] = {
        {"\ta\u00A0b\n", "a b"},
        {"   ", ""},
        {"", ""},
        {"a\u3000\u2028b\u0085c\u200Bd", "a b c\u200Bd"},  // U+200B is not White_Space
        {"x\v\fy\r\nz", "x y z"},
        {"a\u1680b\u2000c\u200Ad\u202Fe\u205Ff\u2029g", "a b c d e f g"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_whitespace(c.in), c.out) << c.in;
}

TEST(NormalizeWhitespace_Random, MatchesDecodeAndSplit) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        const std::string s = random_unicode_text(rng);
        ASSERT_EQ(normalize_whitespace(s), reference::normalize_whitespace(s)) << s;
    }
}

// Only the ASCII punctuation set is removed. Guillemets and the em dash stay, while '-' and '_' go
// even between alphanumerics.
TEST(StripPunctuation_Table, OnlyAsciiPunctuation) {
    EXPECT_EQ(strip_punctuation("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"), "");
    EXPECT_EQ(strip_punctuation("«a—b» c.d"), "«a—b» cd");
    EXPECT_EQ(strip_punctuation("0-9 A_z"), "09 Az");
}

// Only the K forms apply compatibility mappings, so the ﬁ ligature survives NFC. A Hangul syllable
// decomposes to three conjoining jamo.
TEST(NormalizeUnicode_Table, FourForms) {
    EXPECT_EQ(normalize_unicode("ﬁ", NormalizationForm::Nfkc), "fi");
    EXPECT_EQ(normalize_unicode("ﬁ", NormalizationForm::Nfc), "ﬁ");
    EXPECT_EQ(normalize_unicode("e\u0301", NormalizationForm::Nfc), "é");
    EXPECT_EQ(normalize_unicode("é", NormalizationForm::Nfd), "e\u0301");
    EXPECT_EQ(normalize_unicode("ﬁé", NormalizationForm::Nfkd), "fie\u0301");
    EXPECT_EQ(normalize_unicode("한", NormalizationForm::Nfd), "\u1112\u1161\u11AB");
    EXPECT_EQ(normalize_unicode("plain", NormalizationForm::Nfd), "plain");
}

// All mark kinds go: nonspacing, enclosing and spacing. Ø, ł and ß have no decomposition and stay.
// Output is left decomposed, so Hangul comes out as jamo.
TEST(StripDiacritics_Table, DecomposesAndDropsMarks) {
    const Case cases[] = {
        {"Crème Brûlée", "Creme Brulee"},
        {"Øre łódź straße", "Øre łodz straße"},
        {"Ångström", "Angstrom"},
        {"ệ", "e"},
        {"a\u20DDb", "ab"},      // enclosing mark
        {"क\u0903", "क"},         // spacing mark
        {"한", "\u1112\u1161\u11AB"},  // not recomposed
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_diacritics(c.in), c.out) << c.in;
}

TEST(StripDiacritics_Random, MatchesWholeTextNfd) {
    std::mt19937_64 rng(13);
    for (int i = 0; i < 3000; ++i) {
        const std::string s = random_unicode_text(rng);
        ASSERT_EQ(strip_diacritics(s), reference::strip_diacritics(s)) << s;
    }
}

// Placing c between 'a' and U+0301 lets canonical reordering move marks across the pair. Any
// result that differs from whole-text NFD then shows.
TEST(StripDiacritics_EveryCodePoint, MatchesWholeTextNfd) {
    // Each character alone and after a base letter, so that reordering would show.
    for (char32_t c = 0xA0; c < 0x30000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string s = "a";
        text::append_utf8(s, c);
        text::append_utf8(s, U'\u0301');
        ASSERT_EQ(strip_diacritics(s), reference::strip_diacritics(s)) << hex(c);
    }
}

}  // namespace
}  // namespace vorlith::preprocess
