// Host functions of the token and n-gram similarities. Single-pair metrics keep the
// interpreter lock. An n-gram size of 0 is a ValueError carrying the core's text.
#include "kit/kit.hpp"
#include "vorlith/metrics/token.hpp"

namespace vorlith::py {
namespace {

// Binds a, b and n and returns the float of ngram_score(a, b, n) or raises its error.
template <class Score>
PyObject* ngram_score(Call& c, Score&& score) {
    // The arguments bind in the order a, b, n, so a string conversion error is reported before any
    // error about n.
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto n = c.u64("n");
    if (!n) return nullptr;
    // The score function returns a Result instead of throwing. An invalid n such as 0 arrives here
    // as an error value, and raise_error turns it into the pending exception.
    const Result<double> r = score(*a, *b, *n);
    if (!r) return raise_error(r.error());
    return py_float(*r);
}

constexpr char kCosineDoc[] =
    "cosine(a, b, n=2)\n--\n\n"
    "Compute cosine similarity between character n-gram vectors.";
// Passing the core function directly instantiates ngram_score for that function's type.
PyObject* cosine(Call& c) { return ngram_score(c, metrics::cosine_similarity); }

constexpr char kJaccardDoc[] =
    "jaccard(a, b)\n--\n\n"
    "Compute Jaccard similarity between whitespace-tokenized sets.";
// jaccard takes no n, so it uses pair_float, which binds a and b and returns the core score as a
// float.
PyObject* jaccard(Call& c) { return pair_float(c, metrics::jaccard_similarity); }

constexpr char kSorensenDiceDoc[] =
    "sorensen_dice(a, b)\n--\n\n"
    "Compute Sorensen-Dice coefficient between character bigrams.";
PyObject* sorensen_dice(Call& c) { return pair_float(c, metrics::sorensen_dice_similarity); }

constexpr char kNgramSimilarityDoc[] =
    "ngram_similarity(a, b, n=2)\n--\n\n"
    "Compute n-gram Jaccard similarity between two strings.";
// ngram_similarity shares cosine's binding, including the error path for n = 0, but scores with
// the n-gram Jaccard function.
PyObject* ngram_similarity(Call& c) { return ngram_score(c, metrics::ngram_similarity); }

constexpr char kTokenSortRatioDoc[] =
    "token_sort_ratio(a, b)\n--\n\n"
    "Compute token sort ratio between two strings.";
PyObject* token_sort_ratio(Call& c) { return pair_float(c, metrics::token_sort_ratio); }

constexpr char kTokenSetRatioDoc[] =
    "token_set_ratio(a, b)\n--\n\n"
    "Compute token set ratio between two strings.";
PyObject* token_set_ratio(Call& c) { return pair_float(c, metrics::token_set_ratio); }

constexpr char kPartialRatioDoc[] =
    "partial_ratio(a, b)\n--\n\n"
    "Compute partial ratio (best substring match) between two strings.";
PyObject* partial_ratio(Call& c) { return pair_float(c, metrics::partial_ratio); }

// Table order has no effect on module order, which module.cpp fixes.
const Function kFunctions[] = {
    VORLITH_FUNCTION(cosine, kCosineDoc),
    VORLITH_FUNCTION(jaccard, kJaccardDoc),
    VORLITH_FUNCTION(sorensen_dice, kSorensenDiceDoc),
    VORLITH_FUNCTION(token_sort_ratio, kTokenSortRatioDoc),
    VORLITH_FUNCTION(token_set_ratio, kTokenSetRatioDoc),
    VORLITH_FUNCTION(partial_ratio, kPartialRatioDoc),
    VORLITH_FUNCTION(ngram_similarity, kNgramSimilarityDoc),
};
// This registers the table under "metrics_token", to be collected when the module executes.
const FunctionTable kTable("metrics_token", kFunctions);

}  // namespace
}  // namespace vorlith::py
