/*
 * Romanizes Russian, Ukrainian and Belarusian Cyrillic letter by letter through a ScriptTable over
 * U+0401–U+0491. Listed letters become Latin strings, and the hard and soft signs map to "" so
 * they vanish. Every other character, including unlisted Cyrillic, is copied unchanged. Case
 * carries over, so a capital gives a capitalized string such as "Shch".
 */
#include "preprocess/transliterate/detail/script_table.hpp"
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

namespace {

// Russian, Ukrainian and Belarusian letters; Serbian and Macedonian letters (Ђ, Ј,
// Љ, Њ, Ћ, Џ), Ѕ, Ў, Ѐ, Ѝ and the historic letters are copied.
constexpr detail::ScriptTable<U'\u0401', U'\u0491'> kCyrillic({
    {U'А', "A"},  {U'а', "a"},  {U'Б', "B"},    {U'б', "b"},    {U'В', "V"},  {U'в', "v"},
    {U'Г', "G"},  {U'г', "g"},  {U'Д', "D"},    {U'д', "d"},    {U'Е', "E"},  {U'е', "e"},
    {U'Ё', "Yo"}, {U'ё', "yo"}, {U'Ж', "Zh"},   {U'ж', "zh"},   {U'З', "Z"},  {U'з', "z"},
    {U'И', "I"},  {U'и', "i"},  {U'Й', "Y"},    {U'й', "y"},    {U'К', "K"},  {U'к', "k"},
    {U'Л', "L"},  {U'л', "l"},  {U'М', "M"},    {U'м', "m"},    {U'Н', "N"},  {U'н', "n"},
    {U'О', "O"},  {U'о', "o"},  {U'П', "P"},    {U'п', "p"},    {U'Р', "R"},  {U'р', "r"},
    {U'С', "S"},  {U'с', "s"},  {U'Т', "T"},    {U'т', "t"},    {U'У', "U"},  {U'у', "u"},
    {U'Ф', "F"},  {U'ф', "f"},  {U'Х', "Kh"},   {U'х', "kh"},   {U'Ц', "Ts"}, {U'ц', "ts"},
    {U'Ч', "Ch"}, {U'ч', "ch"}, {U'Ш', "Sh"},   {U'ш', "sh"},   {U'Щ', "Shch"},
    {U'щ', "shch"},             {U'Ъ', ""},     {U'ъ', ""},     {U'Ы', "Y"},  {U'ы', "y"},
    {U'Ь', ""},   {U'ь', ""},   {U'Э', "E"},    {U'э', "e"},    {U'Ю', "Yu"}, {U'ю', "yu"},
    {U'Я', "Ya"}, {U'я', "ya"}, {U'Є', "Ye"},   {U'є', "ye"},   {U'І', "I"},  {U'і', "i"},
    {U'Ї', "Yi"}, {U'ї', "yi"}, {U'Ґ', "G"},    {U'ґ', "g"},
});

}  // namespace

// ASCII-only input comes back as a copy. Otherwise each character is looked up in turn, so "Щука"
// becomes "Shchuka".
std::string transliterate_cyrillic(std::string_view s) { return kCyrillic.apply(s); }

}  // namespace vorlith::preprocess
