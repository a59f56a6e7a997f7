// A host sequence of floats as a vector, shared by the functions of vorlith._ext that take
// one (texts and bytes are refused, though the interpreter would iterate them).
#pragma once

#include <optional>
#include <vector>

#include "kit/kit.hpp"

namespace vorlith::py {

// A sequence of floats; nothing with TypeError set.
inline std::optional<std::vector<double>> floats_of(PyObject* seq, const char* name) {
    const bool text_or_bytes = PyUnicode_Check(seq) || PyBytes_Check(seq) || PyByteArray_Check(seq);
    Ref fast = Ref::steal(text_or_bytes ? nullptr : PySequence_Fast(seq, ""));
    if (!fast) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected a sequence of float", name);
        return std::nullopt;
    }
    std::vector<double> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double v = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(fast.get(), i));
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Format(PyExc_TypeError, "argument '%s': expected a sequence of float", name);
            return std::nullopt;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace vorlith::py
