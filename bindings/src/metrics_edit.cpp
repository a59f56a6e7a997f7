// Host functions of the integer edit distances and the weighted Levenshtein distance.
// Single-pair metrics keep the interpreter lock: the call is shorter than a release.
#include "kit/kit.hpp"
#include "vorlith/metrics/edit.hpp"

namespace vorlith::py {
namespace {

// Each doc string opens with a signature line, then a "--" line and a blank line. CPython reads
// that layout as the function's text signature for introspection, and the text after it becomes
// the visible docstring.
constexpr char kLevenshteinDoc[] =
    "levenshtein(a, b)\n--\n\n"
    "Compute Levenshtein edit distance between two strings.";

constexpr char kLevenshteinSimilarityDoc[] =
    "levenshtein_similarity(a, b)\n--\n\n"
    "Compute normalized Levenshtein similarity in [0, 1].";

constexpr char kDamerauLevenshteinDoc[] =
    "damerau_levenshtein(a, b)\n--\n\n"
    "Compute Damerau-Levenshtein distance between two strings.";

constexpr char kDamerauLevenshteinSimilarityDoc[] =
    "damerau_levenshtein_similarity(a, b)\n--\n\n"
    "Compute Damerau-Levenshtein normalized similarity in [0, 1].";

constexpr char kHammingDoc[] =
    "hamming(a, b)\n--\n\n"
    "Compute Hamming distance between two equal-length strings.";

constexpr char kHammingSimilarityDoc[] =
    "hamming_similarity(a, b)\n--\n\n"
    "Compute Hamming normalized similarity in [0, 1].";

// These two converters are used only for hamming and hamming_similarity in the table below. Those
// core functions return a Result rather than a bare number, so a failing pair raises its error
// through value_or_raise instead of reaching py_int or py_float.
PyObject* int_or_raise(const Result<std::uint64_t>& d) { return value_or_raise(d, py_int); }
PyObject* float_or_raise(const Result<double>& s) { return value_or_raise(s, py_float); }

// The four costs of the weighted forms, taken as given (no cost is validated).
std::optional<metrics::WeightedLevenshtein> weights(Call& c) {
    // The costs are read in a fixed order, and the first failed conversion returns nullopt at
    // once. The callers then return nullptr, leaving the error from Call to propagate.
    auto ins = c.f64("insert_cost");
    if (!ins) return std::nullopt;
    auto del = c.f64("delete_cost");
    if (!del) return std::nullopt;
    auto sub = c.f64("substitute_cost");
    if (!sub) return std::nullopt;
    auto tra = c.f64("transpose_cost");
    if (!tra) return std::nullopt;
    // The constructor takes the costs positionally in the order insert, delete, substitute,
    // transpose. Reordering these arguments would silently swap the weights of two operations.
    return metrics::WeightedLevenshtein(*ins, *del, *sub, *tra);
}

constexpr char kWeightedLevenshteinDoc[] =
    "weighted_levenshtein(a, b, insert_cost=1.0, delete_cost=1.0, substitute_cost=1.0, "
    "transpose_cost=1.0)\n--\n\n"
    "Compute weighted Levenshtein distance with configurable operation costs.";
// Both strings are converted before any cost, so a bad string argument is reported ahead of a bad
// cost. The result is always a float, because weighted costs need not be whole numbers.
PyObject* weighted_levenshtein(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto w = weights(c);
    if (!w) return nullptr;
    return py_float(w->distance(*a, *b));
}

constexpr char kWeightedLevenshteinSimilarityDoc[] =
    "weighted_levenshtein_similarity(a, b, insert_cost=1.0, delete_cost=1.0, "
    "substitute_cost=1.0, transpose_cost=1.0)\n--\n\n"
    "Compute weighted Levenshtein similarity in [0, 1].";
// This binds the arguments exactly as weighted_levenshtein does, but returns the
// WeightedLevenshtein similarity instead of the distance.
PyObject* weighted_levenshtein_similarity(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto w = weights(c);
    if (!w) return nullptr;
    return py_float(w->similarity(*a, *b));
}

constexpr char kLevenshteinThresholdDoc[] =
    "levenshtein_threshold(a, b, max_distance)\n--\n\n"
    "Compute Levenshtein distance with early termination.\n\n"
    "Returns None if the distance exceeds max_distance.";
// max_distance is read as an unsigned 64-bit value and passed straight to the core.
PyObject* levenshtein_threshold(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto max = c.u64("max_distance");
    if (!max) return nullptr;
    // The core reports a struct with a within flag and a distance. Only the flag decides the
    // answer: for example, with max_distance 1 and a true distance of 3, within is false and the
    // caller gets None.
    const auto r = metrics::levenshtein_distance_threshold(*a, *b, *max);
    return r.within ? py_int(r.distance) : py_none();
}

constexpr char kDamerauLevenshteinThresholdDoc[] =
    "damerau_levenshtein_threshold(a, b, max_distance)\n--\n\n"
    "Compute Damerau-Levenshtein distance with early termination.\n\n"
    "Returns None if the distance exceeds max_distance.";
// This mirrors levenshtein_threshold, but this core function returns an optional. An empty
// optional means the distance went past max_distance.
PyObject* damerau_levenshtein_threshold(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto max = c.u64("max_distance");
    if (!max) return nullptr;
    const auto d = metrics::damerau_levenshtein_distance_threshold(*a, *b, *max);
    // A distance of 0 is a present optional, not an empty one, so identical strings give 0 rather
    // than None.
    return d ? py_int(*d) : py_none();
}

// Two-string metrics use VORLITH_UNITS_PAIR with a converter for the core's return type. Metrics
// with extra arguments use their own host function through VORLITH_FUNCTION. The order here does
// not set the module order: module.cpp's groups do, and each name must appear there or the import
// fails.
const Function kFunctions[] = {
    VORLITH_UNITS_PAIR(levenshtein, kLevenshteinDoc, metrics::levenshtein_distance, py_int),
    VORLITH_UNITS_PAIR(levenshtein_similarity, kLevenshteinSimilarityDoc,
                       metrics::levenshtein_similarity, py_float),
    VORLITH_UNITS_PAIR(damerau_levenshtein, kDamerauLevenshteinDoc,
                       metrics::damerau_levenshtein_distance, py_int),
    VORLITH_UNITS_PAIR(damerau_levenshtein_similarity, kDamerauLevenshteinSimilarityDoc,
                       metrics::damerau_levenshtein_similarity, py_float),
    VORLITH_UNITS_PAIR(hamming, kHammingDoc, metrics::hamming_distance, int_or_raise),
    VORLITH_UNITS_PAIR(hamming_similarity, kHammingSimilarityDoc, metrics::hamming_similarity,
                       float_or_raise),
    VORLITH_FUNCTION(weighted_levenshtein, kWeightedLevenshteinDoc),
    VORLITH_FUNCTION(weighted_levenshtein_similarity, kWeightedLevenshteinSimilarityDoc),
    VORLITH_FUNCTION(levenshtein_threshold, kLevenshteinThresholdDoc),
    VORLITH_FUNCTION(damerau_levenshtein_threshold, kDamerauLevenshteinThresholdDoc),
};
// The table registers under "metrics_edit" when constructed. build_entries in module.cpp later
// collects it through FunctionTable::all().
const FunctionTable kTable("metrics_edit", kFunctions);

}  // namespace
}  // namespace vorlith::py
