// Host functions of batch matching and the phonetic hybrid. The batch functions take
// their lists, resolve the scorer, apply `workers`, then score without the interpreter
// lock on the pool.
#include "kit/kit.hpp"
#include "kit/numpy.hpp"
#include "matching.hpp"
#include "phonetic.hpp"
#include "vorlith/metrics/batch.hpp"

namespace vorlith::py {
namespace {

// The list's texts, with the code points the host already holds, so the batch scorer
// decodes nothing.
metrics::TextList texts_of(const StrList& list) {
    // Called inside the detached lambdas while the StrList is still in scope, so the views it
    // passes stay backed by the caller's list.
    return metrics::TextList{list.views(), list.units(), list.ascii()};
}

constexpr char kMatchBestDoc[] =
    "match_best(query, candidates, scorer=\"jaro_winkler\", threshold=None, workers=None)\n--\n\n"
    "Find the best match for a query among candidates.\n\n"
    "Returns (matched_string, score, index) or None if no match meets threshold.";
PyObject* match_best(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates", true);
    if (!candidates) return nullptr;
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return nullptr;
    auto workers = c.opt_u64("workers");
    if (!workers) return nullptr;
    // The scorer is resolved after all other arguments, so an argument error is reported before an
    // unknown scorer name, which is a ValueError.
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    // Applied before scoring starts, so this call's scoring runs on the pool as configured by
    // workers. None arrives as an empty optional.
    apply_workers(*workers);
    // The lambda captures only C++ values such as this view, since it runs after the interpreter
    // lock is released.
    const std::string_view q = *query;
    auto best = detached(
        [&] { return metrics::match_best(q, texts_of(*candidates), *metric, *threshold); });
    // An empty result means no candidate met the threshold, and the function returns None.
    if (!best) return py_none();
    // r.index is mapped back to the caller's own list, so an exact str candidate is returned as
    // the same object.
    return match_tuple(*candidates, *best);
}

constexpr char kMatchBatchDoc[] =
    "match_batch(query, candidates, scorer=\"jaro_winkler\", threshold=None, limit=None, "
    "workers=None)\n--\n\n"
    "Find all matches for a query among candidates, sorted by descending score.\n\n"
    "Returns list of (matched_string, score, index) tuples.";
PyObject* match_batch(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates", true);
    if (!candidates) return nullptr;
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return nullptr;
    auto limit = c.opt_u64("limit");
    if (!limit) return nullptr;
    auto workers = c.opt_u64("workers");
    if (!workers) return nullptr;
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    apply_workers(*workers);
    const std::string_view q = *query;
    auto results = detached([&] {
        return metrics::match_batch(q, texts_of(*candidates), *metric, *threshold, *limit);
    });
    // The tuples are built only after detached returns, with the lock held again.
    return match_list(*candidates, results);
}

constexpr char kCdistDoc[] =
    "cdist(a, b, scorer=\"jaro_winkler\", workers=None)\n--\n\n"
    "Compute pairwise similarity matrix between two lists of strings.\n\n"
    "Returns a numpy 2D array of shape (len(a), len(b)).";
PyObject* cdist(Call& c) {
    auto a = c.str_list("a", true);
    if (!a) return nullptr;
    auto b = c.str_list("b", true);
    if (!b) return nullptr;
    auto workers = c.opt_u64("workers");
    if (!workers) return nullptr;
    auto metric = resolve_scorer(c);
    if (!metric) return nullptr;
    apply_workers(*workers);
    auto matrix = detached([&] { return metrics::cdist(texts_of(*a), texts_of(*b), *metric); });
    // The core matrix buffer is adopted as the array's storage. For a of 2 texts and b of 3 texts,
    // the array has shape (2, 3) and holds 6 values.
    return float64_matrix(OwnedBuffer::adopt(std::move(matrix)), a->size(), b->size());
}

constexpr char kPhoneticHybridDoc[] =
    "phonetic_hybrid(a, b, phonetic=\"soundex\", metric=\"jaro_winkler\", phonetic_weight=0.3)"
    "\n--\n\n"
    "Compute phonetic + edit distance hybrid similarity.";
PyObject* phonetic_hybrid(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto phonetic_name = c.utf8("phonetic");
    if (!phonetic_name) return nullptr;
    auto metric_name = c.utf8("metric");
    if (!metric_name) return nullptr;
    auto weight = c.f64("phonetic_weight");
    if (!weight) return nullptr;
    // parse_phonetic_algorithm sets its own exception, whereas metric_from_name returns an error
    // that must be raised explicitly on the next lines.
    auto algorithm = parse_phonetic_algorithm(*phonetic_name);
    if (!algorithm) return nullptr;
    auto inner = metrics::metric_from_name(*metric_name);
    if (!inner) return raise_error(inner.error());
    const metrics::Metric hybrid = metrics::variant::PhoneticHybrid{
        *algorithm, metrics::InnerMetric(std::move(inner).value()), *weight};
    // Unlike the batch functions, this keeps the interpreter lock and runs under interruptible.
    return py_float(interruptible([&] { return hybrid.similarity_unguarded(*a, *b); }));
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(match_best, kMatchBestDoc),
    VORLITH_FUNCTION(match_batch, kMatchBatchDoc),
    VORLITH_FUNCTION(cdist, kCdistDoc),
    VORLITH_FUNCTION(phonetic_hybrid, kPhoneticHybridDoc),
};
const FunctionTable kTable("metrics_batch", kFunctions);

}  // namespace
}  // namespace vorlith::py
