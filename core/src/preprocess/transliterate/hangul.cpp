/*
 * Romanizes Korean text. Each precomposed syllable is split arithmetically into initial, medial
 * and final indexes, and each index is looked up in its own array. Standalone compatibility jamo
 * go through a ScriptTable, and every other character is copied. The arrays must keep exactly 19,
 * 21 and 28 entries, because the syllable arithmetic depends on those counts.
 */
#include <array>

#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

// Revised Romanization of the jamo of a precomposed syllable, by index. Syllables
// are read one at a time: no assimilation across syllable boundaries.
constexpr std::array<const char*, 19> kInitials = {
    "g", "kk", "n", "d", "tt", "r", "m", "b", "pp", "s",
    "ss", "", "j", "jj", "ch", "k", "t", "p", "h",
};
constexpr std::array<const char*, 21> kMedials = {
    "a", "ae", "ya", "yae", "eo", "e", "yeo", "ye", "o", "wa", "wae",
    "oe", "yo", "u", "wo", "we", "wi", "yu", "eu", "ui", "i",
};
constexpr std::array<const char*, 28> kFinals = {
    "", "k", "kk", "ks", "n", "nj", "nh", "d", "l", "lk", "lm", "lb", "ls", "lt",
    "lp", "lh", "m", "b", "bs", "s", "ss", "ng", "j", "ch", "k", "t", "p", "h",
};

// 0xAC00 + 19 × 21 × 28 − 1 = 0xD7A3, so every syllable in this range yields indexes inside the
// three arrays.
constexpr char32_t kFirstSyllable = 0xAC00;
constexpr char32_t kLastSyllable = 0xD7A3;
// Each initial covers 21 medials × 28 finals = 588 syllables; final index 0 means no final.
constexpr char32_t kPerInitial = 21 * 28;
constexpr char32_t kPerMedial = 28;

// Compatibility jamo written alone; the cluster consonants (ㄳ, ㄵ, ...) and the
// archaic jamo are copied.
constexpr detail::ScriptTable<U'\u3131', U'\u3163'> kCompatibilityJamo({
    {U'ㄱ', "g"},  {U'ㄲ', "kk"}, {U'ㄴ', "n"},  {U'ㄷ', "d"},   {U'ㄸ', "tt"}, {U'ㄹ', "r"},
    {U'ㅁ', "m"},  {U'ㅂ', "b"},  {U'ㅃ', "pp"}, {U'ㅅ', "s"},   {U'ㅆ', "ss"}, {U'ㅇ', ""},
    {U'ㅈ', "j"},  {U'ㅉ', "jj"}, {U'ㅊ', "ch"}, {U'ㅋ', "k"},   {U'ㅌ', "t"},  {U'ㅍ', "p"},
    {U'ㅎ', "h"},  {U'ㅏ', "a"},  {U'ㅐ', "ae"}, {U'ㅑ', "ya"},  {U'ㅒ', "yae"}, {U'ㅓ', "eo"},
    {U'ㅔ', "e"},  {U'ㅕ', "yeo"}, {U'ㅖ', "ye"}, {U'ㅗ', "o"},  {U'ㅘ', "wa"}, {U'ㅙ', "wae"},
    {U'ㅚ', "oe"}, {U'ㅛ', "yo"}, {U'ㅜ', "u"},  {U'ㅝ', "wo"},  {U'ㅞ', "we"}, {U'ㅟ', "wi"},
    {U'ㅠ', "yu"}, {U'ㅡ', "eu"}, {U'ㅢ', "ui"}, {U'ㅣ', "i"},
});

}  // namespace

std::string transliterate_hangul(std::string_view s) {
    if (text::is_ascii(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (c >= kFirstSyllable && c <= kLastSyllable) {
            // For example, 한 U+D55C gives k = 10588. Then 10588 / 588 = 18 gives "h", (10588 %
            // 588) / 28 = 0 gives "a", and 10588 % 28 = 4 gives "n", for "han".
            const char32_t k = c - kFirstSyllable;
            out.append(kInitials[k / kPerInitial]);
            out.append(kMedials[(k % kPerInitial) / kPerMedial]);
            out.append(kFinals[k % kPerMedial]);
        } else if (const char* latin = kCompatibilityJamo.find(c)) {
            out.append(latin);
        } else {
            out.append(bytes);
        }
    });
    return out;
}

}  // namespace vorlith::preprocess
