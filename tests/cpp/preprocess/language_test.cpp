/*
 * Checks the Arabic and Hebrew cleanup helpers and bidi-mark stripping on short literal strings,
 * each asserting the exact output, with Latin text passing through unchanged.
 */
#include "vorlith/preprocess/language.hpp"

#include <gtest/gtest.h>

namespace vorlith::preprocess {
namespace {

TEST(StripArabicDiacritics_Table, HarakatTatweelSuperscriptAlef) {
    EXPECT_EQ(strip_arabic_diacritics("مُحَمَّد"), "محمد");
    EXPECT_EQ(strip_arabic_diacritics("كـتـاب"), "كتاب");
    EXPECT_EQ(strip_arabic_diacritics("هٰذا abc"), "هذا abc");
}

TEST(StripHebrewDiacritics_Table, KeepsPunctuationOfTheBlock) {
    EXPECT_EQ(strip_hebrew_diacritics("שָׁלוֹם"), "שלום");
    EXPECT_EQ(strip_hebrew_diacritics("a\u05BEb\u05C0c\u05C3d\u05C6e\u05C7"),
              "a\u05BEb\u05C0c\u05C3d\u05C6e");
}

TEST(NormalizeArabic_Table, AlefVariantsAndTehMarbuta) {
    EXPECT_EQ(normalize_arabic("آأإا"), "اااا");
    EXPECT_EQ(normalize_arabic("مدرسة"), "مدرسه");
    // Alef wasla, alef maksura and a fatha pass through normalize_arabic unchanged.
    EXPECT_EQ(normalize_arabic("ٱى\u064E"), "ٱى\u064E");
}

TEST(StripBidiMarks_Table, ControlsOnly) {
    EXPECT_EQ(strip_bidi_marks("\u200Ea\u200F\u061Cb\u202A\u202E\u2066c\u2069"), "abc");
    // The zero-width joiner and non-joiner are not removed.
    EXPECT_EQ(strip_bidi_marks("a\u200Db\u200Cc\u2067"), "a\u200Db\u200Cc");
}

}  // namespace
}  // namespace vorlith::preprocess
