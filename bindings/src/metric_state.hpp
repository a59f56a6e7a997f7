// A metric inside a pickled state: its binary form (bytes), with a custom metric
// written as its registered name, which must be registered where it is unpickled.
#pragma once

#include <optional>
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::py {

inline PyObject* metric_state(const metrics::Metric& m) {
    metrics::CustomMetricsByName by_name;
    std::vector<std::byte> out;
    if (auto s = metrics::write_metric(m, out); !s) return raise_error(s.error());
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out.data()),
                                     static_cast<Py_ssize_t>(out.size()));
}

// The metric of state (bytes); nothing with an exception set.
inline std::optional<metrics::Metric> metric_from_state(PyObject* state) {
    if (!PyBytes_Check(state)) {
        PyErr_SetString(PyExc_ValueError, "a pickled metric must be bytes");
        return std::nullopt;
    }
    metrics::CustomMetricsByName by_name;
    const auto* p = reinterpret_cast<const std::byte*>(PyBytes_AS_STRING(state));
    auto m = metrics::read_metric(p, p + PyBytes_GET_SIZE(state));
    if (!m) {
        raise_error(m.error());
        return std::nullopt;
    }
    return std::move(m).value();
}

}  // namespace vorlith::py
