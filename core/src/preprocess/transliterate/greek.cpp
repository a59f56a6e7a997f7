/*
 * Romanizes Greek letter by letter through a ScriptTable over U+0386–U+03CE. Accented and
 * diaeresis vowels map like the plain ones, and both sigma forms give "s". Unlisted code points,
 * inside or outside the block, are copied unchanged.
 */
#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

// Letter by letter: pairs such as ου or μπ are never read together. Ϊ, Ϋ and the ano
// teleia U+0387 are copied.
constexpr detail::ScriptTable<U'\u0386', U'\u03CE'> kGreek({
    {U'Α', "A"},  {U'α', "a"},  {U'ά', "a"},  {U'Ά', "A"},
    {U'Β', "V"},  {U'β', "v"},  {U'Γ', "G"},  {U'γ', "g"},  {U'Δ', "D"},  {U'δ', "d"},
    {U'Ε', "E"},  {U'ε', "e"},  {U'έ', "e"},  {U'Έ', "E"},
    {U'Ζ', "Z"},  {U'ζ', "z"},
    {U'Η', "I"},  {U'η', "i"},  {U'ή', "i"},  {U'Ή', "I"},
    {U'Θ', "Th"}, {U'θ', "th"},
    {U'Ι', "I"},  {U'ι', "i"},  {U'ί', "i"},  {U'ϊ', "i"},  {U'ΐ', "i"},  {U'Ί', "I"},
    {U'Κ', "K"},  {U'κ', "k"},  {U'Λ', "L"},  {U'λ', "l"},  {U'Μ', "M"},  {U'μ', "m"},
    {U'Ν', "N"},  {U'ν', "n"},  {U'Ξ', "Ks"}, {U'ξ', "ks"},
    {U'Ο', "O"},  {U'ο', "o"},  {U'ό', "o"},  {U'Ό', "O"},
    {U'Π', "P"},  {U'π', "p"},  {U'Ρ', "R"},  {U'ρ', "r"},
    {U'Σ', "S"},  {U'σ', "s"},  {U'ς', "s"},  {U'Τ', "T"},  {U'τ', "t"},
    {U'Υ', "Y"},  {U'υ', "y"},  {U'ύ', "y"},  {U'ϋ', "y"},  {U'ΰ', "y"},  {U'Ύ', "Y"},
    {U'Φ', "Ph"}, {U'φ', "ph"}, {U'Χ', "Ch"}, {U'χ', "ch"}, {U'Ψ', "Ps"}, {U'ψ', "ps"},
    {U'Ω', "O"},  {U'ω', "o"},  {U'ώ', "o"},  {U'Ώ', "O"},
});

}  // namespace

// ASCII-only input is returned as a copy; otherwise "Θεός", for example, becomes "Theos".
std::string transliterate_greek(std::string_view s) { return kGreek.apply(s); }

}  // namespace vorlith::preprocess
