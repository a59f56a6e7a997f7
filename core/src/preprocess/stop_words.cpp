/*
 * Builds the fixed word lists that preprocessing looks words up in: personal titles, personal name
 * suffixes, company legal suffixes, a general abbreviation map, an address normalization map and
 * English stop words. Each accessor holds its table in a function-local static, so the table is
 * built once, on the first call, and every later call returns a reference to that same object. The
 * language makes that first initialization thread-safe. Dotted and undotted spellings ("inc" and
 * "inc.") are listed separately because each is its own key.
 */
#include "vorlith/preprocess/stop_words.hpp"

#include <initializer_list>
#include <utility>

namespace vorlith::preprocess {

namespace {

// Copies each C string into a new WordSet, in list order.
WordSet make_set(std::initializer_list<const char*> words) {
    WordSet set;
    for (const char* w : words) set.emplace(w);
    return set;
}

// Builds a WordMap from literal (from, to) pairs, in list order.
WordMap make_map(std::initializer_list<std::pair<const char*, const char*>> entries) {
    WordMap map;
    for (const auto& [from, to] : entries) map.emplace(from, to);
    return map;
}

}  // namespace

// "dr" and "dr." are titles here but map to "drive" in the address tables. Which meaning applies
// depends on which table a caller consults.
const WordSet& name_titles() {
    static const WordSet kTable = make_set({
        "mr", "mr.", "mrs", "mrs.", "ms", "ms.", "dr", "dr.",
        "prof", "prof.", "rev", "rev.", "sir", "dame", "hon", "hon.",
    });
    return kTable;
}

// The single roman numerals "i" and "v" are listed, and "i" is also an English stop word.
const WordSet& name_suffixes() {
    static const WordSet kTable = make_set({
        "jr", "jr.", "sr", "sr.", "i", "ii", "iii", "iv", "v",
        "phd", "ph.d", "ph.d.", "md", "m.d", "m.d.", "esq", "esq.",
    });
    return kTable;
}

// These keys overlap with default_abbreviations, which expands some of them to full words instead
// of only recognizing them.
const WordSet& company_legal_suffixes() {
    static const WordSet kTable = make_set({
        "inc", "inc.", "corp", "corp.", "llc", "ltd", "ltd.", "gmbh", "ag",
        "sa", "plc", "co", "co.", "lp", "llp", "corporation", "incorporated", "limited",
    });
    return kTable;
}

// Street words appear only in their dotted form here ("st." but not "st"), while legal forms
// appear both ways. An undotted "st" therefore has no entry in this map;
// address_normalization_table covers it.
const WordMap& default_abbreviations() {
    static const WordMap kTable = make_map({
        {"st.", "street"},        {"ave.", "avenue"},
        {"blvd.", "boulevard"},   {"rd.", "road"},
        {"dr.", "drive"},         {"apt.", "apartment"},
        {"ln.", "lane"},          {"ct.", "court"},
        {"pl.", "place"},         {"pkwy.", "parkway"},
        {"hwy.", "highway"},      {"inc.", "incorporated"},
        {"inc", "incorporated"},  {"corp.", "corporation"},
        {"corp", "corporation"},  {"llc", "limited liability company"},
        {"ltd.", "limited"},      {"ltd", "limited"},
        {"co.", "company"},       {"co", "company"},
    });
    return kTable;
}

// Each street, unit and single-letter direction word is listed with and without a trailing dot.
// The two-letter compass directions ("ne", "nw", "se", "sw") are listed only without one.
const WordMap& address_normalization_table() {
    static const WordMap kTable = make_map({
        {"st", "street"},     {"st.", "street"},
        {"ave", "avenue"},    {"ave.", "avenue"},
        {"blvd", "boulevard"}, {"blvd.", "boulevard"},
        {"rd", "road"},       {"rd.", "road"},
        {"dr", "drive"},      {"dr.", "drive"},
        {"ln", "lane"},       {"ln.", "lane"},
        {"ct", "court"},      {"ct.", "court"},
        {"pl", "place"},      {"pl.", "place"},
        {"pkwy", "parkway"},  {"pkwy.", "parkway"},
        {"hwy", "highway"},   {"hwy.", "highway"},
        {"apt", "apartment"}, {"apt.", "apartment"},
        {"cir", "circle"},    {"cir.", "circle"},
        {"ter", "terrace"},   {"ter.", "terrace"},
        {"trl", "trail"},     {"trl.", "trail"},
        {"n", "north"},       {"n.", "north"},
        {"s", "south"},       {"s.", "south"},
        {"e", "east"},        {"e.", "east"},
        {"w", "west"},        {"w.", "west"},
        {"ne", "northeast"},
        {"nw", "northwest"},
        {"se", "southeast"},
        {"sw", "southwest"},
        {"ste", "suite"},     {"ste.", "suite"},
        {"fl", "floor"},      {"fl.", "floor"},
    });
    return kTable;
}

// All entries are lowercase, and the contractions use the ASCII apostrophe, so a spelling with any
// other apostrophe character is a different key.
const WordSet& default_english_stop_words() {
    static const WordSet kTable = make_set({
        "a", "about", "above", "after", "again", "against", "all", "am", "an", "and",
        "any", "are", "aren't", "as", "at", "be", "because", "been", "before", "being",
        "below", "between", "both", "but", "by", "can't", "cannot", "could", "couldn't",
        "did", "didn't", "do", "does", "doesn't", "doing", "don't", "down", "during",
        "each", "few", "for", "from", "further", "get", "got", "had", "hadn't", "has",
        "hasn't", "have", "haven't", "having", "he", "her", "here", "hers", "herself",
        "him", "himself", "his", "how", "i", "if", "in", "into", "is", "isn't", "it",
        "its", "itself", "just", "let's", "me", "more", "most", "mustn't", "my", "myself",
        "no", "nor", "not", "of", "off", "on", "once", "only", "or", "other", "ought",
        "our", "ours", "ourselves", "out", "over", "own", "same", "shan't", "she",
        "should", "shouldn't", "so", "some", "such", "than", "that", "the", "their",
        "theirs", "them", "themselves", "then", "there", "these", "they", "this", "those",
        "through", "to", "too", "under", "until", "up", "very", "was", "wasn't", "we",
        "were", "weren't", "what", "when", "where", "which", "while", "who", "whom", "why",
        "with", "won't", "would", "wouldn't", "you", "your", "yours", "yourself",
        "yourselves",
    });
    return kTable;
}

}  // namespace vorlith::preprocess
