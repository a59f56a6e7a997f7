#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

// Tatweel, the harakat and other marks U+064B–U+065F and superscript alef are
// removed. U+063B–U+063F, the Arabic-Indic digits, punctuation and the letters past
// U+0670 (Persian پ, چ, ژ, گ, ...) are copied.
constexpr detail::ScriptTable<U'\u0621', U'\u0670'> kArabic(
    {
        {U'\u0621', "'"},  // hamza
        {U'\u0622', "a"},  {U'\u0623', "a"},  {U'\u0625', "a"},  {U'\u0627', "a"},
        {U'\u0624', "w"},  {U'\u0626', "y"},  {U'\u0628', "b"},  {U'\u0629', "h"},
        {U'\u062A', "t"},  {U'\u062B', "th"}, {U'\u062C', "j"},  {U'\u062D', "h"},
        {U'\u062E', "kh"}, {U'\u062F', "d"},  {U'\u0630', "dh"}, {U'\u0631', "r"},
        {U'\u0632', "z"},  {U'\u0633', "s"},  {U'\u0634', "sh"}, {U'\u0635', "s"},
        {U'\u0636', "d"},  {U'\u0637', "t"},  {U'\u0638', "z"},  {U'\u0639', "'"},  // ain
        {U'\u063A', "gh"}, {U'\u0641', "f"},  {U'\u0642', "q"},  {U'\u0643', "k"},
        {U'\u0644', "l"},  {U'\u0645', "m"},  {U'\u0646', "n"},  {U'\u0647', "h"},
        {U'\u0648', "w"},  {U'\u0649', "a"},  {U'\u064A', "y"},
    },
    {{U'\u0640', U'\u0640'}, {U'\u064B', U'\u065F'}, {U'\u0670', U'\u0670'}});

}  // namespace

std::string transliterate_arabic(std::string_view s) { return kArabic.apply(s); }

}  // namespace vorlith::preprocess
