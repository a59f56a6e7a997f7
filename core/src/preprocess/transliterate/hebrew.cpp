#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

// Every code point from U+0591 to U+05C7 (points, cantillation marks and the
// punctuation of that stretch such as maqaf) is removed; final forms read like the
// plain letters.
constexpr detail::ScriptTable<U'\u0591', U'\u05EA'> kHebrew(
    {
        {U'א', "a"}, {U'ב', "b"},  {U'ג', "g"}, {U'ד', "d"},  {U'ה', "h"},  {U'ו', "v"},
        {U'ז', "z"}, {U'ח', "ch"}, {U'ט', "t"}, {U'י', "y"},  {U'ך', "k"},  {U'כ', "k"},
        {U'ל', "l"}, {U'ם', "m"},  {U'מ', "m"}, {U'ן', "n"},  {U'נ', "n"},  {U'ס', "s"},
        {U'ע', "'"}, {U'ף', "p"},  {U'פ', "p"}, {U'ץ', "ts"}, {U'צ', "ts"}, {U'ק', "q"},
        {U'ר', "r"}, {U'ש', "sh"}, {U'ת', "t"},
    },
    {{U'\u0591', U'\u05C7'}});

}  // namespace

std::string transliterate_hebrew(std::string_view s) { return kHebrew.apply(s); }

}  // namespace vorlith::preprocess
