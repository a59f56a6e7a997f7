// Host functions of the metric catalogue: the length limit, custom metrics, and
// Monge-Elkan. A registered host callable is wrapped so that core code can call it
// from any thread: each call enters the interpreter (kit/gil.hpp), and an Exception
// of the callable scores 0.0.
#include <optional>
#include <string>

#include "kit/kit.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::py {
namespace {

// Adapts a host callable to the core CustomMetricFn interface, so catalogue code can call it with
// two string views.
class HostMetric final : public metrics::CustomMetricFn {
  public:
    explicit HostMetric(PyObject* func) : func_(func) {}

    // An Exception of the callable scores 0.0; anything else (KeyboardInterrupt,
    // SystemExit) stops the surrounding call and is raised on its calling thread.
    double call(std::string_view a, std::string_view b) const noexcept override {
        auto score = call_host(
            [&] {
                // "s#" passes each view with its length, so the texts need not be NUL-terminated
                // and any embedded NUL is kept.
                return PyObject_CallFunction(func_.get(), "s#s#", a.data(),
                                             static_cast<Py_ssize_t>(a.size()), b.data(),
                                             static_cast<Py_ssize_t>(b.size()));
            },
            [](PyObject* result) -> std::optional<double> { return PyFloat_AsDouble(result); });
        // An empty optional, meaning the callable raised an Exception, scores 0.0.
        return score.value_or(0.0);
    }

  private:
    HeldObject func_;
};

constexpr char kSetMaxStringLengthDoc[] =
    "set_max_string_length(max_len)\n--\n\n"
    "Set the maximum string length (in characters) for metric computation.\n\n"
    "Strings exceeding this limit will return 0.0 similarity without computing\n"
    "the full algorithm. Set to 0 to disable the check.";
PyObject* set_max_string_length(Call& c) {
    // Read as an unsigned 64-bit value, so a negative length is refused. A value of 0 disables the
    // check.
    auto n = c.u64("max_len");
    if (!n) return nullptr;
    metrics::set_max_string_length(*n);
    return py_none();
}

constexpr char kGetMaxStringLengthDoc[] =
    "get_max_string_length()\n--\n\n"
    "Get the current maximum string length limit.";
PyObject* get_max_string_length(Call&) { return py_int(metrics::get_max_string_length()); }

constexpr char kRegisterMetricDoc[] =
    "register_metric(name, func)\n--\n\n"
    "Register a custom similarity metric.\n\n"
    "The function must accept two strings and return a float in [0, 1].\n"
    "Custom metrics can be used with ``cdist``, ``match_best``, ``match_batch``,\n"
    "and all pipeline operations via their registered name.\n\n"
    "**Limitation**: Custom metrics are GIL-serialized in batch operations \xe2\x80\x94\n"
    "no parallelism benefit. Pipelines using custom metrics cannot be serialized.";
PyObject* register_metric(Call& c) {
    // register_checked takes a probe that calls func on ("test", "test"), a check that the result
    // converts to a float, otherwise refusing with the message, and a step that registers the
    // name.
    return register_checked(
        c, "func", [](PyObject* func) { return PyObject_CallFunction(func, "ss", "test", "test"); },
        [](PyObject* r) {
            return !(PyFloat_AsDouble(r) == -1.0 && PyErr_Occurred()) ||
                   refuse("metric function must return a float");
        },
        [](std::string name, PyObject* func) {
            // Each registration wraps the callable in its own HostMetric, which holds the function
            // object through HeldObject.
            return metrics::register_custom_metric(std::move(name),
                                                   std::make_shared<HostMetric>(func));
        });
}

constexpr char kUnregisterMetricDoc[] =
    "unregister_metric(name)\n--\n\n"
    "Unregister a custom metric. Returns True if it existed.";
PyObject* unregister_metric(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    // True only when a metric of that name was registered and has now been removed.
    return py_bool(metrics::unregister_custom_metric(*name));
}

constexpr char kListCustomMetricsDoc[] =
    "list_custom_metrics()\n--\n\n"
    "List all registered custom metric names.";
PyObject* list_custom_metrics(Call&) { return py_str_list(metrics::list_custom_metrics()); }

constexpr char kMongeElkanDoc[] =
    "monge_elkan(a, b, inner_metric=None)\n--\n\n"
    "Compute Monge-Elkan token-based similarity.\n\n"
    "For each token in `a`, finds the best match in `b` using the inner metric.\n"
    "Returns the average of these best matches.";
PyObject* monge_elkan(Call& c) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    // The result is empty on error. When it holds a value, that value is itself empty for None.
    auto inner_name = c.opt_utf8("inner_metric");
    if (!inner_name) return nullptr;
    // Jaro-Winkler is the inner metric when inner_metric is None. A given name replaces it, or
    // raises the lookup error.
    metrics::Metric inner = metrics::variant::JaroWinkler{};
    if (*inner_name) {
        auto m = metrics::metric_from_name(**inner_name);
        if (!m) return raise_error(m.error());
        inner = std::move(m).value();
    }
    return py_float(interruptible([&] { return metrics::monge_elkan_similarity(*a, *b, inner); }));
}

// Every function here is registered under the table name "metrics_catalogue".
const Function kFunctions[] = {
    VORLITH_FUNCTION(set_max_string_length, kSetMaxStringLengthDoc),
    VORLITH_FUNCTION(get_max_string_length, kGetMaxStringLengthDoc),
    VORLITH_FUNCTION(register_metric, kRegisterMetricDoc),
    VORLITH_FUNCTION(unregister_metric, kUnregisterMetricDoc),
    VORLITH_FUNCTION(list_custom_metrics, kListCustomMetricsDoc),
    VORLITH_FUNCTION(monge_elkan, kMongeElkanDoc),
};
const FunctionTable kTable("metrics_catalogue", kFunctions);

}  // namespace
}  // namespace vorlith::py
