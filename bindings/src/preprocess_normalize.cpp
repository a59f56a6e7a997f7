// Host functions of the text normalisations and of operation chains. Single-text
// functions keep the interpreter lock; preprocess_batch releases it around the
// parallel work on its own copies of the strings.
#include <variant>

#include "kit/kit.hpp"
#include "vorlith/preprocess/ops.hpp"
#include "vorlith/preprocess/regex.hpp"
#include "vorlith/preprocess/text.hpp"

namespace vorlith::py {
namespace {

namespace pre = vorlith::preprocess;

// The resolved name, or nothing with ValueError set to the resolver's message.
template <class T>
std::optional<T> resolved(std::variant<T, pre::NameError> r) {
    // get_if yields a pointer only when the variant holds NameError, so the success path never
    // touches an error object.
    if (auto* err = std::get_if<pre::NameError>(&r)) {
        // The resolver's own message becomes the ValueError text, for example when a locale name
        // is unknown.
        raise_value_error(err->message);
        return std::nullopt;
    }
    // This cannot throw, because the NameError case has already returned. Moving out avoids
    // copying the resolved value.
    return std::get<T>(std::move(r));
}

constexpr char kFoldCaseDoc[] =
    "fold_case(s)\n--\n\n"
    "Fold a string to lowercase.";
PyObject* fold_case(Call& c) { return text_to_text<pre::fold_case>(c); }

constexpr char kFoldCaseLocaleDoc[] =
    "fold_case_locale(s, locale=\"default\")\n--\n\n"
    "Fold a string to lowercase with locale-specific rules.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "s : str\n"
    "    The input string.\n"
    "locale : str\n"
    "    Locale hint: ``\"default\"`` or ``\"turkish\"``\n"
    "\n"
    "Returns\n"
    "-------\n"
    "str\n"
    "    Lowercased string according to the locale.";
// The locale name is resolved before any folding, so an unknown name raises ValueError and no text
// is processed.
PyObject* fold_case_locale(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    auto name = c.utf8("locale");
    if (!name) return nullptr;
    auto locale = resolved(pre::locale_from_name(*name));
    if (!locale) return nullptr;
    return py_str(pre::fold_case_locale(*s, *locale));
}

constexpr char kLocaleAwareCompareDoc[] =
    "locale_aware_compare(a, b, locale=\"default\")\n--\n\n"
    "Compare two strings for equality under locale-aware case folding.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "a : str\n"
    "    First string.\n"
    "b : str\n"
    "    Second string.\n"
    "locale : str\n"
    "    Locale hint: ``\"default\"`` or ``\"turkish\"``\n"
    "\n"
    "Returns\n"
    "-------\n"
    "bool\n"
    "    True if the strings are equal after locale-aware case folding.";
// All three arguments are bound and the locale is resolved before comparing. A bad locale
// therefore fails even when a and b are identical, e.g. ("x", "x", "klingon") raises rather than
// returning True.
PyObject* locale_aware_compare(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto name = c.utf8("locale");
    if (!name) return nullptr;
    auto locale = resolved(pre::locale_from_name(*name));
    if (!locale) return nullptr;
    return py_bool(pre::locale_aware_compare(*a, *b, *locale));
}

constexpr char kNormalizeWhitespaceDoc[] =
    "normalize_whitespace(s)\n--\n\n"
    "Normalize whitespace (trim + collapse).";
PyObject* normalize_whitespace(Call& c) { return text_to_text<pre::normalize_whitespace>(c); }

constexpr char kStripPunctuationDoc[] =
    "strip_punctuation(s)\n--\n\n"
    "Strip ASCII punctuation from a string.";
PyObject* strip_punctuation(Call& c) { return text_to_text<pre::strip_punctuation>(c); }

constexpr char kNormalizeUnicodeDoc[] =
    "normalize_unicode(s, form=\"nfkc\")\n--\n\n"
    "Apply Unicode normalization to a string.";
// Works like fold_case_locale: the form name goes through the same resolved() path, so an unknown
// form raises ValueError before any normalisation.
PyObject* normalize_unicode(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    auto name = c.utf8("form");
    if (!name) return nullptr;
    auto form = resolved(pre::normalization_form_from_name(*name));
    if (!form) return nullptr;
    return py_str(pre::normalize_unicode(*s, *form));
}

constexpr char kStripDiacriticsDoc[] =
    "strip_diacritics(s)\n--\n\n"
    "Strip accents and diacritics from a string.\n"
    "\n"
    "Uses NFD decomposition to separate base characters from combining marks,\n"
    "then removes the marks.";
PyObject* strip_diacritics(Call& c) { return text_to_text<pre::strip_diacritics>(c); }

constexpr char kRegexReplaceDoc[] =
    "regex_replace(s, pattern, replacement)\n--\n\n"
    "Apply a regex substitution to a string.\n"
    "\n"
    "Replaces all matches of `pattern` with `replacement`.";
// All three strings are bound before the pattern is used, so a missing or non-str argument is
// reported ahead of a bad pattern.
PyObject* regex_replace(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    auto pattern = c.utf8("pattern");
    if (!pattern) return nullptr;
    auto replacement = c.utf8("replacement");
    if (!replacement) return nullptr;
    auto out = pre::regex_replace(*s, *pattern, *replacement);
    // A pattern the library rejects comes back as an error value. It is raised through raise_error
    // instead of producing a string.
    if (!out) return raise_error(out.error());
    return py_str(*out);
}

constexpr char kPreprocessBatchDoc[] =
    "preprocess_batch(strings, operations)\n--\n\n"
    "Apply a chain of preprocessing operations to a batch of strings in parallel.";
PyObject* preprocess_batch(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto operations = c.str_list("operations");
    if (!operations) return nullptr;
    // Every operation name is parsed into a chain up front, so a single unknown name raises
    // ValueError and no string is processed.
    auto chain = resolved(pre::parse_operations(operations->views()));
    if (!chain) return nullptr;
    // The lambda reads only C++ data: the bound strings' views and the parsed chain. That is why
    // it can run without the interpreter lock, and both stay alive until detached returns.
    auto out = detached([&] { return pre::preprocess_batch(strings->views(), *chain); });
    // A failure on any string is raised as one error, and no partial list is returned.
    if (!out) return raise_error(out.error());
    // The list is built only after detached has returned and the lock is held again. Its order
    // follows the order of the results.
    return py_list(out->views(), [](std::string_view t) { return py_str(t); });
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(fold_case, kFoldCaseDoc),
    VORLITH_FUNCTION(fold_case_locale, kFoldCaseLocaleDoc),
    VORLITH_FUNCTION(locale_aware_compare, kLocaleAwareCompareDoc),
    VORLITH_FUNCTION(normalize_whitespace, kNormalizeWhitespaceDoc),
    VORLITH_FUNCTION(strip_punctuation, kStripPunctuationDoc),
    VORLITH_FUNCTION(normalize_unicode, kNormalizeUnicodeDoc),
    VORLITH_FUNCTION(strip_diacritics, kStripDiacriticsDoc),
    VORLITH_FUNCTION(regex_replace, kRegexReplaceDoc),
    VORLITH_FUNCTION(preprocess_batch, kPreprocessBatchDoc),
};
const FunctionTable kTable("preprocess_normalize", kFunctions);

}  // namespace
}  // namespace vorlith::py
