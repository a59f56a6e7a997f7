/*
 * Tests transliterate per script with a table of words and their expected romanisation, then
 * checks that empty and Latin text pass through every script unchanged. Characters outside a
 * script's mapped set are kept as written, such as Serbian Ђ, Arabic-Indic and Devanagari digits,
 * and the danda.
 */
#include "vorlith/preprocess/transliterate.hpp"

#include <gtest/gtest.h>

namespace vorlith::preprocess {
namespace {

struct Case {
    Script script;
    const char* in;
    const char* out;
};

// The hard sign is dropped and Ё gives "Yo". Greek ου gives "oy", dialytika capitals stay, and ΐ
// and ΰ map. Arabic harakat and tatweel vanish. Hebrew niqqud and maqaf are removed. Devanagari
// adds an inherent "a" unless a virama follows. Lone jamo ㅇ yields nothing while ㄳ and conjoining
// jamo stay.
TEST(Transliterate_Table, KnownWords) {
    const Case cases[] = {
        {Script::Cyrillic, "Москва", "Moskva"},
        {Script::Cyrillic, "Щукин", "Shchukin"},
        {Script::Cyrillic, "объект", "obekt"},
        {Script::Cyrillic, "Ђорђе", "Ђorђe"},
        {Script::Cyrillic, "ЖЁЛТЫЙ Київ Ґанок", "ZhYoLTYY Kiyiv Ganok"},
        {Script::Cyrillic, "\u0400\u0492", "\u0400\u0492"},  // outside the examined range
        {Script::Greek, "Αθήνα", "Athina"},
        {Script::Greek, "Ψυχή", "Psychi"},
        {Script::Greek, "ου μπ", "oy mp"},
        {Script::Greek, "ΪΫ\u0387ΐΰς", "ΪΫ\u0387iys"},
        {Script::Arabic, "محمد", "mhmd"},
        {Script::Arabic, "مُحَمَّد", "mhmd"},
        {Script::Arabic, "ـعلي", "'ly"},
        {Script::Arabic, "ءپ٣", "'پ٣"},
        {Script::Hebrew, "שָׁלוֹם", "shlvm"},
        {Script::Hebrew, "שלום world", "shlvm world"},
        {Script::Hebrew, "a\u05BEb", "ab"},  // maqaf lies in the removed stretch
        {Script::Devanagari, "क्ष", "ksha"},
        {Script::Devanagari, "कार", "kaara"},
        {Script::Devanagari, "नमस्ते", "namaste"},
        {Script::Devanagari, "ॐ", "om"},
        {Script::Devanagari, "क\u093C", "ka"},    // nukta not consumed: removed
        {Script::Devanagari, "\u094D\u093Eअ१।", "\u093Ea१।"},
        {Script::Devanagari, "क्", "k"},
        {Script::Hangul, "한글", "hangeul"},
        {Script::Hangul, "서울", "seoul"},
        {Script::Hangul, "ㄱ", "g"},
        {Script::Hangul, "ㄳㅇ\u1100", "ㄳ\u1100"},
        {Script::Hangul, "각힣", "gakhih"},
    };
    for (const auto& c : cases) EXPECT_EQ(transliterate(c.in, c.script), c.out) << c.in;
}

TEST(Transliterate_PassThrough, LatinAndEmptyUnchanged) {
    // Runs every Script listed, one at a time.
    for (const Script s : {Script::Cyrillic, Script::Greek, Script::Arabic, Script::Hebrew,
                           Script::Devanagari, Script::Hangul}) {
        EXPECT_EQ(transliterate("", s), "");
        EXPECT_EQ(transliterate("Hello, Wörld! 123", s), "Hello, Wörld! 123");
    }
}

}  // namespace
}  // namespace vorlith::preprocess
