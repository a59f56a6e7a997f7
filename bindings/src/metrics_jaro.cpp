// Host functions of the Jaro and Jaro-Winkler similarities. Single-pair metrics keep
// the interpreter lock: the call is shorter than a release.
#include "kit/kit.hpp"
#include "vorlith/metrics/jaro.hpp"

namespace vorlith::py {
namespace {

constexpr char kJaroDoc[] =
    "jaro(a, b)\n--\n\n"
    "Compute Jaro similarity between two strings.";

constexpr char kJaroWinklerDoc[] =
    "jaro_winkler(a, b, prefix_weight=0.1)\n--\n\n"
    "Compute Jaro-Winkler similarity between two strings.";
PyObject* jaro_winkler(Call& c) {
    auto a = c.units("a");
    if (!a) return nullptr;
    auto b = c.units("b");
    if (!b) return nullptr;
    auto weight = c.f64("prefix_weight");
    if (!weight) return nullptr;
    return py_float(metrics::jaro_winkler_similarity(*a, *b, *weight));
}

const Function kFunctions[] = {
    VORLITH_UNITS_PAIR(jaro, kJaroDoc, metrics::jaro_similarity, py_float),
    VORLITH_FUNCTION(jaro_winkler, kJaroWinklerDoc),
};
const FunctionTable kTable("metrics_jaro", kFunctions);

}  // namespace
}  // namespace vorlith::py
