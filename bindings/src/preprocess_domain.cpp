// Host functions of the domain cleaners and the token helpers with their word
// tables. Each keeps the interpreter lock.
#include "kit/kit.hpp"
#include "vorlith/preprocess/domain.hpp"
#include "vorlith/preprocess/stop_words.hpp"
#include "vorlith/preprocess/words.hpp"

namespace vorlith::py {
namespace {

namespace pre = vorlith::preprocess;

// A dict whose keys and values are all str, copied; nothing (TypeError naming the
// parameter, or UnicodeEncodeError) otherwise.
std::optional<pre::WordMap> word_map(Call& c, const char* name) {
    // The argument comes back with its type still unchecked, so anything the binder accepts
    // reaches the dict test below.
    PyObject* obj = c.object(name);
    // Reports which half of an entry failed ("keys" or "values") and the type that was found, cut
    // to 100 characters by %.100s. Returning std::nullopt lets each check below end the function
    // in a single statement.
    const auto fail = [&](const char* what, PyObject* bad) {
        PyErr_Format(PyExc_TypeError, "argument '%s': %s must be str, not %.100s", name, what,
                     Py_TYPE(bad)->tp_name);
        return std::nullopt;
    };
    // PyDict_Check also admits dict subclasses. A list of pairs, or any mapping that is not a
    // dict, is refused before any entry is read.
    if (!PyDict_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument '%s': must be dict, not %.100s", name,
                     Py_TYPE(obj)->tp_name);
        return std::nullopt;
    }
    pre::WordMap map;
    // PyDict_Next needs pos to start at 0 and hands back borrowed references, so key and value are
    // never released here.
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
        // The key is tested before its value, so {1: 2} is reported as a bad key. Any failing
        // entry discards the partly built map.
        if (!PyUnicode_Check(key)) return fail("keys", key);
        if (!PyUnicode_Check(value)) return fail("values", value);
        // Each text is copied into a std::string below, so the map owns its data and stays valid
        // after the dict is gone.
        auto k = utf8_of(key);
        if (!k) return std::nullopt;
        auto v = utf8_of(value);
        if (!v) return std::nullopt;
        map.insert_or_assign(std::string(*k), std::string(*v));
    }
    // An empty dict gives an empty map, not an error.
    return map;
}

// The first line and the "--" marker follow the CPython convention that exposes the signature to
// inspect. Only the text after it is shown as the doc.
constexpr char kCleanNameDoc[] =
    "clean_name(s)\n--\n\n"
    "Clean a person name for matching.\n"
    "\n"
    "Lowercases, reorders \"Last, First\" to \"First Last\", removes title prefixes\n"
    "(mr, dr, prof, etc.) and suffixes (jr, sr, iii, phd, etc.), preserves hyphens.";
// text_to_text<f> does the argument binding and the conversion back to str, so each cleaner
// wrapper is a single line.
PyObject* clean_name(Call& c) { return text_to_text<pre::clean_name>(c); }

constexpr char kCleanAddressDoc[] =
    "clean_address(s)\n--\n\n"
    "Clean an address for matching.\n"
    "\n"
    "Lowercases, expands street types (st\u2192street, ave\u2192avenue), directionals\n"
    "(n\u2192north, nw\u2192northwest), and unit types (ste\u2192suite).";
PyObject* clean_address(Call& c) { return text_to_text<pre::clean_address>(c); }

constexpr char kCleanCompanyDoc[] =
    "clean_company(s)\n--\n\n"
    "Clean a company name for matching.\n"
    "\n"
    "Lowercases, replaces symbols (&\u2192and, +\u2192and), removes legal suffixes\n"
    "(inc, corp, llc, ltd, gmbh, etc.).";
PyObject* clean_company(Call& c) { return text_to_text<pre::clean_company>(c); }

constexpr char kNormalizeEmailDoc[] =
    "normalize_email(s)\n--\n\n"
    "Normalize an email address for matching.\n"
    "\n"
    "Lowercases the whole address. For Gmail addresses (gmail.com, with googlemail.com\n"
    "rewritten to gmail.com) removes the +tag and all dots from the local part; other\n"
    "domains keep their local part. Text without an \"@\" is returned lowercased.";
PyObject* normalize_email(Call& c) { return text_to_text<pre::normalize_email>(c); }

constexpr char kNormalizeUrlDoc[] =
    "normalize_url(s)\n--\n\n"
    "Normalize a URL for matching.\n"
    "\n"
    "Lowercases scheme + host, removes default ports (:80/:443), removes www. prefix,\n"
    "removes trailing slashes, sorts query parameters, removes fragments.";
PyObject* normalize_url(Call& c) { return text_to_text<pre::normalize_url>(c); }

constexpr char kStandardizeNameDoc[] =
    "standardize_name(s)\n--\n\n"
    "Standardize common name abbreviations.";
PyObject* standardize_name(Call& c) { return text_to_text<pre::standardize_name>(c); }

constexpr char kRemoveStopWordsDoc[] =
    "remove_stop_words(s)\n--\n\n"
    "Remove common English stop words from a string.";
// Written out in full because the library call takes a second argument, the built-in English
// stop-word list. The host caller cannot change that list.
PyObject* remove_stop_words(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return py_str(pre::remove_stop_words(*s, pre::default_english_stop_words()));
}

constexpr char kExpandAbbreviationsDoc[] =
    "expand_abbreviations(s)\n--\n\n"
    "Expand common abbreviations (address + company) in a string.";
// Same shape as remove_stop_words, with the built-in abbreviation table as the fixed second
// argument.
PyObject* expand_abbreviations(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return py_str(pre::expand_abbreviations(*s, pre::default_abbreviations()));
}

constexpr char kSynonymExpandDoc[] =
    "synonym_expand(s, table)\n--\n\n"
    "Expand synonyms in a string using a lookup table.\n"
    "\n"
    "Each whitespace-delimited token is checked (case-insensitive) against the table.\n"
    "Matching tokens are replaced with their expansion.";
// Runs the same expansion routine as expand_abbreviations, with the caller's table in place of the
// built-in one.
PyObject* synonym_expand(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    // s is bound first, so an error in s is reported ahead of one in table. The whole table is
    // checked before any text is expanded, so a bad entry never yields a half-expanded result.
    auto table = word_map(c, "table");
    if (!table) return nullptr;
    return py_str(pre::expand_abbreviations(*s, *table));
}

// Each entry pairs a host function with its doc text, and the array is handed to kTable below.
const Function kFunctions[] = {
    VORLITH_FUNCTION(standardize_name, kStandardizeNameDoc),
    VORLITH_FUNCTION(remove_stop_words, kRemoveStopWordsDoc),
    VORLITH_FUNCTION(expand_abbreviations, kExpandAbbreviationsDoc),
    VORLITH_FUNCTION(clean_name, kCleanNameDoc),
    VORLITH_FUNCTION(clean_address, kCleanAddressDoc),
    VORLITH_FUNCTION(clean_company, kCleanCompanyDoc),
    VORLITH_FUNCTION(normalize_email, kNormalizeEmailDoc),
    VORLITH_FUNCTION(normalize_url, kNormalizeUrlDoc),
    VORLITH_FUNCTION(synonym_expand, kSynonymExpandDoc),
};
// This is a namespace-scope const object, so it is constructed while this library's static objects
// are initialised.
const FunctionTable kTable("preprocess_domain", kFunctions);

}  // namespace
}  // namespace vorlith::py
