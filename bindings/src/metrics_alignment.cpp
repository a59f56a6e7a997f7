// Host functions of the sequence-alignment metrics. Single-pair metrics keep the
// interpreter lock; the quadratic dynamic programmes stop on Ctrl-C (kit/gil.hpp). needleman_wunsch, gotoh and smith_waterman_similarity always use
// the default scores of their metric types.
#include "kit/kit.hpp"
#include "vorlith/metrics/alignment.hpp"

namespace vorlith::py {
namespace {

constexpr char kLcsLengthDoc[] =
    "lcs_length(a, b)\n--\n\n"
    "Compute the length of the longest common subsequence.";
// pair_int reads a and b and returns the core function's integer result as a host int.
PyObject* lcs_length(Call& c) { return pair_int(c, metrics::lcs_length); }

constexpr char kLcsSimilarityDoc[] =
    "lcs_similarity(a, b)\n--\n\n"
    "Compute normalized LCS similarity in [0, 1].";
PyObject* lcs_similarity(Call& c) { return pair_float(c, metrics::lcs_similarity); }

constexpr char kLongestCommonSubstringLengthDoc[] =
    "longest_common_substring_length(a, b)\n--\n\n"
    "Compute the length of the longest common substring.";
PyObject* longest_common_substring_length(Call& c) {
    return pair_int(c, metrics::longest_common_substring_length);
}

constexpr char kLongestCommonSubstringSimilarityDoc[] =
    "longest_common_substring_similarity(a, b)\n--\n\n"
    "Compute normalized longest common substring similarity in [0, 1].";
PyObject* longest_common_substring_similarity(Call& c) {
    return pair_float(c, metrics::longest_common_substring_similarity);
}

constexpr char kRatcliffObershelpDoc[] =
    "ratcliff_obershelp(a, b)\n--\n\n"
    "Compute Ratcliff-Obershelp (Gestalt Pattern Matching) similarity.";
PyObject* ratcliff_obershelp(Call& c) {
    return pair_float(c, metrics::ratcliff_obershelp_similarity);
}

constexpr char kNeedlemanWunschDoc[] =
    "needleman_wunsch(a, b)\n--\n\n"
    "Compute Needleman-Wunsch global alignment similarity.";
PyObject* needleman_wunsch(Call& c) {
    // A default-constructed metric, so the scores are always its type's defaults. The alignment
    // runs inside interruptible so Ctrl-C can stop it.
    const metrics::NeedlemanWunsch metric;
    return pair_float(c, [&](auto a, auto b) {
        return interruptible([&] { return metric.similarity(a, b); });
    });
}

constexpr char kGotohDoc[] =
    "gotoh(a, b)\n--\n\n"
    "Compute Gotoh (affine gap penalty) global alignment similarity.";
PyObject* gotoh(Call& c) {
    const metrics::Gotoh metric;
    return pair_float(c, [&](auto a, auto b) {
        return interruptible([&] { return metric.similarity(a, b); });
    });
}

constexpr char kSmithWatermanDoc[] =
    "smith_waterman(a, b, match_score=2.0, mismatch_penalty=..., gap_penalty=...)\n--\n\n"
    "Compute raw Smith-Waterman local alignment score.";
PyObject* smith_waterman(Call& c) {
    // Supplies the values for the "..." defaults in the doc: f64_or returns the caller's value, or
    // the type default when the argument is omitted. match_score has a literal default of 2.0, so
    // it is read with plain f64.
    const metrics::SmithWaterman defaults;
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto match = c.f64("match_score");
    if (!match) return nullptr;
    auto mismatch = c.f64_or("mismatch_penalty", defaults.mismatch_penalty);
    if (!mismatch) return nullptr;
    auto gap = c.f64_or("gap_penalty", defaults.gap_penalty);
    if (!gap) return nullptr;
    // Returns the raw local alignment score, not a value normalised to [0, 1] as
    // smith_waterman_similarity is.
    return py_float(interruptible(
        [&] { return metrics::smith_waterman_score(*a, *b, *match, *mismatch, *gap); }));
}

constexpr char kSmithWatermanSimilarityDoc[] =
    "smith_waterman_similarity(a, b)\n--\n\n"
    "Compute normalized Smith-Waterman similarity in [0, 1].";
PyObject* smith_waterman_similarity(Call& c) {
    // Uses only default scores, since this function takes no score arguments.
    const metrics::SmithWaterman metric;
    return pair_float(c, [&](auto a, auto b) {
        return interruptible([&] { return metric.similarity(a, b); });
    });
}

constexpr char kLevenshteinAlignDoc[] =
    "levenshtein_align(a, b)\n--\n\n"
    "Compute a Levenshtein alignment between two strings.\n\n"
    "Returns a dict with:\n"
    "- ``ops``: list of operation strings (\"match:a\", \"sub:b->c\", \"ins:x\", \"del:y\")\n"
    "- ``distance``: integer edit distance\n"
    "- ``visual``: three-line visual alignment string";
PyObject* levenshtein_align(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    // The whole dynamic programme runs inside interruptible before any host object is built.
    const metrics::Alignment al =
        interruptible([&] { return metrics::levenshtein_alignment(*a, *b); });
    // All four objects are created before any null check. On a failure, the Refs that did succeed
    // release their objects on return.
    Ref ops = Ref::steal(py_str_list(al.op_names()));
    Ref distance = Ref::steal(py_int(al.distance));
    Ref visual = Ref::steal(py_str(al.visual()));
    Ref dict = Ref::steal(PyDict_New());
    if (!ops || !distance || !visual || !dict) return nullptr;
    // PyDict_SetItemString adds its own reference to each value, so the Refs still release theirs
    // and the dict keeps the values alive.
    if (PyDict_SetItemString(dict.get(), "ops", ops.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "distance", distance.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "visual", visual.get()) < 0)
        return nullptr;
    // release hands the only reference to the caller.
    return dict.release();
}

// Every function here is registered under the table name "metrics_alignment".
const Function kFunctions[] = {
    VORLITH_FUNCTION(lcs_length, kLcsLengthDoc),
    VORLITH_FUNCTION(lcs_similarity, kLcsSimilarityDoc),
    VORLITH_FUNCTION(longest_common_substring_length, kLongestCommonSubstringLengthDoc),
    VORLITH_FUNCTION(longest_common_substring_similarity, kLongestCommonSubstringSimilarityDoc),
    VORLITH_FUNCTION(smith_waterman, kSmithWatermanDoc),
    VORLITH_FUNCTION(smith_waterman_similarity, kSmithWatermanSimilarityDoc),
    VORLITH_FUNCTION(levenshtein_align, kLevenshteinAlignDoc),
    VORLITH_FUNCTION(ratcliff_obershelp, kRatcliffObershelpDoc),
    VORLITH_FUNCTION(needleman_wunsch, kNeedlemanWunschDoc),
    VORLITH_FUNCTION(gotoh, kGotohDoc),
};
const FunctionTable kTable("metrics_alignment", kFunctions);

}  // namespace
}  // namespace vorlith::py
