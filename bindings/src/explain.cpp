// explain: one pair scored by several catalogue metrics, on the calling thread.
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::py {
namespace {

constexpr char kExplainDoc[] =
    "explain(a, b, algorithms=None)\n--\n\n"
    "Compare two strings with multiple algorithms and return the score breakdown.\n\n"
    "Returns a dict mapping algorithm names to similarity scores.";
// The arguments are read in the order a, b, algorithms, and the first one that fails to convert
// returns nullptr before any metric is resolved.
PyObject* explain(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    auto names = c.opt_str_list("algorithms");
    if (!names) return nullptr;
    std::vector<metrics::Metric> chosen;
    // When algorithms is None, every builtin metric is used, in builtin index order; a given list
    // is resolved in the caller's order, and the first unknown name raises before any scoring is
    // done.
    if (!*names) {
        for (std::uint32_t i = 0; i < metrics::kBuiltinMetricCount; ++i)
            chosen.push_back(metrics::Metric::builtin(i));
    } else {
        for (std::string_view name : (*names)->views()) {
            auto m = metrics::metric_from_name(name);
            if (!m) return raise_error(m.error());
            chosen.push_back(std::move(m).value());
        }
    }
    // Scoring runs inside interruptible, and scores[i] belongs to chosen[i], which the key/value
    // loop below relies on.
    const std::vector<double> scores = interruptible([&] {
        std::vector<double> out;
        for (const metrics::Metric& m : chosen) out.push_back(m.similarity(*a, *b));
        return out;
    });
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        Ref key = Ref::steal(py_str(chosen[i].name()));
        Ref value = Ref::steal(py_float(scores[i]));
        // If a name repeats, PyDict_SetItem overwrites the earlier entry, so the dict holds one
        // key per distinct name. Any failure returns nullptr, and dict's Ref drops the partly
        // filled dict.
        if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

const Function kFunctions[] = {VORLITH_FUNCTION(explain, kExplainDoc)};
const FunctionTable kTable("explain", kFunctions);

}  // namespace
}  // namespace vorlith::py
