// Host functions of script transliteration and the cleanups for right-to-left
// scripts and bidirectional text. Each keeps the interpreter lock.
#include "kit/kit.hpp"
#include "vorlith/preprocess/language.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::py {
namespace {

namespace pre = vorlith::preprocess;

// Like every doc here, it starts with the signature line and the "--" marker, which CPython reads
// as the text signature.
constexpr char kTransliterateCyrillicDoc[] =
    "transliterate_cyrillic(s)\n--\n\n"
    "Transliterate Cyrillic characters to Latin equivalents.\n"
    "\n"
    "Non-Cyrillic characters (including Latin) are passed through unchanged.";
// text_to_text<f> binds s and returns f(s) as str, with the interpreter lock held the whole time.
PyObject* transliterate_cyrillic(Call& c) { return text_to_text<pre::transliterate_cyrillic>(c); }

constexpr char kTransliterateGreekDoc[] =
    "transliterate_greek(s)\n--\n\n"
    "Transliterate Greek characters to Latin equivalents.\n"
    "\n"
    "Non-Greek characters (including Latin) are passed through unchanged.";
// Same wrapper shape as transliterate_cyrillic; only the library routine changes.
PyObject* transliterate_greek(Call& c) { return text_to_text<pre::transliterate_greek>(c); }

constexpr char kTransliterateArabicDoc[] =
    "transliterate_arabic(s)\n--\n\n"
    "Transliterate Arabic characters to Latin equivalents.\n"
    "\n"
    "Non-Arabic characters (including Latin) are passed through unchanged.";
// Same one-line wrapper; all Arabic-specific handling lives in the library routine.
PyObject* transliterate_arabic(Call& c) { return text_to_text<pre::transliterate_arabic>(c); }

constexpr char kTransliterateHebrewDoc[] =
    "transliterate_hebrew(s)\n--\n\n"
    "Transliterate Hebrew characters to Latin equivalents.\n"
    "\n"
    "Non-Hebrew characters (including Latin) are passed through unchanged.";
// Same one-line wrapper, calling the Hebrew routine.
PyObject* transliterate_hebrew(Call& c) { return text_to_text<pre::transliterate_hebrew>(c); }

constexpr char kTransliterateDevanagariDoc[] =
    "transliterate_devanagari(s)\n--\n\n"
    "Transliterate Devanagari characters to Latin equivalents (IAST-style).\n"
    "\n"
    "Virama-aware: consonant clusters are handled correctly.\n"
    "Non-Devanagari characters are passed through unchanged.";
// Split over two lines only for length; it is the same text_to_text wrapper.
PyObject* transliterate_devanagari(Call& c) {
    return text_to_text<pre::transliterate_devanagari>(c);
}

constexpr char kTransliterateHangulDoc[] =
    "transliterate_hangul(s)\n--\n\n"
    "Transliterate Hangul characters to Latin equivalents (Revised Romanization).\n"
    "\n"
    "Algorithmically decomposes syllable blocks into initial/medial/final components.\n"
    "Non-Hangul characters are passed through unchanged.";
// Same wrapper shape; any decomposition of syllables happens inside the library routine.
PyObject* transliterate_hangul(Call& c) { return text_to_text<pre::transliterate_hangul>(c); }

constexpr char kStripArabicDiacriticsDoc[] =
    "strip_arabic_diacritics(s)\n--\n\n"
    "Strip Arabic diacritics (harakat, tatweel, superscript alef).";
// A separate host function from transliterate_arabic, so host code can remove the marks without
// changing the script.
PyObject* strip_arabic_diacritics(Call& c) {
    return text_to_text<pre::strip_arabic_diacritics>(c);
}

constexpr char kStripHebrewDiacriticsDoc[] =
    "strip_hebrew_diacritics(s)\n--\n\n"
    "Strip Hebrew diacritics (niqqud, cantillation marks).";
// Same pattern as strip_arabic_diacritics, for Hebrew marks.
PyObject* strip_hebrew_diacritics(Call& c) {
    return text_to_text<pre::strip_hebrew_diacritics>(c);
}

constexpr char kNormalizeArabicDoc[] =
    "normalize_arabic(s)\n--\n\n"
    "Normalize Arabic text (alef variants \u2192 bare alef, teh marbuta \u2192 heh).";
PyObject* normalize_arabic(Call& c) { return text_to_text<pre::normalize_arabic>(c); }

constexpr char kStripBidiMarksDoc[] =
    "strip_bidi_marks(s)\n--\n\n"
    "Strip Unicode bidirectional control marks.";
// Same one-line wrapper; the set of marks removed is defined by the library routine.
PyObject* strip_bidi_marks(Call& c) { return text_to_text<pre::strip_bidi_marks>(c); }

// Transliterators come first and cleanups after; each entry pairs a host function with its doc
// text.
const Function kFunctions[] = {
    VORLITH_FUNCTION(transliterate_cyrillic, kTransliterateCyrillicDoc),
    VORLITH_FUNCTION(transliterate_greek, kTransliterateGreekDoc),
    VORLITH_FUNCTION(transliterate_arabic, kTransliterateArabicDoc),
    VORLITH_FUNCTION(transliterate_hebrew, kTransliterateHebrewDoc),
    VORLITH_FUNCTION(transliterate_devanagari, kTransliterateDevanagariDoc),
    VORLITH_FUNCTION(transliterate_hangul, kTransliterateHangulDoc),
    VORLITH_FUNCTION(strip_arabic_diacritics, kStripArabicDiacriticsDoc),
    VORLITH_FUNCTION(strip_hebrew_diacritics, kStripHebrewDiacriticsDoc),
    VORLITH_FUNCTION(normalize_arabic, kNormalizeArabicDoc),
    VORLITH_FUNCTION(strip_bidi_marks, kStripBidiMarksDoc),
};
// Built during static initialisation under the name preprocess_transliterate.
const FunctionTable kTable("preprocess_transliterate", kFunctions);

}  // namespace
}  // namespace vorlith::py
