// Batch functions for columnar callers: plain lists in, plain lists out, never a
// NumPy array. The all-pairs, pairwise and phonetic forms run on the pool without the
// interpreter lock; the best/all-matches forms are sequential.
#include <optional>

#include "kit/kit.hpp"
#include "matching.hpp"
#include "vorlith/metrics/batch.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::py {
namespace {

// Each value is handed to the lambda as a double and becomes a Python float, so the result is a
// plain list with no NumPy array anywhere.
template <class Values>
PyObject* float_list(const Values& values) {
    return py_list(values, [](double v) { return py_float(v); });
}

// The "name(args)\n--\n\n" opening of each docstring is the CPython form that lets the signature
// be read from __text_signature__; the text after the blank line is the visible help.
constexpr char kCdistArrowDoc[] =
    "cdist_arrow(a, b, scorer=\"jaro_winkler\")\n--\n\n"
    "Compute an all-pairs similarity matrix from two string arrays.\n\n"
    "Returns a flat row-major list of ``len(a) * len(b)`` similarity scores.\n"
    "This is more efficient than `cdist` for Arrow workflows since it avoids\n"
    "constructing a numpy array.";
// Arguments are read in order and the first failure returns with its error already set, so a bad a
// is reported before b or the scorer is looked at.
PyObject* cdist_arrow(Call& c) {
    auto a = c.str_list("a");
    if (!a) return nullptr;
    auto b = c.str_list("b");
    if (!b) return nullptr;
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    // Both lists are converted to StrList before detached, so the work inside touches only their
    // views. The cells come back flat and row-major: with len(a) = 2 and len(b) = 3 there are 6
    // scores, and a[i] against b[j] sits at i * 3 + j.
    const auto cells = detached([&] { return metrics::cdist(a->views(), b->views(), *metric); });
    return float_list(cells);
}

constexpr char kMatchBestArrowDoc[] =
    "match_best_arrow(query, candidates, scorer=\"jaro_winkler\", threshold=0.0)\n--\n\n"
    "Find the best match for a query in an array of candidates.\n\n"
    "Returns ``(matched_string, score, index)`` or None if no match\n"
    "exceeds the threshold.";
PyObject* match_best_arrow(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    // This runs under interruptible rather than detached, so it stays on the calling thread
    // instead of going to the pool.
    auto best = interruptible(
        [&] { return metrics::match_best_latest(*query, candidates->views(), *metric, *threshold); });
    // An empty result means nothing reached the threshold, and the caller gets None rather than a
    // tuple.
    if (!best) return py_none();
    // match_tuple takes the matched string from candidates by the index in best, so candidates
    // must still be alive here.
    return match_tuple(*candidates, *best);
}

constexpr char kMatchBatchArrowDoc[] =
    "match_batch_arrow(query, candidates, scorer=\"jaro_winkler\", threshold=0.0, limit=None)"
    "\n--\n\n"
    "Find all matches above a threshold for a query in an array of candidates.\n\n"
    "Returns a list of ``(matched_string, score, index)`` tuples, sorted by\n"
    "score descending.";
PyObject* match_batch_arrow(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    // An absent limit arrives as an empty optional and is passed on as such to
    // match_batch_sequential.
    auto limit = c.opt_u64("limit");
    if (!limit) return nullptr;
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    const auto results = interruptible([&] {
        return metrics::match_batch_sequential(*query, candidates->views(), *metric, *threshold,
                                               *limit);
    });
    return match_list(*candidates, results);
}

constexpr char kPairwiseSimilarityDoc[] =
    "pairwise_similarity(a, b, scorer=\"jaro_winkler\")\n--\n\n"
    "Compute element-wise similarity between two aligned string arrays.\n\n"
    "Both arrays must have the same length. Returns a list of similarity scores.";
PyObject* pairwise_similarity(Call& c) {
    auto a = c.str_list("a");
    if (!a) return nullptr;
    auto b = c.str_list("b");
    if (!b) return nullptr;
    // The lengths are compared before the scorer is resolved, so a mismatch wins over a bad scorer
    // name. For example, 3 and 2 items give "arrays must have equal length: 3 != 2".
    if (a->size() != b->size()) {
        PyErr_Format(PyExc_ValueError, "arrays must have equal length: %zu != %zu", a->size(),
                     b->size());
        return nullptr;
    }
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    const auto scores =
        detached([&] { return metrics::pairwise_similarity(a->views(), b->views(), *metric); });
    return float_list(scores);
}

// This function's own names: six coders, nothing else.
std::optional<phonetic::PhoneticAlgorithm> arrow_algorithm(std::string_view name) {
    using K = phonetic::PhoneticKind;
    // Matching is exact and case-sensitive. Any name other than these six yields nullopt, even one
    // accepted elsewhere, and phonetic_batch_arrow turns that into a ValueError.
    if (name == "nysiis") return phonetic::PhoneticAlgorithm(K::Nysiis);
    if (name == "soundex") return phonetic::PhoneticAlgorithm(K::Soundex);
    if (name == "metaphone") return phonetic::PhoneticAlgorithm(K::Metaphone);
    if (name == "caverphone") return phonetic::PhoneticAlgorithm(K::Caverphone);
    // Only beider_morse is built with a second argument, false; the other five use their
    // one-argument constructor.
    if (name == "beider_morse") return phonetic::PhoneticAlgorithm(K::BeiderMorse, false);
    if (name == "cologne_phonetic") return phonetic::PhoneticAlgorithm(K::ColognePhonetic);
    return std::nullopt;
}

constexpr char kPhoneticBatchArrowDoc[] =
    "phonetic_batch_arrow(strings, algorithm=\"soundex\")\n--\n\n"
    "Batch phonetic encoding of a string array.\n\n"
    "Returns a list of phonetic codes.";
PyObject* phonetic_batch_arrow(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto name = c.utf8("algorithm");
    if (!name) return nullptr;
    auto algorithm = arrow_algorithm(*name);
    if (!algorithm) return raise_value_error(phonetic::unknown_phonetic_algorithm_message(*name));
    // The views are taken once, outside detached, and each pool task encodes the string at its own
    // index i, so there is one code per input string.
    const auto views = strings->views();
    const auto codes = detached([&] {
        return parallel::map(views.size(), [&](std::size_t i) { return algorithm->encode(views[i]); });
    });
    return py_str_list(codes);
}

// These entries are what the module picks up from kTable, one per function in this file.
const Function kFunctions[] = {
    VORLITH_FUNCTION(cdist_arrow, kCdistArrowDoc),
    VORLITH_FUNCTION(match_best_arrow, kMatchBestArrowDoc),
    VORLITH_FUNCTION(match_batch_arrow, kMatchBatchArrowDoc),
    VORLITH_FUNCTION(pairwise_similarity, kPairwiseSimilarityDoc),
    VORLITH_FUNCTION(phonetic_batch_arrow, kPhoneticBatchArrowDoc),
};
const FunctionTable kTable("arrow_batch", kFunctions);

}  // namespace
}  // namespace vorlith::py
