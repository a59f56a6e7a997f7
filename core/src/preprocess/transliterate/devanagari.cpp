/*
 * Romanizes Devanagari in one pass over its code points, using three lookup tables over
 * U+0901–U+0950: independent vowels and signs, consonants, and dependent vowel signs. A consonant
 * takes a following vowel sign, stays bare before a virama, or otherwise gets its inherent "a".
 * Nukta and virama are dropped wherever the loop meets them on their own. Any other character is
 * copied as its original UTF-8 bytes.
 */
#include <vector>

#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

using Table = detail::ScriptTable<U'\u0901', U'\u0950'>;

constexpr char32_t kNukta = U'\u093C';
constexpr char32_t kVirama = U'\u094D';

// Independent vowels and signs, written as they are.
constexpr Table kIndependent({
    {U'\u0901', "n"},  {U'\u0902', "n"},  {U'\u0903', "h"},  {U'\u0904', "a"},
    {U'अ', "a"},       {U'आ', "aa"},      {U'इ', "i"},       {U'ई', "ii"},
    {U'उ', "u"},       {U'ऊ', "uu"},      {U'ऋ', "ri"},      {U'ऌ', "li"},
    {U'\u090D', "e"},  {U'\u090E', "e"},  {U'ए', "e"},       {U'ऐ', "ai"},
    {U'\u0911', "o"},  {U'\u0912', "o"},  {U'ओ', "o"},       {U'औ', "au"},
    {U'ॐ', "om"},
});

// Consonants without their inherent vowel.
constexpr Table kConsonants({
    {U'क', "k"},  {U'ख', "kh"}, {U'ग', "g"},  {U'घ', "gh"},  {U'ङ', "ng"},
    {U'च', "ch"}, {U'छ', "chh"}, {U'ज', "j"}, {U'झ', "jh"},  {U'ञ', "ny"},
    {U'ट', "t"},  {U'ठ', "th"}, {U'ड', "d"},  {U'ढ', "dh"},  {U'ण', "n"},
    {U'त', "t"},  {U'थ', "th"}, {U'द', "d"},  {U'ध', "dh"},  {U'न', "n"},  {U'ऩ', "n"},
    {U'प', "p"},  {U'फ', "ph"}, {U'ब', "b"},  {U'भ', "bh"},  {U'म', "m"},
    {U'य', "y"},  {U'र', "r"},  {U'ऱ', "r"},  {U'ल', "l"},   {U'ळ', "l"},  {U'ऴ', "l"},
    {U'व', "v"},  {U'श', "sh"}, {U'ष', "sh"}, {U'स', "s"},   {U'ह', "h"},
});

// Dependent vowel signs, which replace a consonant's inherent vowel.
constexpr Table kVowelSigns({
    {U'\u093E', "aa"}, {U'\u093F', "i"},  {U'\u0940', "ii"}, {U'\u0941', "u"},
    {U'\u0942', "uu"}, {U'\u0943', "ri"}, {U'\u0944', "rii"}, {U'\u0945', "e"},
    {U'\u0946', "e"},  {U'\u0947', "e"},  {U'\u0948', "ai"}, {U'\u0949', "o"},
    {U'\u094A', "o"},  {U'\u094B', "o"},  {U'\u094C', "au"},
});

// A decoded code point together with its UTF-8 bytes, so copied characters keep their original
// encoding.
struct Char {
    char32_t cp;
    std::string_view bytes;
};

}  // namespace

std::string transliterate_devanagari(std::string_view s) {
    if (text::is_ascii(s)) return std::string(s);
    // The text is decoded in full first so the loop can look one character ahead of a consonant.
    std::vector<Char> chars;
    chars.reserve(s.size());
    detail::for_each_code_point(s,
                                [&](char32_t c, std::string_view b) { chars.push_back({c, b}); });

    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < chars.size();) {
        const char32_t c = chars[i].cp;
        if (const char* latin = kIndependent.find(c)) {
            out.append(latin);
            ++i;
        } else if (const char* base = kConsonants.find(c)) {
            out.append(base);
            // At the end of the text, 0 matches no table and is not the virama, so a final
            // consonant gets "a".
            const char32_t next = i + 1 < chars.size() ? chars[i + 1].cp : 0;
            // For example, "कि" gives "ki". "क्ष" gives "k" for क with its virama, then "sha", for
            // "ksha".
            if (const char* sign = kVowelSigns.find(next)) {
                out.append(sign);
                i += 2;
            } else if (next == kVirama) {
                i += 2;  // a bare consonant: the next one follows without a vowel
            } else {
                out.push_back('a');
                ++i;
            }
        } else {
            // Characters outside the three tables, such as digits or danda, are copied as they
            // are.
            if (c != kNukta && c != kVirama) out.append(chars[i].bytes);
            ++i;
        }
    }
    return out;
}

}  // namespace vorlith::preprocess
