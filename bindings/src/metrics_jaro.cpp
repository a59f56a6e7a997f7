// Host functions of the Jaro and Jaro-Winkler similarities. Single-pair metrics keep
// the interpreter lock: the call is shorter than a release.
#include "kit/kit.hpp"
#include "vorlith/metrics/jaro.hpp"

namespace vorlith::py {
namespace {

constexpr char kJaroDoc[] =
    "jaro(a, b)\n--\n\n"
    "Compute Jaro similarity between two strings.";
PyObject* jaro(Call& c) {
    return pair_float(c, metrics::jaro_similarity);
}

constexpr char kJaroWinklerDoc[] =
    "jaro_winkler(a, b, prefix_weight=0.1)\n--\n\n"
    "Compute Jaro-Winkler similarity between two strings.";
PyObject* jaro_winkler(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto weight = c.f64("prefix_weight");
    if (!weight) return nullptr;
    return py_float(metrics::jaro_winkler_similarity(*a, *b, *weight));
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(jaro, kJaroDoc),
    VORLITH_FUNCTION(jaro_winkler, kJaroWinklerDoc),
};
const FunctionTable kTable("metrics_jaro", kFunctions);

}  // namespace
}  // namespace vorlith::py
